// The account scripts' requests: the five candidate bases in order, each with DualServerApi's
// fall-back to the secondary server, for every script of the screen; what a POST accepts; and
// the debug log that must never hold a password.
#include "support/test_registry.h"
#include "user_screen.h"


using testing_support::waitUntil;

namespace {

// The addresses one request is sent to when every candidate fails, in order: each base, then
// DualServerApi's retry at the secondary server's api folder, each address once (the https
// form of the root is the root as configured, here the loopback address, and every base's
// retry is the same secondary address). A JSON refusal of a POST is that server's word: it is
// asked no more.
QStringList fullSequence(const QString& script, const QString& query = {}, bool refusedPost = false)
{
    const QString q = query.isEmpty() ? QString() : QStringLiteral("?") + query;
    const QString p1 = QStringLiteral("P /") + script + q;
    const QString p2 = QStringLiteral("P /php_api/") + script + q;
    const QString s = QStringLiteral("S /kdt/new/api/") + script + q;
    if (refusedPost)
        return {p1, s};
    return {p1, s, p2};
}

// Answers the `answerAt`-th request to the script (counting both servers) with `success`,
// every other one with `failure`.
void answerOnly(UserScreen& u, const QString& script, int answerAt, const FakeReply& failure, const FakeReply& success)
{
    auto count = std::make_shared<int>(0);
    const auto handler = [count, answerAt, failure, success](const RecordedRequest&) {
        return ++*count == answerAt ? success : failure;
    };
    u.servers.primary.route(script, handler);
    u.servers.secondary.route(script, handler);
}

struct LogCapture {
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message) { lines() << message; }
    QtMessageHandler previous;
    LogCapture()
    {
        lines().clear();
        previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
    QString all() const { return lines().join(QLatin1Char('\n')); }
};

} // namespace

class TestUserRequests : public QObject {
    Q_OBJECT

private slots:
    void init() { testing_support::resetApplicationState(); }

