// Every screen that sends a body to a list of candidate addresses, against servers that take
// a request and give no whole answer: one press reaches each server at most once, the screen
// says that the server may have done it, and a refusal stays the server's own word.
#include "core_dashboard/dashboard_fixture.h"
#include "admin_users/user_screen.h"
#include "core/address_walk.h"
#include "support/test_registry.h"

#include <functional>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

enum class Row { Drops, AnswersLate, RefusesWhileSecondaryFails, NotFoundThenAccepted };

// The refusal every server script gives in the refusal row.
const char* const kRefusal = "Imekataliwa na seva";

// What the primary and the secondary answer for the walk's script in each row. `accept` is the
// body of an acceptance.
void serve(FakeServer& primary, FakeServer& secondary, const QString& script, Row row, const Json& accept)
{
    const FakeReply notHere = FakeReply::text("<html>Not Found</html>", 404);
    switch (row) {
    case Row::Drops:
        primary.route(script, FakeReply::drop());
        secondary.route(script, notHere);
        break;
    case Row::AnswersLate:
        // Well after the walk's time-out, which the test sets to 300 ms.
        primary.route(script, FakeReply::json(accept).after(3000));
        secondary.route(script, notHere);
        break;
    case Row::RefusesWhileSecondaryFails:
        primary.route(script, FakeReply::json(Json{{"success", false}, {"message", kRefusal}}, 500));
        secondary.route(script, FakeReply::drop());
        break;
    case Row::NotFoundThenAccepted:
        primary.route(script, [notHere, accept](const RecordedRequest& r) {
            return r.path.contains(QLatin1String("php_api/")) ? FakeReply::json(accept) : notHere;
        });
        secondary.route(script, notHere);
        break;
    }
}

struct Expected {
    QString mayHaveHappened; // the screen's message on an unknown outcome
    QString refused;         // its message for the refusal
    QString accepted;        // its message for the acceptance
};

QString expectedMessage(Row row, const Expected& e)
{
    switch (row) {
    case Row::Drops:
    case Row::AnswersLate:
        return e.mayHaveHappened;
    case Row::RefusesWhileSecondaryFails:
        return e.refused;
    case Row::NotFoundThenAccepted:
        return e.accepted;
    }
    return {};
}

bool offlineSignIn(const QString& password)
{
    return runTask(OfflineAuthService::tryOfflineLogin(QStringLiteral("asha@kelmo.example"), password)).has_value();
}

} // namespace

Q_DECLARE_METATYPE(Row)

class TestAddressWalks : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        resetApplicationState();
        AddressWalk::setTimeoutForTesting(std::chrono::milliseconds(300));
    }
    void cleanup()
    {
        AddressWalk::setTimeoutForTesting(std::nullopt);
        resetApplicationState();
    }

    void everyWalkWithABody_data()
    {
        QTest::addColumn<QString>("walk");
        QTest::addColumn<Row>("row");
        for (const char* walk : {"password", "add user", "role", "delete user"}) {
            QTest::addRow("%s: primary reads and drops", walk) << QString::fromLatin1(walk) << Row::Drops;
            QTest::addRow("%s: primary answers after the time-out", walk) << QString::fromLatin1(walk) << Row::AnswersLate;
            QTest::addRow("%s: primary refuses, secondary fails", walk) << QString::fromLatin1(walk) << Row::RefusesWhileSecondaryFails;
            QTest::addRow("%s: 404, then the next address accepts", walk) << QString::fromLatin1(walk) << Row::NotFoundThenAccepted;
        }
    }
    void everyWalkWithABody()
    {
        QFETCH(QString, walk);
        QFETCH(Row, row);
        if (walk == QLatin1String("password"))
            passwordChange(row);
        else
            userManagement(walk, row);
    }

