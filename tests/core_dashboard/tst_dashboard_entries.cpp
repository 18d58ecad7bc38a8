// The dashboard offers the members screens of the real table by permission key and settings switch.
#include "dashboard_fixture.h"
#include "members/registration_page.h"
#include "members/reports_page.h"
#include "support/test_registry.h"

#include <QAbstractButton>

class DashboardEntriesTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each data row as well as each test function, so switches fetched for one row
    // cannot decide what the next row shows.
    void init() { SystemSettingsService::resetCacheForTesting(); }

    // The permissions column holds the raw text as the server sends it. " registration ,
    // ,reports_members" must come out as two keys: blanks are trimmed and the empty piece between
    // the commas counts for nothing. The "switches off" row shows that a switch beats even the
    // administrator's rights.
    void entriesFollowKeysAndSwitches_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("permissions");
        QTest::addColumn<bool>("registrationOn");
        QTest::addColumn<bool>("reportsOn");
        QTest::addColumn<bool>("showsRegistration");
        QTest::addColumn<bool>("showsReport");
        QTest::newRow("admin") << "admin" << "" << true << true << true << true;
        QTest::newRow("Admin is not the exact role") << "Admin" << "" << true << true << false << false;
        QTest::newRow("both keys") << "user" << " registration , ,reports_members" << true << true << true << true;
        QTest::newRow("registration only") << "user" << "registration" << true << true << true << false;
        QTest::newRow("switches off") << "admin" << "" << false << false << false << false;
        QTest::newRow("no keys") << "user" << "" << true << true << false << false;
    }
    void entriesFollowKeysAndSwitches()
    {
        QFETCH(QString, role);
        QFETCH(QString, permissions);
        QFETCH(bool, registrationOn);
        QFETCH(bool, reportsOn);
        QFETCH(bool, showsRegistration);
        QFETCH(bool, showsReport);
        DashboardWindow w;
        SystemSettings settings;
        settings.enable_registration = registrationOn;
        settings.enable_reports = reportsOn;
        // The route is set before the dashboard opens, so its first request for the settings
        // already gets this row's switches.
        w.servers.primary.route("get_system_settings.php", FakeReply::json(Json{{"success", true}, {"data", settings.toJson()}}));
        const Json user{{"id", 3}, {"name", "Neema"}, {"role", role.toStdString()}, {"permissions", permissions.toStdString()}};
        w.open(user);
        QVERIFY(w.servers.primary.waitForRequestsTo("get_system_settings.php", 1));
        auto* registration = w.find<QAbstractButton>("quickRegistrationPage");
        auto* report = w.find<QAbstractButton>("quickReportsPage");
        QVERIFY(registration && report);
        // The request having been made does not mean its answer has been applied, so the
        // visibility is polled. Both buttons are tested in one condition, so they must be right at
        // the same moment.
        QVERIFY(testing_support::waitUntil([&] { return registration->isVisible() == showsRegistration && report->isVisible() == showsReport; }));
    }

    // Opens the two real screens one after the other. The first is popped before the second card
    // is clicked, and the navigator must then be back on the very same dashboard page, not on a
    // new one.
    void entriesOpenTheScreensWithTheUser()
    {
        DashboardWindow w;
        const Json user{{"id", 3}, {"name", "Neema"}, {"role", "admin"}, {"permissions", ""}};
        DashboardPage* dashboard = w.open(user);
        w.tick("welcomeTimer");
        QTest::mouseClick(w.find<QAbstractButton>("quickRegistrationPage"), Qt::LeftButton);
        QVERIFY(qobject_cast<RegistrationPage*>(w.navigator->currentPage()));
        w.navigator->pop();
        QCOMPARE(w.navigator->currentPage(), dashboard);
        QTest::mouseClick(w.find<QAbstractButton>("quickReportsPage"), Qt::LeftButton);
        // The page type is checked through the cast, which yields null, and so fails, when some
        // other screen is on top.
        QVERIFY(qobject_cast<ReportsPage*>(w.navigator->currentPage()));
        // The report asks the server for its first page.
        QVERIFY(w.servers.primary.waitForRequestsTo("fetch_members.php", 1));
    }
};
KELMO_TEST(DashboardEntriesTest)

#include "tst_dashboard_entries.moc"
