// The sign-in screen driven as a user: the outcome of every reply, the zone-scope lookup, the
// offline sign-in from the kept sign-in, and the hand-over to the dashboard.
#include "signin_fixture.h"

#include "core/app_localizations.h"
#include "core/app_theme.h"
#include "support/test_registry.h"

#include <QComboBox>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QImage>
#include <QLabel>
#include <functional>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {
// A scripted reply: status -1 drops the connection, -2 never answers (a time-out).
FakeReply scripted(int status, const QByteArray& body)
{
    // The negative numbers select a failure of the connection and are not sent as an HTTP status.
    if (status == -1)
        return FakeReply::drop();
    if (status == -2)
        return FakeReply::noAnswer();
    // A body that parses goes out as JSON, and another one goes out unchanged as text. So "oops"
    // with 500 reaches the page as plain text under status 500, and "<html>login</html>" with 200
    // tests how the page takes a good status around an unusable body.
    const auto parsed = json::tryParse(body);
    if (parsed)
        return FakeReply::json(*parsed, status);
    return FakeReply::text(body, status);
}

QByteArray successReply(const char* email = "asha@kelmo.example", const char* zone = nullptr)
{
    Json user{{"id", 7}, {"name", "Asha Ali"}, {"email", email}, {"role", "user"}, {"permissions", "members_report"}};
    // Without a zone the key is left out altogether, so the page sees a record with no scope and
    // not one with an empty scope.
    if (zone)
        user["zone_scope"] = zone;
    return json::dumpUtf8(Json{{"success", true}, {"message", "ok"}, {"user", user}});
}

const QString kServerUnreachable = QStringLiteral("Server haipatikani! Ingia online mara moja ili kuwezesha login ya offline.");
const QString kTimeOut = QStringLiteral("Server inachelewa kujibu. Jaribu tena baada ya muda mfupi.");
const QString kOffline = QStringLiteral("Umeingia offline. Data zitasync mtandao ukirudi.");
} // namespace

