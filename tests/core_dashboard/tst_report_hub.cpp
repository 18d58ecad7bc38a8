// The report hub offers each report by the dashboard's own rule for that screen, in one order,
// and opens it with the hub's user.
#include "core/comprehensive_report_page.h"
#include "core/theme_provider.h"
#include "members/reports_page.h"
#include "navigation_fixture.h"
#include "support/test_registry.h"

#include <QAbstractButton>

namespace {

// Gives the titles of the visible cards from top to bottom, so a test can check the choice of
// cards and their order in one comparison. The hub has to be on screen, as isVisible() is false
// for cards in a page that is not shown.
QStringList cardTitles(QWidget* hub)
{
    QList<QAbstractButton*> cards;
    for (QAbstractButton* b : hub->findChildren<QAbstractButton*>())
        if (b->property("reportCard").toBool() && b->isVisible())
            cards << b;
    // findChildren() follows the object tree, not the places on screen, hence the sort by y().
    // That value is relative to the parent, so it gives the right order for cards that lie below
    // one another in the same parent.
    std::sort(cards.begin(), cards.end(), [](QAbstractButton* a, QAbstractButton* b) { return a->y() < b->y(); });
    QStringList out;
    for (QAbstractButton* c : cards)
        out << c->findChild<QLabel*>(QStringLiteral("cardTitle"))->text();
    return out;
}

const QString members = QStringLiteral("Ripoti ya Wanajumuiya");
const QString users = QStringLiteral("Ripoti ya Watumiaji (Users)");
const QString allAssets = QStringLiteral("Ripoti ya Mali Zote (Pamoja)");
const QString nationalAssets = QStringLiteral("Ripoti ya Mali Kitaifa");

} // namespace

class TestReportHub : public QObject {
    Q_OBJECT
private slots:
    // The settings and the theme are shared by the whole application, so what one row switches off
    // must not reach the next.
    void init() { resetApplicationState(); }
    void cleanup() { resetApplicationState(); }