    void candidateOrderAndFallback_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("answerAt"); // 0: no request is answered well
        QTest::addColumn<QString>("failure"); // "500" (a JSON refusal) or "404" (an HTML page)
        for (const char* script : {"get_users.php", "fetch_members.php", "add_user.php", "update_role.php", "delete_user.php"}) {
            QTest::addRow("%s first", script) << QString::fromLatin1(script) << 1 << "500";
            QTest::addRow("%s secondary of the root", script) << QString::fromLatin1(script) << 2 << "500";
            QTest::addRow("%s php_api", script) << QString::fromLatin1(script) << 3 << "404";
            QTest::addRow("%s none", script) << QString::fromLatin1(script) << 0 << "500";
            QTest::addRow("%s none, all HTML", script) << QString::fromLatin1(script) << 0 << "404";
        }
    }
    void candidateOrderAndFallback()
    {
        QFETCH(QString, script);
        QFETCH(int, answerAt);
        QFETCH(QString, failure);
        UserScreen u;
        u.serveAccounts();
        const Json okBody = script == QLatin1String("get_users.php")
            ? Json{{"success", true}, {"users", sampleAccounts()}}
            : Json{{"success", true}, {"zone_counts", Json::object()}};
        const FakeReply fail = failure == QLatin1String("404")
            ? FakeReply::text("<html>Not found</html>", 404)
            : FakeReply::json(Json{{"success", false}, {"message", "Hitilafu"}}, 500);
        answerOnly(u, script, answerAt, fail, FakeReply::json(okBody));

        const bool atOpen = script == QLatin1String("get_users.php") || script == QLatin1String("fetch_members.php");
        u.open();
        if (!atOpen) {
            QVERIFY(waitUntil([&] { return u.cards(QStringLiteral("userRoleCard")).size() == 4; }));
            if (script == QLatin1String("add_user.php")) {
                u.fillRegistration(QStringLiteral("A"), QStringLiteral("a@b"), QStringLiteral("p"));
                u.registerButton()->click();
            } else if (script == QLatin1String("update_role.php")) {
                u.chooseRole(0, "makeAdminAction");
            } else {
                u.cards(QStringLiteral("userListCard")).value(1)->findChild<QToolButton*>(QStringLiteral("deleteUserButton"))->click();
                QVERIFY(u.waitForOverlay("deleteUserDialog"));
                u.find<QPushButton>(QStringLiteral("deleteYesButton"), u.overlay("deleteUserDialog"))->click();
            }
            QVERIFY(u.waitForMessages(1));
        }
        const QString query = script == QLatin1String("fetch_members.php") ? QStringLiteral("stats_only=1") : QString();
        const QStringList all = fullSequence(script, query, !atOpen && failure == QLatin1String("500"));
        const QStringList expected = all.mid(0, answerAt == 0 ? all.size() : answerAt);
        QVERIFY(waitUntil([&] { return u.logOf(script).size() >= expected.size(); }));
        // Time for anything more the walk would still send.
        QTest::qWait(100);
        QVERIFY2(u.logOf(script) == expected, qPrintable(u.logOf(script).join(QStringLiteral(", "))));
        for (const RecordedRequest& r : u.servers.primary.requestsTo(script) + u.servers.secondary.requestsTo(script)) {
            QCOMPARE(r.method, atOpen ? QByteArray("GET") : QByteArray("POST"));
            if (!atOpen)
                QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        }
    }

    // A POST whose body reached a server without a whole answer is not a refusal, even when
    // another server refused it: the screen says the change may have been made.
    void aDroppedPostIsAnUnknownOutcome()
    {
        UserScreen u;
        u.serveAccounts();
        // The first base's fall-back to the secondary server brings the only reply.
        auto count = std::make_shared<int>(0);
        u.servers.primary.route(QStringLiteral("update_role.php"), FakeReply::drop());
        u.servers.secondary.route(QStringLiteral("update_role.php"), [count](const RecordedRequest&) {
            return ++*count == 1 ? FakeReply::json(Json{{"success", false}, {"message", "Hakuna ruhusa"}}, 403) : FakeReply::drop();
        });
        QVERIFY(u.openAndWait());
        u.chooseRole(0, "makeUserAction");
        QVERIFY(u.waitForMessages(1));
        QCOMPARE(u.lastMessage(), QStringLiteral("Hatukupata jibu kamili la server: huenda mamlaka tayari yamebadilishwa. "
                                                 "Angalia orodha ya watumiaji kabla ya kujaribu tena."));
        QCOMPARE(u.logOf(QStringLiteral("update_role.php")), (QStringList{"P /update_role.php", "S /kdt/new/api/update_role.php"}));

        u.servers.primary.route(QStringLiteral("add_user.php"), FakeReply::drop());
        u.servers.secondary.route(QStringLiteral("add_user.php"), FakeReply::drop());
        u.fillRegistration(QStringLiteral("A"), QStringLiteral("a@b"), QStringLiteral("p"));
        u.registerButton()->click();
        QVERIFY(u.waitForMessages(2));
        QCOMPARE(u.lastMessage(), QStringLiteral("Hatukupata jibu kamili la server: huenda mtumiaji tayari amesajiliwa. "
                                                 "Angalia orodha ya watumiaji kabla ya kujaribu tena."));
        QCOMPARE(u.logOf(QStringLiteral("add_user.php")), (QStringList{"P /add_user.php", "S /kdt/new/api/add_user.php"}));
    }

    // A POST passes over a 404 page for the next base, and takes a 200 reply whose body starts
    // with "[" without a JSON content type (a list, which has no boolean success: a change whose
    // answer cannot be read). A 200 page that is no JSON ends the asking there: the script ran.
    void postAcceptsOnlyJsonLookingReplies()
    {
        UserScreen u;
        u.serveAccounts();
        auto count = std::make_shared<int>(0);
        const auto handler = [count](const RecordedRequest&) {
            ++*count;
            if (*count <= 2)
                return FakeReply::text("<html><body>Haipo</body></html>", 404, "text/html");
            return FakeReply::text(R"([{"success":true}])", 200, "text/plain");
        };
        u.servers.primary.route(QStringLiteral("delete_user.php"), handler);
        u.servers.secondary.route(QStringLiteral("delete_user.php"), handler);
        QVERIFY(u.openAndWait());
        u.cards(QStringLiteral("userListCard")).value(0)->findChild<QToolButton*>(QStringLiteral("deleteUserButton"))->click();
        QVERIFY(u.waitForOverlay("deleteUserDialog"));
        u.find<QPushButton>(QStringLiteral("deleteYesButton"), u.overlay("deleteUserDialog"))->click();
        QVERIFY(u.waitForMessages(1));
        // 404 from the primary's root, then its fall-back on the secondary (404), then php_api;
        // the https form of the root is the root itself and is not asked.
        QCOMPARE(u.logOf(QStringLiteral("delete_user.php")),
                 (QStringList{"P /delete_user.php", "S /kdt/new/api/delete_user.php", "P /php_api/delete_user.php"}));
        QCOMPARE(u.lastMessage(), QStringLiteral("Hatukupata jibu kamili la server: huenda mtumiaji tayari amefutwa. "
                                                 "Angalia orodha ya watumiaji kabla ya kujaribu tena."));
    }

    void postEndsAtA200PageThatIsNoJson()
    {
        UserScreen u;
        u.serveAccounts();
        u.servers.primary.route(QStringLiteral("delete_user.php"), FakeReply::text("<html><body>Karibu</body></html>", 200, "text/html"));
        u.servers.secondary.route(QStringLiteral("delete_user.php"), FakeReply::json(Json{{"success", true}}));
        QVERIFY(u.openAndWait());
        u.cards(QStringLiteral("userListCard")).value(0)->findChild<QToolButton*>(QStringLiteral("deleteUserButton"))->click();
        QVERIFY(u.waitForOverlay("deleteUserDialog"));
        u.find<QPushButton>(QStringLiteral("deleteYesButton"), u.overlay("deleteUserDialog"))->click();
        QVERIFY(u.waitForMessages(1));
        QCOMPARE(u.logOf(QStringLiteral("delete_user.php")), (QStringList{"P /delete_user.php"}));
        QCOMPARE(u.lastMessage(), QStringLiteral("Hatukupata jibu kamili la server: huenda mtumiaji tayari amefutwa. "
                                                 "Angalia orodha ya watumiaji kabla ya kujaribu tena."));
    }

    // A GET takes any 200 reply: an HTML page from the first base ends the load (and changes
    // nothing).
    // A new account answered 200 with a warning before the JSON: the script ran, so the account
    // was most likely made. One post; the screen says it may be there, empties the form (no
    // second account by a second press) and reloads the list.
    void addUserAnsweredWithAWarningBeforeItsJson()
    {
        UserScreen u;
        u.serveAccounts();
        u.servers.primary.route(QStringLiteral("add_user.php"),
                                FakeReply::text("<br />\n<b>Warning</b>:  Undefined array key \"x\"<br />\n{\"success\":true}", 200,
                                                "application/json"));
        u.servers.secondary.route(QStringLiteral("add_user.php"), FakeReply::json(Json{{"success", true}}));
        QVERIFY(u.openAndWait());
        const int loads = u.servers.primary.countTo(QStringLiteral("get_users.php"));
        u.fillRegistration(QStringLiteral("Rehema"), QStringLiteral("rehema@kelmo.example"), QStringLiteral("siri-1"));
        u.registerButton()->click();
        QVERIFY(u.waitForMessages(1));
        QCOMPARE(u.lastMessage(), QStringLiteral("Hatukupata jibu kamili la server: huenda mtumiaji tayari amesajiliwa. "
                                                 "Angalia orodha ya watumiaji kabla ya kujaribu tena."));
        QCOMPARE(u.lastKind(), SnackBar::Kind::Error);
        QCOMPARE(u.logOf(QStringLiteral("add_user.php")), (QStringList{"P /add_user.php"}));
        QCOMPARE(u.line(QStringLiteral("name"))->text(), QString());
        QCOMPARE(u.line(QStringLiteral("email"))->text(), QString());
        QVERIFY(u.servers.primary.waitForRequestsTo(QStringLiteral("get_users.php"), loads + 1));
    }

    void getTakesAnyOkReply()
    {
        UserScreen u;
        u.servers.primary.route(QStringLiteral("get_users.php"), FakeReply::text("<html>login</html>", 200));
        u.servers.primary.route(QStringLiteral("fetch_members.php"), FakeReply::json(Json::object()));
        u.open();
        QVERIFY(u.servers.primary.waitForRequestsTo(QStringLiteral("get_users.php"), 1));
        QVERIFY(u.servers.primary.waitForRequestsTo(QStringLiteral("fetch_members.php"), 1));
        QCOMPARE(u.logOf(QStringLiteral("get_users.php")), (QStringList{"P /get_users.php"}));
        QVERIFY(u.emptyShown(QStringLiteral("listEmptyText")));
        QVERIFY(u.messages.isEmpty());
    }

    // No password reaches the debug log, not even from a reply that echoes the account.
    void registrationLogHoldsNoPassword()
    {
        UserScreen u;
        u.serveAccounts();
        u.servers.primary.route(QStringLiteral("add_user.php"), [](const RecordedRequest& r) {
            Json echo = r.json();
            return FakeReply::json(Json{{"success", true}, {"user", echo}, {"note", "password ni S3cret!pw"}});
        });
        QVERIFY(u.openAndWait());
        LogCapture log;
        u.fillRegistration(QStringLiteral("Rehema"), QStringLiteral("rehema@kelmo.example"), QStringLiteral("S3cret!pw"));
        u.registerButton()->click();
        QVERIFY(u.waitForMessages(1));
        QCOMPARE(u.lastMessage(), QStringLiteral("Amefanikiwa kusajiliwa!"));
        QVERIFY2(log.all().contains(QStringLiteral("User Registration API Response Status: 200")), qPrintable(log.all()));
        QVERIFY(log.all().contains(QStringLiteral("User Registration API Response Body: ")));
        QVERIFY(log.all().contains(QStringLiteral("rehema@kelmo.example")));
        QVERIFY2(!log.all().contains(QStringLiteral("S3cret!pw")), qPrintable(log.all()));
        // The password itself went to the server as typed.
        QCOMPARE(json::text(u.servers.primary.requestsTo(QStringLiteral("add_user.php")).value(0).json()["password"]),
                 QStringLiteral("S3cret!pw"));
    }
};

KELMO_TEST(TestUserRequests)
#include "tst_user_requests.moc"