// Each test builds its own window and scripts the servers before it submits the form, since the
// reply must be in place when the request arrives. Qt Test calls a function ending in _data first
// and then runs the test of the same name once for each row, with init and cleanup around every
// row. What outlives a window, such as the store, the session, the language and the request
// timeout, is shared by the whole process and must not leak from one row to the next.
class TestSignIn : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Reset before as well as after, so that the first test does not depend on what the
        // process did earlier.
        resetApplicationState();
        DashboardPage::setTodayForTesting(std::nullopt);
    }
    void cleanup() { resetApplicationState(); }

    void emptyFieldsAreRefused_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::newRow("nothing typed") << "" << "";
        QTest::newRow("no e-mail") << "" << "siri-1234";
        QTest::newRow("no password") << "asha@kelmo.example" << "";
    }
    void emptyFieldsAreRefused()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        SignInWindow w;
        // The server would accept the sign-in, so a form that was sent by mistake would show up as
        // another message and a counted request.
        w.servers.primary.route(QStringLiteral("login.php"), FakeReply::json(Json::parse(successReply())));
        w.signIn(email, password);
        QVERIFY(w.waitForMessages(1));
        QCOMPARE(w.messages.first().text, QStringLiteral("Tafadhali jaza email na password"));
        QCOMPARE(w.messages.first().kind, SnackBar::Kind::Warning);
        // Gives a request that was wrongly started time to reach the server; without the wait a
        // count of 0 would prove little.
        QTest::qWait(50);
        QCOMPARE(w.servers.primary.countTo(QStringLiteral("login.php")), 0);
        QVERIFY(w.loginPage());
    }

    void outcomes_data()
    {
        QTest::addColumn<int>("primaryStatus");
        QTest::addColumn<QByteArray>("primaryBody");
        QTest::addColumn<int>("secondaryStatus");
        QTest::addColumn<QByteArray>("secondaryBody");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("signedIn");
        // The message kind travels through the table as an int, which a test column takes without
        // any metatype declaration; the test casts the recorded kind the same way before
        // comparing.
        const int red = int(SnackBar::Kind::Error), orange = int(SnackBar::Kind::Warning), green = int(SnackBar::Kind::Success);
        const QByteArray refused = json::dumpUtf8(Json{{"success", false}, {"message", "Password si sahihi"}});

        // A secondary status of 0 means that no login route is set on the second server.
        QTest::newRow("primary accepts") << 200 << successReply() << 0 << QByteArray() << "Karibu tena!" << green << true;
        QTest::newRow("primary 500, secondary accepts") << 500 << QByteArray("oops") << 200 << successReply() << "Karibu tena!" << green << true;
        // Both servers fail here, and the message quotes 401, the status of the second one, not
        // the 500 that came first. The refusal text in the 401 body is not shown either: "Password
        // si sahihi" appears only when it comes with status 200, as in the next row.
        QTest::newRow("primary 500, secondary 401") << 500 << QByteArray("oops") << 401 << refused
                                                    << "Server imerudisha kosa (401). Jaribu tena." << red << false;
        QTest::newRow("refused with a message") << 200 << refused << 0 << QByteArray() << "Password si sahihi" << red << false;
        QTest::newRow("refused without a message") << 200 << QByteArray(R"({"success":false})") << 0 << QByteArray()
                                                   << "Login imekataa!" << red << false;
        // The flag has to be the JSON value true. The text "true" counts as a refusal, and as the
        // reply carries no message the general refusal text is shown.
        QTest::newRow("success as text is no success") << 200 << QByteArray(R"({"success":"true","user":{"id":1}})") << 0
                                                       << QByteArray() << "Login imekataa!" << red << false;
        // Nothing is kept on the device after the reset, so there is no offline sign-in to fall
        // back on and the warning asks for one online sign-in first.
        QTest::newRow("both servers drop") << -1 << QByteArray() << -1 << QByteArray() << kServerUnreachable << orange << false;
        QTest::newRow("reply is not JSON") << 200 << QByteArray("<html>login</html>") << 0 << QByteArray() << kServerUnreachable
                                           << orange << false;
        QTest::newRow("reply is a JSON list") << 200 << QByteArray("[1]") << 0 << QByteArray() << kServerUnreachable << orange << false;
        // From here on the reply is valid JSON with a field of the wrong type. Such a reply is
        // handled like an unreachable server, in orange, and not like a refusal in red, even where
        // it says success is true.
        QTest::newRow("user is not an object") << 200 << QByteArray(R"({"success":true,"user":"asha"})") << 0 << QByteArray()
                                               << kServerUnreachable << orange << false;
        QTest::newRow("message is not text") << 200 << QByteArray(R"({"success":false,"message":12})") << 0 << QByteArray()
                                             << kServerUnreachable << orange << false;
        // Replies that would overflow the stack when copied, or hold a number beyond a double,
        // are not JSON to the sign-in.
        QTest::newRow("user nested 100000 deep") << 200
                                                 << (QByteArray(R"({"success":true,"user":{"a":)") + QByteArray(100000, '[')
                                                     + QByteArray(100000, ']') + "}}")
                                                 << 0 << QByteArray() << kServerUnreachable << orange << false;
        // The largest double is about 1.8e308, so 1e309 has no finite value.
        QTest::newRow("number beyond a double") << 200 << QByteArray(R"({"success":true,"user":{"id":1e309}})") << 0
                                                << QByteArray() << kServerUnreachable << orange << false;
        // This row and the next mirror each other. A silent primary gives the time-out text, while
        // a primary that drops followed by a silent secondary gives the unreachable text, so it
        // matters which server stays silent.
        QTest::newRow("primary times out, secondary drops") << -2 << QByteArray() << -1 << QByteArray() << kTimeOut << orange << false;
        QTest::newRow("primary drops, secondary times out") << -1 << QByteArray() << -2 << QByteArray() << kServerUnreachable
                                                            << orange << false;
    }
    void outcomes()
    {
        QFETCH(int, primaryStatus);
        QFETCH(QByteArray, primaryBody);
        QFETCH(int, secondaryStatus);
        QFETCH(QByteArray, secondaryBody);
        QFETCH(QString, message);
        QFETCH(int, kind);
        QFETCH(bool, signedIn);
        // The two rows with a silent server wait the deadline out; every other answer must come
        // within it, also under the sanitizers on a busy machine (400 ms was too short there).
        LoginPage::setRequestTimeoutForTesting(2500ms);
        SignInWindow w;
        w.servers.primary.route(QStringLiteral("login.php"), scripted(primaryStatus, primaryBody));
        // With 0 the route is left out, which is not the same as a scripted reply with an empty
        // body.
        if (secondaryStatus != 0)
            w.servers.secondary.route(QStringLiteral("login.php"), scripted(secondaryStatus, secondaryBody));
        w.signIn(QStringLiteral("asha@kelmo.example"), QStringLiteral("siri-1234"));
        QVERIFY(w.waitForMessages(1));
        // A second message could follow the first closely; the short wait lets it arrive, so that
        // the size check below means exactly one.
        QTest::qWait(20);
        QCOMPARE(w.messages.size(), 1);
        QCOMPARE(w.messages.first().text, message);
        QCOMPARE(int(w.messages.first().kind), kind);
        // The dashboard, the session's user and the inactivity timer must agree: all three are
        // there after a success and none after a failure. A timer left running on the sign-in
        // page, or a user without a dashboard, fails here.
        QCOMPARE(w.dashboard() != nullptr, signedIn);
        QCOMPARE(AppSession::instance().currentUser().has_value(), signedIn);
        QCOMPARE(SessionInactivityController::instance().isEnabled(), signedIn);
        // Only a failure leaves the sign-in page current. After a success the lookup would search
        // the dashboard, where this button is not to be found.
        if (!signedIn) {
            auto* button = w.find<QPushButton>("loginButton");
            // Polled, because the message may be recorded before the button is released.
            QVERIFY(waitUntil([&] { return button->isEnabled(); }));
            QCOMPARE(button->text(), QStringLiteral("INGIA"));
        }
    }

    void sendsTheFieldsAsTypedAndKeepsTheEmailTrimmed()
    {
        SignInWindow w;
        w.servers.primary.route(QStringLiteral("login.php"), FakeReply::json(Json::parse(successReply())));
        w.signIn(QStringLiteral("  asha@kelmo.example "), QStringLiteral(" siri 1234 "));
        QVERIFY(w.waitForMessages(1));
        QCOMPARE(w.messages.first().text, QStringLiteral("Karibu tena!"));
        const auto logins = w.servers.primary.requestsTo(QStringLiteral("login.php"));
        QCOMPARE(logins.size(), 1);
        QCOMPARE(logins.first().header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(logins.first().json(), (Json{{"email", "  asha@kelmo.example "}, {"password", " siri 1234 "}}));
        QCOMPARE(KeyValueStore::instance().getString(QString::fromLatin1(OfflineAuthService::kEmailKey)).value_or(QString()),
                 QStringLiteral("asha@kelmo.example"));
        // The primary's answer settles the sign-in, so the second server must not receive the
        // password at all.
        QCOMPARE(w.servers.secondary.countTo(QStringLiteral("login.php")), 0);
    }

    void spacesOnlyEmailIsSent()
    {
        SignInWindow w;
        w.servers.primary.route(QStringLiteral("login.php"), FakeReply::json(Json{{"success", false}}));
        // Three blanks are not an empty field: the check that refuses empty fields does not trim,
        // so the request goes out and it is the server that refuses.
        w.signIn(QStringLiteral("   "), QStringLiteral("x"));
        QVERIFY(w.waitForMessages(1));
        QCOMPARE(w.messages.first().text, QStringLiteral("Login imekataa!"));
        QCOMPARE(json::text(json::field(w.servers.primary.requestsTo(QStringLiteral("login.php")).first().json(), "email")),
                 QStringLiteral("   "));
    }

    // While signing in the button shows its progress circle, takes no second press and keeps
    // the keyboard focus.
    void buttonIsBusyWhileSigningIn()
    {
        SignInWindow w;
        // The reply is held back 400 ms to keep the sign-in pending while the button is pressed
        // again.
        w.servers.primary.route(QStringLiteral("login.php"), FakeReply::json(Json{{"success", false}}).after(400));
        w.signIn(QStringLiteral("asha@kelmo.example"), QStringLiteral("siri-1234"));
        auto* button = w.find<QPushButton>("loginButton");
        // The presses below mean something only once the button is busy; sent earlier, they could
        // not show that a busy button ignores them.
        QVERIFY(waitUntil([&] { return button->property("busy").toBool(); }));
        QVERIFY(button->text().isEmpty());
        // Mouse, Space and Return are each tried during the wait. None may start another sign-in,
        // which the count of 1 at the end confirms.
        QTest::mouseClick(button, Qt::LeftButton);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        QTest::keyClick(button, Qt::Key_Return);
        QVERIFY(w.waitForMessages(1));
        // The text returns only when the busy state ends, and that may come a little after the
        // message.
        QVERIFY(waitUntil([&] { return !button->property("busy").toBool(); }));
        QCOMPARE(button->text(), QStringLiteral("INGIA"));
        QCOMPARE(w.servers.primary.countTo(QStringLiteral("login.php")), 1);
    }

    void zoneScopeLookup_data()
    {
        QTest::addColumn<QByteArray>("usersReply");
        QTest::addColumn<int>("usersStatus");
        QTest::addColumn<QString>("expectedZone");
        QTest::addColumn<bool>("zoneScopeCopied");
        QTest::newRow("match ignoring case and blanks, zone upper-cased")
            << QByteArray(R"({"users":[{"email":"juma@kelmo.example","zone_scope":"MBEYA"},{"email":" ASHA@Kelmo.Example ","zone_scope":" kati "}]})")
            << 200 << "KATI" << true;
        // Both entries carry the same e-mail, so the order of the list decides: "ziwa" comes first
        // and becomes "ZIWA".
        QTest::newRow("first match wins")
            << QByteArray(R"({"users":[{"email":"asha@kelmo.example","zone_scope":"ziwa"},{"email":"asha@kelmo.example","zone_scope":"KATI"}]})")
            << 200 << "ZIWA" << true;
        // From here on the lookup yields nothing usable. The record keeps RUKWA, the scope that
        // came with the login reply, and gets no zoneScope key. A failed lookup never blocks the
        // sign-in.
        QTest::newRow("user missing from the list")
            << QByteArray(R"({"users":[{"email":"juma@kelmo.example","zone_scope":"MBEYA"}]})") << 200 << "RUKWA" << false;
        // Two blanks trim to nothing, and an empty scope must not replace the one from the login
        // reply.
        QTest::newRow("listed scope empty") << QByteArray(R"({"users":[{"email":"asha@kelmo.example","zone_scope":"  "}]})")
                                            << 200 << "RUKWA" << false;
        QTest::newRow("users is not a list") << QByteArray(R"({"users":{"email":"asha@kelmo.example","zone_scope":"KATI"}})")
                                             << 200 << "RUKWA" << false;
        // The body holds a fitting entry on purpose: with status 500 it must be ignored.
        QTest::newRow("lookup answers 500") << QByteArray(R"({"users":[{"email":"asha@kelmo.example","zone_scope":"KATI"}]})")
                                            << 500 << "RUKWA" << false;
        QTest::newRow("lookup answers no JSON") << QByteArray("<html>") << 200 << "RUKWA" << false;
    }
    void zoneScopeLookup()
    {
        QFETCH(QByteArray, usersReply);
        QFETCH(int, usersStatus);
        QFETCH(QString, expectedZone);
        QFETCH(bool, zoneScopeCopied);
        SignInWindow w;
        // The reply's e-mail differs from the typed one: the lookup searches for the reply's.
        w.servers.primary.route(QStringLiteral("login.php"), FakeReply::json(Json::parse(successReply("Asha@Kelmo.example", "RUKWA"))));
        // Both servers give the same answer, so a lookup that moves on to the second one after a
        // failure still ends in the expected zone.
        for (FakeServer* s : {&w.servers.primary, &w.servers.secondary})
            s->route(QStringLiteral("get_users.php"), scripted(usersStatus, usersReply));
        w.signIn(QStringLiteral("asha.typed@kelmo.example"), QStringLiteral("siri-1234"));
        QVERIFY(w.waitForMessages(1));
        QCOMPARE(w.messages.first().text, QStringLiteral("Karibu tena!"));
        DashboardPage* dashboard = w.dashboard();
        QVERIFY(dashboard);
        const Json& user = dashboard->currentUser();
        QCOMPARE(json::text(json::field(user, "zone_scope")), expectedZone);
        // The second spelling of the key is written only when the lookup found a scope, which is
        // how the test tells a copied scope from one that was in the reply all along.
        QCOMPARE(json::has(user, "zoneScope"), zoneScopeCopied);
        if (zoneScopeCopied)
            QCOMPARE(json::text(json::field(user, "zoneScope")), expectedZone);
        // The session and the dashboard must hold the same completed record, not the raw one from
        // the login reply.
        QCOMPARE(*AppSession::instance().currentUser(), user);

        const auto lookups = w.servers.primary.requestsTo(QStringLiteral("get_users.php"));
        QCOMPARE(lookups.size(), 1);
        // The search term keeps the letter case of the reply's e-mail, and its @ is sent as %40.
        QCOMPARE(lookups.first().rawQuery, QStringLiteral("q=Asha%40Kelmo.example&limit=80"));
        // The kept sign-in holds the completed record.
        const auto cached = runTask(OfflineAuthService::tryOfflineLogin(QStringLiteral("asha.typed@kelmo.example"), QStringLiteral("siri-1234")));
        QVERIFY(cached);
        QCOMPARE(*cached, user);
    }

    void zoneLookupEncodesTheEmail()
    {
        SignInWindow w;
        // The address holds characters with a meaning of their own in a query. Left as it is, &
        // would end the value after "a+b", and + could be read as a blank.
        w.servers.primary.route(QStringLiteral("login.php"), FakeReply::json(Json::parse(successReply("a+b&c=d @kelmo.example"))));
        // An empty list is a valid answer without a match, so the sign-in still succeeds.
        w.servers.primary.route(QStringLiteral("get_users.php"), FakeReply::json(Json{{"users", Json::array()}}));
        w.signIn(QStringLiteral("x@kelmo.example"), QStringLiteral("siri-1234"));
        QVERIFY(w.waitForMessages(1));
        const auto lookups = w.servers.primary.requestsTo(QStringLiteral("get_users.php"));
        QCOMPARE(lookups.size(), 1);
        // Each special character is escaped: + as %2B, & as %26, = as %3D, the blank as %20 and @
        // as %40. Only the & before limit is left as a separator.
        QCOMPARE(lookups.first().rawQuery, QStringLiteral("q=a%2Bb%26c%3Dd%20%40kelmo.example&limit=80"));
        // Decoding must give back the exact address, which rules out escaping it twice.
        QCOMPARE(lookups.first().query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("a+b&c=d @kelmo.example"));
    }

    // The server accepted the user; a store that cannot be written only loses the offline
    // sign-in, and the user is told so in orange.
    void storeThatCannotBeWrittenStillSignsInOnline()
    {
        // Remembered so that the guard can put the store back where it was.
        const QString storePath = KeyValueStore::instance().path();
        QTemporaryDir dir;
        // An ordinary file stands where the store's folder would have to be. No folder can be made
        // below a file, so writing fails on every platform and without changing any permissions.
        QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        KeyValueStore::setStorePathForTesting(blocker.fileName() + QStringLiteral("/store.json"));
        // A guard, because a failed check leaves the test early. It is declared after the folder
        // and before the window, so on the way out the window goes first, then the path is
        // restored, and the temporary folder is removed last.
        const auto restore = qScopeGuard([&] { KeyValueStore::setStorePathForTesting(storePath); });

        SignInWindow w;
        w.servers.primary.route(QStringLiteral("login.php"), FakeReply::json(Json::parse(successReply())));
        w.signIn(QStringLiteral("asha@kelmo.example"), QStringLiteral("siri-1234"));
        QVERIFY(w.waitForMessages(1));
        QTest::qWait(20);
        // The welcome and the warning must come as one message, not as two that follow each other.
        QCOMPARE(w.messages.size(), 1);
        QCOMPARE(w.messages.first().text, QStringLiteral("Karibu tena! Login ya offline haikuweza kuhifadhiwa kwenye kifaa hiki."));
        QCOMPARE(w.messages.first().kind, SnackBar::Kind::Warning);
        QVERIFY(w.dashboard());
        QCOMPARE(w.dashboard()->currentUser()["id"], Json(7));
        QVERIFY(AppSession::instance().currentUser().has_value());
        QVERIFY(SessionInactivityController::instance().isEnabled());
        // The failed write must leave no trace in the store object either; otherwise an offline
        // sign-in would seem possible until the next start.
        QVERIFY(!KeyValueStore::instance().getString(QString::fromLatin1(OfflineAuthService::kEmailKey)));
    }

    void successWithoutUserSignsInWithAnEmptyRecord()
    {
        SignInWindow w;
        // The reply has no user at all, which is accepted, unlike a user of the wrong type. The
        // record becomes an empty object, and no zone lookup is made for it.
        w.servers.primary.route(QStringLiteral("login.php"), FakeReply::json(Json{{"success", true}}));
        w.signIn(QStringLiteral("asha@kelmo.example"), QStringLiteral("siri-1234"));
        QVERIFY(w.waitForMessages(1));
        QCOMPARE(w.messages.first().text, QStringLiteral("Karibu tena!"));
        QVERIFY(w.dashboard());
        QCOMPARE(w.dashboard()->currentUser(), Json::object());
        QCOMPARE(w.servers.primary.countTo(QStringLiteral("get_users.php")), 0);
    }

    void offlineSignInAfterAnOnlineOne()
    {
        SignInWindow w;
        w.servers.primary.route(QStringLiteral("login.php"), FakeReply::json(Json::parse(successReply("asha@kelmo.example", "KATI"))));
        w.signIn(QStringLiteral("asha@kelmo.example"), QStringLiteral("siri-1234"));
        QVERIFY(w.waitForMessages(1));
        QVERIFY(w.dashboard());
        // A copy, since the dashboard that holds the record goes away with the sign-out below.
        const Json onlineRecord = w.dashboard()->currentUser();

        // Sign out; the servers become unreachable.
        QTest::mouseClick(w.find<QToolButton>("signOutButton"), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return w.loginPage() != nullptr; }));
        // Signing out clears the session but not the kept sign-in, which the rest of the test
        // relies on.
        QVERIFY(!AppSession::instance().currentUser());
        // The new route takes the place of the accepting one, and both servers drop, so that
        // neither can answer for the other.
        for (FakeServer* s : {&w.servers.primary, &w.servers.secondary})
            s->route(QStringLiteral("login.php"), FakeReply::drop());

        // A wrong password does not sign in.
        w.signIn(QStringLiteral("asha@kelmo.example"), QStringLiteral("siri-12345"));
        // The count runs on from the online sign-in, so the refused attempt is message 2 and the
        // offline success below is message 3.
        QVERIFY(w.waitForMessages(2));
        QCOMPARE(w.messages.last().text, kServerUnreachable);
        QVERIFY(w.loginPage());

        // The right one does, with the kept record.
        w.signIn(QStringLiteral(" asha@kelmo.example"), QStringLiteral("siri-1234"));
        QVERIFY(w.waitForMessages(3));
        QCOMPARE(w.messages.last().text, kOffline);
        QCOMPARE(w.messages.last().kind, SnackBar::Kind::Warning);
        QVERIFY(w.dashboard());
        // The offline record equals the online one in full, so the dashboard works with the same
        // user data either way.
        QCOMPARE(w.dashboard()->currentUser(), onlineRecord);
        QCOMPARE(*AppSession::instance().currentUser(), onlineRecord);
        // An offline session is watched for inactivity just like an online one.
        QVERIFY(SessionInactivityController::instance().isEnabled());
    }

    void anotherUsersOnlineSignInEndsTheFirstUsersOfflineSignIn()
    {
        SignInWindow w;
        // One full round: sign in online, then sign out again. The last argument is the total
        // number of messages expected by then. A check that fails in here leaves only the lambda,
        // though the test is still marked as failed.
        auto signInAndOut = [&w](const char* email, const QString& password, int messages) {
            w.servers.primary.route(QStringLiteral("login.php"), FakeReply::json(Json::parse(successReply(email))));
            w.signIn(QString::fromLatin1(email), password);
            QVERIFY(w.waitForMessages(messages));
            QVERIFY(w.dashboard());
            QTest::mouseClick(w.find<QToolButton>("signOutButton"), Qt::LeftButton);
            QVERIFY(waitUntil([&] { return w.loginPage() != nullptr; }));
        };
        signInAndOut("asha@kelmo.example", QStringLiteral("siri-1234"), 1);
        // The device keeps a single sign-in, so this one takes the place of the first.
        signInAndOut("juma@kelmo.example", QStringLiteral("juma-5678"), 2);

        for (FakeServer* s : {&w.servers.primary, &w.servers.secondary})
            s->route(QStringLiteral("login.php"), FakeReply::drop());
        // The password is right, but the kept sign-in now belongs to the other user, so the
        // attempt ends like one on a device that was never signed in.
        w.signIn(QStringLiteral("asha@kelmo.example"), QStringLiteral("siri-1234"));
        QVERIFY(w.waitForMessages(3));
        QCOMPARE(w.messages.last().text, kServerUnreachable);
        w.signIn(QStringLiteral("juma@kelmo.example"), QStringLiteral("juma-5678"));
        QVERIFY(w.waitForMessages(4));
        QCOMPARE(w.messages.last().text, kOffline);
        QCOMPARE(json::text(json::field(w.dashboard()->currentUser(), "email")), QStringLiteral("juma@kelmo.example"));
    }

    void timeOutDoesNotTryTheKeptSignIn()
    {
        // A valid kept sign-in for the same e-mail and password is put in place first. Without it
        // the test would pass even if the page did fall back on it.
        runTask(OfflineAuthService::cacheLogin(QStringLiteral("asha@kelmo.example"), QStringLiteral("siri-1234"),
                                               Json{{"id", 7}, {"email", "asha@kelmo.example"}}));
        // Both servers stay silent, so the deadline is always waited out; a short one costs
        // nothing here, as no reply has to arrive within it.
        LoginPage::setRequestTimeoutForTesting(300ms);
        SignInWindow w;
        for (FakeServer* s : {&w.servers.primary, &w.servers.secondary})
            s->route(QStringLiteral("login.php"), FakeReply::noAnswer());
        w.signIn(QStringLiteral("asha@kelmo.example"), QStringLiteral("siri-1234"));
        QVERIFY(w.waitForMessages(1));
        // A slow server may still be there, so the user is asked to try again and is not signed in
        // from the device.
        QCOMPARE(w.messages.first().text, kTimeOut);
        QVERIFY(w.loginPage());
        QVERIFY(!SessionInactivityController::instance().isEnabled());
    }

    void languageSwitcherFollowsTheProvider()
    {
        SignInWindow w;
        auto* switcher = w.find<QComboBox>("languageSwitcher");
        QVERIFY(switcher);
        // Swahili is the language after a reset, and the texts below are the defaults for it.
        QCOMPARE(switcher->currentText(), QStringLiteral("Kiswahili"));
        QCOMPARE(w.find<QLabel>("loginSubtitle")->text(), QStringLiteral("Ingia kuendelea na mfumo"));
        QCOMPARE(w.find<QPushButton>("loginButton")->text(), QStringLiteral("INGIA"));

        switcher->setCurrentIndex(switcher->findText(QStringLiteral("English")));
        // Setting the index from code does not emit this signal, which QComboBox sends only for a
        // choice made by the user, so the test emits it itself.
        emit switcher->activated(switcher->currentIndex());
        QCOMPARE(LocaleProvider::instance().languageCode(), QStringLiteral("en"));
        // Every keyed text shows the table's text of the language in force.
        QCOMPARE(w.find<QLabel>("loginSubtitle")->text(),
                 AppLocalizations::text(QStringLiteral("loginSubtitle"), QStringLiteral("Ingia kuendelea na mfumo")));
        QCOMPARE(w.find<QLabel>("emailLabel")->text(), AppLocalizations::text(QStringLiteral("emailLabel"), QStringLiteral("Barua Pepe (Email)")));
        QCOMPARE(w.find<QPushButton>("loginButton")->text(), AppLocalizations::text(QStringLiteral("loginButton"), QStringLiteral("INGIA")));
        QCOMPARE(w.find<QLabel>("footerCopyright")->text(),
                 AppLocalizations::text(QStringLiteral("copyright"), QStringLiteral("Haki zote zimehifadhiwa")));
        // The title is a name and stays the same in both languages.
        QCOMPARE(w.find<QLabel>("loginTitle")->text(), QStringLiteral("KELMO"));

        // The other direction: a change made at the provider must show in the switcher, without
        // the user touching it.
        LocaleProvider::instance().setLocale(QLocale(QStringLiteral("sw")));
        QCOMPARE(switcher->currentText(), QStringLiteral("Kiswahili"));
    }

    // A field has no action of its own: Return or Enter in the e-mail or the password field
    // starts nothing; the focused "INGIA" signs in.
    void enterInAFieldDoesNotSignIn_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("key");
        // Qt has separate codes for the main Return key and the Enter key of the keypad, so
        // handling one does not cover the other.
        QTest::newRow("password, Return") << "passwordField" << int(Qt::Key_Return);
        QTest::newRow("password, Enter") << "passwordField" << int(Qt::Key_Enter);
        QTest::newRow("e-mail, Return") << "emailField" << int(Qt::Key_Return);
        QTest::newRow("e-mail, Enter") << "emailField" << int(Qt::Key_Enter);
    }
    void enterInAFieldDoesNotSignIn()
    {
        QFETCH(QString, field);
        QFETCH(int, key);
        SignInWindow w;
        // The server would accept, so a sign-in started from a field would end on the dashboard
        // and be noticed.
        w.servers.primary.route(QStringLiteral("login.php"), FakeReply::json(Json::parse(successReply())));
        QTest::keyClicks(w.find<QLineEdit>("emailField"), QStringLiteral("asha@kelmo.example"));
        QTest::keyClicks(w.find<QLineEdit>("passwordField"), QStringLiteral("siri-1234"));
        // The temporary Latin-1 copy lives until the end of this statement, long enough for the
        // lookup.
        auto* typedIn = w.find<QLineEdit>(field.toLatin1().constData());
        typedIn->setFocus();
        QTest::keyClick(typedIn, Qt::Key(key));
        // Lets anything the key may have queued run before the checks that nothing happened.
        QCoreApplication::processEvents();
        auto* login = w.find<QPushButton>("loginButton");
        QVERIFY(!login->property("busy").toBool());
        // Asked of the window and not of the application, because a window remembers its focused
        // child even when the desktop has not made it active.
        QCOMPARE(w.window.focusWidget(), typedIn);
        QVERIFY(w.messages.isEmpty());
        QVERIFY(!w.dashboard());

        // The button signs in, once.
        login->setFocus();
        QTest::keyClick(login, Qt::Key(key));
        QVERIFY(w.waitForMessages(1));
        QCOMPARE(w.messages.first().text, QStringLiteral("Karibu tena!"));
        QVERIFY(w.dashboard());
        // Counts both presses of the key, the one in the field and the one on the button; only the
        // second may have sent a request.
        QCOMPARE(w.servers.primary.countTo(QStringLiteral("login.php")), 1);
    }

    void formWorksByKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }
    void formWorksByKeyboard()
    {
        QFETCH(int, key);
        SignInWindow w;
        // The 300 ms before the connection drops leave time to see the busy button; the drop then
        // makes the sign-in fail, so the page stays and its focus can be checked.
        for (FakeServer* s : {&w.servers.primary, &w.servers.secondary})
            s->route(QStringLiteral("login.php"), FakeReply::drop().after(300));
        // The e-mail field has the focus at first; Tab runs down the card.
        auto* email = w.find<QLineEdit>("emailField");
        QCOMPARE(w.window.focusWidget(), email);
        QTest::keyClicks(email, QStringLiteral("asha@kelmo.example"));
        QTest::keyClick(email, Qt::Key_Tab);
        QCOMPARE(w.window.focusWidget(), w.find<QLineEdit>("passwordField"));
        QTest::keyClicks(w.window.focusWidget(), QStringLiteral("siri-1234"));
        QTest::keyClick(w.window.focusWidget(), Qt::Key_Tab);
        // The link for a forgotten password sits between the password and the button, so the
        // button is two Tabs away from the password field.
        QCOMPARE(w.window.focusWidget(), w.find<QPushButton>("forgotPasswordButton"));
        QTest::keyClick(w.window.focusWidget(), Qt::Key_Tab);
        auto* login = w.find<QPushButton>("loginButton");
        QCOMPARE(w.window.focusWidget(), login);

        // The key on the focused button signs in; the button keeps the focus while it is busy
        // and after the failure.
        QTest::keyClick(login, Qt::Key(key));
        // Once the request has arrived the sign-in is surely running, and its failure is still
        // held back, so the busy check that follows does not depend on luck.
        QVERIFY(waitUntil([&] { return w.servers.primary.countTo(QStringLiteral("login.php")) == 1; }));
        QVERIFY(login->property("busy").toBool());
        QCOMPARE(w.window.focusWidget(), login);
        QVERIFY(w.waitForMessages(1));
        QCOMPARE(w.messages.first().text, kServerUnreachable);
        // The end of the busy state is waited for first, since the focus might be lost just when
        // the button is released.
        QVERIFY(waitUntil([&] { return !login->property("busy").toBool(); }));
        QCOMPARE(w.window.focusWidget(), login);
    }

    void unreadableRememberedSignInIsShown()
    {
        // A valid sign-in is stored first and only its user record is spoilt afterwards. The
        // e-mail and the password still match, so the offline sign-in gets as far as reading the
        // record and fails there, not earlier.
        runTask(OfflineAuthService::cacheLogin(QStringLiteral("asha@kelmo.example"), QStringLiteral("siri-1234"),
                                               Json{{"id", 7}, {"email", "asha@kelmo.example"}}));
        KeyValueStore::instance().setString(QString::fromLatin1(OfflineAuthService::kUserKey), QStringLiteral("{not json"));
        SignInWindow w;
        for (FakeServer* s : {&w.servers.primary, &w.servers.secondary})
            s->route(QStringLiteral("login.php"), FakeReply::drop());
        w.signIn(QStringLiteral("asha@kelmo.example"), QStringLiteral("siri-1234"));
        QVERIFY(w.waitForMessages(1));
        // The platform's own text for a record that is not JSON, in red.
        QVERIFY2(w.messages.first().text.startsWith(QLatin1String("FormatException: ")), qPrintable(w.messages.first().text));
        // Red, not the orange of an unreachable server: a damaged record is reported as an error
        // of its own, though the servers are down as well.
        QCOMPARE(w.messages.first().kind, SnackBar::Kind::Error);
        QVERIFY(w.loginPage());
        // The failure must release the button too, so that the user can try again.
        QVERIFY(waitUntil([&] { return w.find<QPushButton>("loginButton")->isEnabled(); }));
    }

    // The card is a white card with a shadow only in a window wider than 800; going narrow
    // and wide again, back and forth, keeps one shadow while wide and none while narrow.
    void cardFollowsTheWindowWidth()
    {
        SignInWindow w;
        auto* card = w.find<QFrame>("loginCard");
        QVERIFY(card);
        // Counts the shadows that can be seen. Widgets of that name that are hidden do not count,
        // so a stale shadow matters only when it shows beside the current one.
        const auto shadows = [&] {
            int visible = 0;
            for (QWidget* s : w.loginPage()->findChildren<QWidget*>(QStringLiteral("loginCardShadow")))
                visible += s->isVisible();
            return visible;
        };
        // The widths cross the limit of 800 in both directions more than once, which would bring
        // out a shadow that is added at each widening and not taken away: the third width would
        // then show two.
        for (int width : {1100, 700, 1100, 640, 1200, 700}) {
            w.window.resize(width, 800);
            const bool wide = width > 800;
            // The new width reaches the page and its layout through the event loop.
            QTRY_COMPARE_WITH_TIMEOUT(card->property("wide").toBool(), wide, 5000);
            // Compares two truth values: a wide window needs a card of exactly 450, and a narrow
            // one needs any other width. At 1100 both sides are true, at 700 both are false.
            QTRY_COMPARE_WITH_TIMEOUT(card->width() == 450, wide, 5000);
            QCOMPARE(shadows(), wide ? 1 : 0);
        }
    }

    // The screen draws itself with its own colours: the application's style sheet, which the
    // first window sets only after its first frame, changes none of its pixels, a screen made
    // while the sheet is set (after a sign-out) looks the same, and the dark theme's palette
    // leaves its light look as it is; wide and narrow, with text typed and a field focused.
    void looksTheSameWithoutTheApplicationStyleSheet_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("width");
        QTest::newRow("light, wide") << false << 1100;
        QTest::newRow("light, narrow") << false << 700;
        QTest::newRow("dark, wide") << true << 1100;
        QTest::newRow("dark, narrow") << true << 700;
    }
    void looksTheSameWithoutTheApplicationStyleSheet()
    {
        QFETCH(bool, dark);
        QFETCH(int, width);
        const AppTheme& theme = dark ? darkTheme() : lightTheme();
        // A steady text cursor, so that every picture shows it alike.
        const int flashTime = QApplication::cursorFlashTime();
        // A flash time of 0 stops the blinking. It is a setting of the whole application, hence
        // the guard below.
        QApplication::setCursorFlashTime(0);
        const auto restore = qScopeGuard([flashTime] {
            applyAppTheme(lightTheme());
            QApplication::setCursorFlashTime(flashTime);
        });
        // The screen typed into, with the e-mail field focused; `then` runs with it still open.
        const auto picture = [width](const std::function<void(SignInWindow&)>& then = {}) {
            SignInWindow w;
            w.window.resize(width, 800);
            // A null image stands for a window that never appeared. It cannot pass: it has no grey
            // pixel to find, and its size differs from that of a real picture.
            if (!QTest::qWaitForWindowExposed(&w.window))
                return QImage();
            auto* email = w.find<QLineEdit>("emailField");
            QTest::keyClicks(email, QStringLiteral("neema@kelmo.example"));
            QTest::keyClicks(w.find<QLineEdit>("passwordField"), QStringLiteral("siri"));
            email->setFocus();
            QCoreApplication::processEvents();
            // Taken before the callback runs, so whatever the callback changes is not in the
            // returned image.
            const QImage image = w.window.grab().toImage();
            if (then)
                then(w);
            return image;
        };
        const auto differingPixels = [](const QImage& a, const QImage& b) {
            // Pictures of different sizes give -1, which is not the 0 the checks ask for, and the
            // loops below never read outside the smaller one.
            if (a.size() != b.size())
                return -1;
            int differing = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x)
                    differing += a.pixel(x, y) != b.pixel(x, y);
            return differing;
        };

        // Starts from the state of a first window before its first frame: the palette is set and
        // the sheet is empty, whatever an earlier row left behind.
        qApp->setStyleSheet(QString());
        applyAppPalette(theme);
        QImage with;
        // The sheet is set while this window is still open, so both pictures show the very same
        // widgets and can differ only through the sheet.
        const QImage without = picture([&](SignInWindow& w) {
            applyAppStyleSheet(theme);
            QCoreApplication::processEvents();
            with = w.window.grab().toImage();
        });
        // The page's own grey, whatever the theme.
        QCOMPARE(without.pixelColor(4, without.height() - 4), QColor(0xF3, 0xF4, 0xF6));
        QCOMPARE(differingPixels(with, without), 0);

        // Must come after the first picture, whose callback left the sheet set: this window is
        // built under it from the start.
        const QImage madeUnderTheSheet = picture();
        QCOMPARE(differingPixels(madeUnderTheSheet, without), 0);
    }

    void logoIsTheOrganisationsEmblem()
    {
        SignInWindow w;
        auto* logo = w.find<QLabel>("loginLogo");
        QVERIFY(logo);
        // The label marks its picture as the emblem, which tells it apart from any other picture
        // that might be shown in its place.
        QVERIFY(logo->property("emblem").toBool());
        const QImage image = logo->pixmap().toImage();
        QVERIFY(!image.isNull());
        // Drawn in the brand colour with white on it, on a transparent ground.
        int brand = 0, white = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Only fully opaque pixels of the exact colour count. The blended ones along
                // smooth edges belong to neither sum, so the limits below are shares and not exact
                // numbers.
                brand += c.alpha() == 255 && c.rgb() == QColor(0x0D, 0x8A, 0xBC).rgb();
                white += c.alpha() == 255 && c.rgb() == QColor(Qt::white).rgb();
            }
        // More than a fifth of the area in the brand colour and more than a twentieth in white:
        // for an image of 100 by 100 that is over 2000 and over 500 pixels. A plain disc without
        // the white drawing would fail the second check.
        QVERIFY2(brand > image.width() * image.height() / 5, qPrintable(QString::number(brand)));
        QVERIFY(white > image.width() * image.height() / 20);
        // The corner lies outside the emblem, so it shows whether the ground was left transparent
        // and not filled.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }
};

KELMO_TEST(TestSignIn)
#include "tst_sign_in.moc"