    // The titles stand in the order expected on screen. The hub is created directly and not
    // through the drawer, so these rows test the rule for each card and not the one for reaching
    // the hub.
    void cardsPerUser_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("permissions");
        QTest::addColumn<QString>("switchOff");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("administrator") << "admin" << "" << "" << QStringList{members, users, allAssets, nationalAssets};
        // The right to the hub brings no report with it: each card needs a key of its own.
        QTest::newRow("hub right alone") << "user" << "reports_comprehensive" << "" << QStringList{};
        QTest::newRow("members report and user_mgmt") << "user" << "reports_comprehensive,reports_members,user_mgmt" << ""
                                                      << QStringList{members, users};
        // The other way round, the card is there without reports_comprehensive.
        QTest::newRow("user_mgmt alone") << "user" << "user_mgmt" << "" << QStringList{users};
        // A key for one level opens the combined assets report but not the national one. The
        // national key in the next row opens both.
        QTest::newRow("one asset key opens all levels") << "user" << "assets_zone" << "" << QStringList{allAssets};
        QTest::newRow("national report key") << "user" << "assets_national_report" << "" << QStringList{allAssets, nationalAssets};
        // A switch goes before the role: even the administrator loses both asset cards.
        QTest::newRow("assets switched off") << "admin" << "" << "enable_assets" << QStringList{members, users};
        QTest::newRow("user management switched off: order kept") << "admin" << "" << "enable_user_management"
                                                                   << QStringList{members, allAssets, nationalAssets};
        // The user holds reports_members, yet that card is gone, while the assets card stays. The
        // reports switch does not cover the asset reports.
        QTest::newRow("reports switched off") << "user" << "reports_members,assets_branch" << "enable_reports" << QStringList{allAssets};
        // The role is compared with its case, so "Admin" is not the administrator and, with no
        // permissions, gets no card.
        QTest::newRow("Admin with a capital") << "Admin" << "" << "" << QStringList{};
    }
    void cardsPerUser()
    {
        QFETCH(QString, role);
        QFETCH(QString, permissions);
        QFETCH(QString, switchOff);
        QFETCH(QStringList, titles);
        EveryScreenBuilt screens;
        DashboardWindow w;
        SystemSettings settings;
        if (switchOff == "enable_assets")
            settings.enable_assets = false;
        else if (switchOff == "enable_user_management")
            settings.enable_user_management = false;
        else if (switchOff == "enable_reports")
            settings.enable_reports = false;
        // The hub reads the settings the dashboard last fetched.
        w.servers.primary.route("get_system_settings.php", FakeReply::json(Json{{"success", true}, {"data", settings.toJson()}}));
        // Must finish before the hub is created, and after the route is set. Otherwise the hub
        // would decide on settings without the row's switch.
        testing_support::runTask(SystemSettingsService::fetchSafe());
        auto* hub = new ComprehensiveReportPage(userWith(role.toUtf8().constData(), permissions.toUtf8().constData()));
        w.navigator->push(hub);
        QCOMPARE(cardTitles(hub), titles);
    }

    void cardOpensItsReportWithTheHubsUser()
    {
        EveryScreenBuilt screens;
        DashboardWindow w;
        // The blank after the comma is deliberate test data: the national card found below shows
        // that the second key still counts.
        const Json user = userWith("user", "reports_members, assets_national_report");
        auto* hub = new ComprehensiveReportPage(user);
        w.navigator->push(hub);
        QCOMPARE(hub->findChild<QLabel*>(QStringLiteral("comprehensiveReportHeading"))->text(), QStringLiteral("Ripoti Kuu ya App"));
        QTest::mouseClick(hub->findChild<QAbstractButton*>(QStringLiteral("hubCardReportsPage")), Qt::LeftButton);
        QCOMPARE(screens.created, QStringList{"ReportsPage"});
        // The whole user object is compared, so a report that got a changed or empty user would
        // fail here.
        QCOMPARE(screens.users.first(), user);
        // Nothing was opened before the hub, so two pages are the hub and the report.
        QCOMPARE(w.navigator->pageCount(), 2);
        QVERIFY(w.navigator->pop());
        // Looked up after the return and not before, because the hub builds its cards again when
        // it shows and an earlier pointer might no longer be valid.
        auto* national = hub->findChild<QAbstractButton*>(QStringLiteral("hubCardMaliKitaifaReportsPage"));
        national->setFocus();
        QTest::keyClick(national, Qt::Key_Return);
        QCOMPARE(screens.created, (QStringList{"ReportsPage", "MaliKitaifaReportsPage"}));
        QCOMPARE(w.navigator->currentPage()->objectName(), QStringLiteral("pageMaliKitaifaReportsPage"));
    }

    // Back from a report, the focus is on the card that opened it (the hub builds its cards
    // again as it shows), whichever card that was.
    void backFromAReportTheFocusIsOnItsCard()
    {
        EveryScreenBuilt screens;
        DashboardWindow w;
        auto* hub = new ComprehensiveReportPage(userWith("admin", ""));
        w.navigator->push(hub);
        // focusWidget() gives a widget just while a window of the application is active, so all
        // focus checks below depend on this.
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QList<QAbstractButton*> cards;
        for (QAbstractButton* b : hub->findChildren<QAbstractButton*>())
            if (b->property("reportCard").toBool() && b->isVisible())
                cards << b;
        std::sort(cards.begin(), cards.end(), [](QAbstractButton* a, QAbstractButton* b) { return a->y() < b->y(); });
        // With at least three cards the loop covers a first, a middle and a last one, and names[1]
        // below exists.
        QVERIFY(cards.size() >= 3);
        // Names are kept instead of pointers: the cards are replaced on each return, but the new
        // card of a report has the same name.
        QStringList names;
        for (QAbstractButton* c : cards)
            names << c->objectName();
        for (const QString& name : names) {
            auto* card = hub->findChild<QAbstractButton*>(name);
            card->setFocus(Qt::TabFocusReason);
            QTest::keyClick(card, Qt::Key_Return);
            QCOMPARE(w.navigator->pageCount(), 2);
            QVERIFY(w.navigator->pop()); // the report's back arrow
            // Polled, since the focus may be set after pop() has returned. The name alone is not
            // enough; the card must also be visible, which rules out an old one that is hidden.
            QVERIFY2(testing_support::waitUntil([&] {
                         QWidget* focus = QApplication::focusWidget();
                         return focus && focus->objectName() == name && focus->isVisible();
                     }),
                     qPrintable(name + QStringLiteral(" -> ")
                                + (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("(none)"))));
            // And it stays there once the events of the return have run.
            QTest::qWait(50);
            QCOMPARE(QApplication::focusWidget()->objectName(), name);
        }
        // Cards built again while a report was open above (the theme changed meanwhile): the
        // new card of the same report gets the focus.
        auto* card = hub->findChild<QAbstractButton*>(names[1]);
        card->setFocus(Qt::TabFocusReason);
        QTest::keyClick(card, Qt::Key_Return);
        QCOMPARE(w.navigator->pageCount(), 2);
        // Switched while the report covers the hub, so the hub has to rebuild its cards without
        // being on screen and still remember which one was used.
        ThemeProvider::instance().toggleTheme(!ThemeProvider::instance().isDark());
        QVERIFY(w.navigator->pop());
        QVERIFY(testing_support::waitUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == names[1]; }));
        // Switched a second time, which puts the theme back to what it was before the test.
        ThemeProvider::instance().toggleTheme(!ThemeProvider::instance().isDark());
    }

    // Uses no EveryScreenBuilt, unlike the tests above, so the casts below can check for the real
    // page classes.
    void hubFromTheDrawerOpensTheRealMembersReport()
    {
        DashboardWindow w;
        const Json user = userWith("user", "reports_comprehensive, reports_members");
        DashboardPage* page = w.open(user);
        w.tick("welcomeTimer");
        QTest::mouseClick(w.find<QToolButton>("menuButton"), Qt::LeftButton);
        auto* group = page->findChild<QAbstractButton*>(QStringLiteral("drawerGroupReportsAndAssets"));
        // The group is opened first, because the entry for the hub lies inside it and is clicked
        // with the mouse.
        QTest::mouseClick(group, Qt::LeftButton);
        QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("drawerComprehensiveReportPage")), Qt::LeftButton);
        auto* hub = qobject_cast<ComprehensiveReportPage*>(w.navigator->currentPage());
        QVERIFY(hub);
        QTest::mouseClick(hub->findChild<QAbstractButton*>(QStringLiteral("hubCardReportsPage")), Qt::LeftButton);
        QVERIFY(qobject_cast<ReportsPage*>(w.navigator->currentPage()));
        // Three pages: the dashboard, the hub and the report, so the hub stays below the report
        // for the way back.
        QCOMPARE(w.navigator->pageCount(), 3);
        // The request for the members shows that the report was not just created but has begun to
        // load.
        QVERIFY(w.servers.primary.waitForRequestsTo("fetch_members.php", 1));
    }
};
KELMO_TEST(TestReportHub)

#include "tst_report_hub.moc"