private:
    static void checkArrivals(FakeServer& primary, FakeServer& secondary, const QString& script, Row row)
    {
        if (row == Row::NotFoundThenAccepted) {
            QCOMPARE(primary.countTo(script), 2);
            return;
        }
        // Time for anything more the walk would still send.
        QTest::qWait(400);
        QCOMPARE(primary.countTo(script), 1);
        QVERIFY(secondary.countTo(script) <= 1);
    }

    void passwordChange(Row row)
    {
        runTask(OfflineAuthService::cacheLogin(QStringLiteral("asha@kelmo.example"), QStringLiteral("zamani-1"), demoUser()));
        DashboardWindow w;
        const QString script = QStringLiteral("change_password.php");
        serve(w.servers.primary, w.servers.secondary, script, row, Json{{"success", true}});
        w.open();
        auto* button = w.find<QToolButton>("changePasswordButton");
        QTest::mouseClick(button, Qt::LeftButton);
        QWidget* dialog = w.navigator->topOverlay();
        QVERIFY(dialog);
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("currentPasswordField")), QStringLiteral("zamani-1"));
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("newPasswordField")), QStringLiteral("mpya1"));
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("repeatPasswordField")), QStringLiteral("mpya1"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
        // The button shows the change running and takes no second press.
        QVERIFY(w.servers.primary.waitForRequestsTo(script, 1));
        QVERIFY(w.messages.isEmpty());
        QCOMPARE(button->property("busy").toBool(), true);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(w.navigator->topOverlay() == nullptr);

        QVERIFY(w.waitForMessages(1));
        const Expected e{QStringLiteral("Hatukupata jibu kamili la server: huenda password mpya tayari imeanza kutumika. "
                                        "Jaribu kuingia kwa password mpya kabla ya kubadilisha tena; bila mtandao, "
                                        "password ya zamani bado inatumika kwenye kifaa hiki."),
                         QString::fromLatin1(kRefusal), QStringLiteral("Password imebadilishwa.")};
        QCOMPARE(w.messages.last().text, expectedMessage(row, e));
        QCOMPARE(button->property("busy").toBool(), false);
        checkArrivals(w.servers.primary, w.servers.secondary, script, row);
        QCOMPARE(w.messages.size(), 1);
        // The kept offline password follows only a change the server accepted.
        const bool accepted = row == Row::NotFoundThenAccepted;
        QCOMPARE(offlineSignIn(QStringLiteral("mpya1")), accepted);
        QCOMPARE(offlineSignIn(QStringLiteral("zamani-1")), !accepted);
    }

    void userManagement(const QString& walk, Row row)
    {
        UserScreen u;
        u.serveAccounts();
        QString script;
        Expected e;
        const auto mayHave = [](const QString& what) {
            return QStringLiteral("Hatukupata jibu kamili la server: huenda ") + what
                + QStringLiteral(". Angalia orodha ya watumiaji kabla ya kujaribu tena.");
        };
        if (walk == QLatin1String("add user")) {
            script = QStringLiteral("add_user.php");
            e = {mayHave(QStringLiteral("mtumiaji tayari amesajiliwa")), QString::fromLatin1(kRefusal), QStringLiteral("Amefanikiwa kusajiliwa!")};
        } else if (walk == QLatin1String("role")) {
            script = QStringLiteral("update_role.php");
            e = {mayHave(QStringLiteral("mamlaka tayari yamebadilishwa")), QStringLiteral("Kosa: ") + QString::fromLatin1(kRefusal),
                 QStringLiteral("Mamlaka yamesasishwa kuwa ADMIN")};
        } else {
            script = QStringLiteral("delete_user.php");
            e = {mayHave(QStringLiteral("mtumiaji tayari amefutwa")), QString::fromLatin1(kRefusal), QStringLiteral("Mtumiaji amefutwa")};
        }
        serve(u.servers.primary, u.servers.secondary, script, row, Json{{"success", true}});
        QVERIFY(u.openAndWait());
        if (script == QLatin1String("add_user.php")) {
            u.fillRegistration(QStringLiteral("Rehema"), QStringLiteral("rehema@kelmo.example"), QStringLiteral("siri-1"));
            u.registerButton()->click();
        } else if (script == QLatin1String("update_role.php")) {
            u.chooseRole(0, "makeAdminAction");
        } else {
            u.cards(QStringLiteral("userListCard")).value(1)->findChild<QToolButton*>(QStringLiteral("deleteUserButton"))->click();
            QVERIFY(u.waitForOverlay("deleteUserDialog"));
            u.find<QPushButton>(QStringLiteral("deleteYesButton"), u.overlay("deleteUserDialog"))->click();
        }
        QVERIFY(u.waitForMessages(1));
        QCOMPARE(u.lastMessage(), expectedMessage(row, e));
        checkArrivals(u.servers.primary, u.servers.secondary, script, row);
    }
};

KELMO_TEST(TestAddressWalks)
#include "tst_address_walks.moc"
