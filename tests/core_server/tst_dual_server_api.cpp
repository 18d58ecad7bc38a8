#include "core/dual_server_api.h"
#include "core/server_config.h"
#include "platform/app_error.h"
#include "support/debug_log.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

using namespace std::chrono_literals;
using testing_support::runTask;

namespace {
// How one server answers in a row of the outcome table.
enum class Answer { Ok200Success, Ok200Failure, Status500, Status404, Error };

FakeReply replyFor(Answer a)
{
    switch (a) {
    case Answer::Ok200Success:
        return FakeReply::json(Json{{"success", true}, {"message", "ok"}});
    case Answer::Ok200Failure:
        return FakeReply::json(Json{{"success", false}, {"message", "refused"}});
    case Answer::Status500:
        return FakeReply::json(Json{{"success", false}, {"message", "boom"}}, 500);
    case Answer::Status404:
        return FakeReply::json(Json{{"message", "missing"}}, 404);
    case Answer::Error:
        return FakeReply::drop();
    }
    return {};
}
// Requests a server received. A GET may be sent once more when the connection drops before any
// reply, so a server that drops the connection sees it once or twice; a POST is never sent
// twice.
bool sawRequests(const FakeServer& server, const QString& script, int expected, Answer answer, bool post)
{
    const int n = server.countTo(script);
    return !post && answer == Answer::Error && expected == 1 ? (n == 1 || n == 2) : n == expected;
}
} // namespace
Q_DECLARE_METATYPE(Answer)

class DualServerApiTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing_support::TwoServers> servers;

private slots:
    void init() { servers = std::make_unique<testing_support::TwoServers>(); }
    void cleanup() { servers.reset(); }

    void addressMapping_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("primaryPath");
        QTest::addColumn<QString>("secondaryPathAndQuery");
        QTest::newRow("bare script") << "login.php" << "login.php" << "kdt/new/api/login.php";
        QTest::newRow("folders with slashes") << "api/v1/login.php" << "login.php" << "kdt/new/api/login.php";
        QTest::newRow("folders with backslashes") << "api\\v1\\login.php" << "login.php" << "kdt/new/api/login.php";
        QTest::newRow("script with query") << "fetch_members.php?page=2&q=a%20b" << "fetch_members.php?page=2&q=a%20b"
                                           << "kdt/new/api/fetch_members.php?page=2&q=a%20b";
        QTest::newRow("ends in slash") << "folder/" << "" << "kdt/new/api/";
    }
    void addressMapping()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, primaryPath);
        QFETCH(QString, secondaryPathAndQuery);
        const QUrl primary = DualServerApi::mainUri(endpoint);
        QCOMPARE(primary.toString(QUrl::FullyEncoded), servers->primary.url(primaryPath));
        QCOMPARE(DualServerApi::secondaryUriFromMain(primary).toString(QUrl::FullyEncoded), servers->secondary.url(secondaryPathAndQuery));
    }

    void wholeAddressesAreKept()
    {
        const QString whole = servers->primary.url("php_api/get_users.php?zone=KATI");
        QCOMPARE(DualServerApi::mainUri(whole).toString(), whole);
        // The secondary address takes only the last segment of the path, and the query.
        QCOMPARE(DualServerApi::secondaryUriFromMain(DualServerApi::mainUri(whole)).toString(),
                 servers->secondary.url("kdt/new/api/get_users.php?zone=KATI"));
        QCOMPARE(DualServerApi::mainLegacyUrl(), servers->primary.url("register_member.php"));
        QVERIFY_THROWS_EXCEPTION(AppError, DualServerApi::mainUri(QStringLiteral("http://[bad")));
    }

    void successTest_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("expected");
        QTest::newRow("200 true") << 200 << QByteArray(R"({"success":true})") << true;
        QTest::newRow("201 true") << 201 << QByteArray(R"({"success":true})") << true;
        QTest::newRow("200 text true") << 200 << QByteArray(R"({"success":"true"})") << false;
        QTest::newRow("200 one") << 200 << QByteArray(R"({"success":1})") << false;
        QTest::newRow("500 true") << 500 << QByteArray(R"({"success":true})") << false;
        QTest::newRow("not json") << 200 << QByteArray("<html>ok</html>") << false;
        QTest::newRow("list") << 200 << QByteArray("[true]") << false;
        QTest::newRow("empty") << 200 << QByteArray() << false;
    }
    void successTest()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, expected);
        HttpResponse r;
        r.status = status;
        r.body = QString::fromUtf8(body);
        QCOMPARE(DualServerApi::isSuccessfulResponse(r), expected);
    }

    // getWithFallback and postJsonWithFallback: which reply or error reaches the caller.
    void fallback_data()
    {
        QTest::addColumn<Answer>("primary");
        QTest::addColumn<Answer>("secondary");
        QTest::addColumn<int>("expectedStatus"); // 0: an error
        QTest::addColumn<QString>("expectedFrom");
        QTest::addColumn<bool>("secondaryAsked");
        QTest::newRow("P 200") << Answer::Ok200Failure << Answer::Ok200Success << 200 << "primary" << false;
        QTest::newRow("P 500, S 404") << Answer::Status500 << Answer::Status404 << 404 << "secondary" << true;
        QTest::newRow("P 500, S error") << Answer::Status500 << Answer::Error << 0 << "secondary" << true;
        QTest::newRow("P error, S 200") << Answer::Error << Answer::Ok200Success << 200 << "secondary" << true;
        QTest::newRow("P error, S error") << Answer::Error << Answer::Error << 0 << "primary" << true;
    }
    void fallback()
    {
        QFETCH(Answer, primary);
        QFETCH(Answer, secondary);
        QFETCH(int, expectedStatus);
        QFETCH(bool, secondaryAsked);
        for (const bool post : {false, true}) {
            servers->primary.clearRequests();
            servers->secondary.clearRequests();
            servers->primary.route("x.php", replyFor(primary));
            servers->secondary.route("x.php", replyFor(secondary));
            auto call = [&] {
                return post ? DualServerApi::postJsonWithFallback(Json{{"email", "a@b.c"}}, "x.php", 5s)
                            : DualServerApi::getWithFallback("x.php", 5s);
            };
            // A POST keeps the primary's refusal when the secondary fails.
            const int expected = post && primary == Answer::Status500 && secondary == Answer::Error ? 500 : expectedStatus;
            if (expected == 0) {
                QVERIFY_THROWS_EXCEPTION(NetworkError, runTask(call()));
            } else {
                const HttpResponse r = runTask(call());
                QCOMPARE(r.status, expected);
            }
            QVERIFY(sawRequests(servers->primary, "x.php", 1, primary, post));
            QVERIFY(sawRequests(servers->secondary, "x.php", secondaryAsked ? 1 : 0, secondary, post));
            if (post && secondaryAsked)
                QCOMPARE(servers->secondary.requests().first().json(), servers->primary.requests().first().json());
        }
    }

    // Which server's error reaches the caller when both fail: the primary's own error text.
    void bothFailGivesPrimaryError()
    {
        servers->primary.route("x.php", FakeReply::noAnswer());
        servers->secondary.route("x.php", FakeReply::drop());
        QVERIFY_THROWS_EXCEPTION(TimeoutError, runTask(DualServerApi::getWithFallback("x.php", 200ms)));
    }

    void mainThenMirror_data()
    {
        QTest::addColumn<Answer>("primary");
        QTest::addColumn<Answer>("secondary");
        QTest::addColumn<QString>("expected"); // the message of the reply, or "error"
        QTest::addColumn<int>("copiesToPrimary");
        QTest::addColumn<int>("copiesToSecondary");
        QTest::newRow("P success") << Answer::Ok200Success << Answer::Ok200Success << "ok" << 1 << 1;
        QTest::newRow("P refuses, S success") << Answer::Ok200Failure << Answer::Ok200Success << "ok" << 2 << 1;
        QTest::newRow("both refuse") << Answer::Ok200Failure << Answer::Ok200Failure << "refused" << 1 << 1;
        // The primary's refusal reaches the user even when the secondary is down.
        QTest::newRow("P refuses, S error") << Answer::Ok200Failure << Answer::Error << "refused" << 1 << 1;
        // The primary read the body and dropped the connection: it may hold it, so it gets no
        // copy (see noCopyToAPrimaryThatMayHoldIt).
        QTest::newRow("P error, S success") << Answer::Error << Answer::Ok200Success << "ok" << 1 << 1;
        QTest::newRow("P error, S refuses") << Answer::Error << Answer::Ok200Failure << "error" << 1 << 1;
        QTest::newRow("P error, S error") << Answer::Error << Answer::Error << "error" << 1 << 1;
    }
    void mainThenMirror()
    {
        QFETCH(Answer, primary);
        QFETCH(Answer, secondary);
        QFETCH(QString, expected);
        QFETCH(int, copiesToPrimary);
        QFETCH(int, copiesToSecondary);
        servers->primary.route("register_member.php", replyFor(primary));
        servers->secondary.route("register_member.php", replyFor(secondary));
        const Json body{{"firstname", "JUMA"}, {"age", 30}};
        if (expected == QLatin1String("error")) {
            QVERIFY_THROWS_EXCEPTION(NetworkError, runTask(DualServerApi::postJsonMainThenMirror(body, DualServerApi::mainLegacyUrl())));
        } else {
            const HttpResponse r = runTask(DualServerApi::postJsonMainThenMirror(body, DualServerApi::mainLegacyUrl()));
            QCOMPARE(json::text(json::field(*json::tryParse(r.body), "message")), expected);
        }
        // Background copies arrive after the result; wait for them with a bound.
        QVERIFY(servers->primary.waitForRequestsTo("register_member.php", copiesToPrimary));
        QVERIFY(servers->secondary.waitForRequestsTo("register_member.php", copiesToSecondary));
        QVERIFY(sawRequests(servers->primary, "register_member.php", copiesToPrimary, primary, true));
        QVERIFY(sawRequests(servers->secondary, "register_member.php", copiesToSecondary, secondary, true));
        for (const auto& r : servers->primary.requests() + servers->secondary.requests()) {
            QCOMPARE(r.json(), body);
            QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        }
    }

    // A primary that answers 2xx ran the script whatever it printed: a POST asks no other server
    // for it (the fall-back), and the mirror gives the primary no second copy (one record per
    // server) and says the outcome is not known. A 404 page still hands over to the secondary.
    void twoHundredThatCannotBeRead_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("fallbackAsksSecondary");
        QTest::addColumn<int>("mirrorResult");
        QTest::newRow("warning before the JSON")
            << QByteArray("<br />\n<b>Warning</b>:  Undefined array key \"x\"<br />\n{\"success\":true,\"message\":\"ok\"}") << 200 << 0
            << int(AddressWalk::Result::DoneUnreadable);
        QTest::newRow("empty body") << QByteArray() << 200 << 0 << int(AddressWalk::Result::DoneUnreadable);
        QTest::newRow("empty body at 204") << QByteArray() << 204 << 0 << int(AddressWalk::Result::DoneUnreadable);
        QTest::newRow("404 page") << QByteArray("<html>Not Found</html>") << 404 << 1 << int(AddressWalk::Result::Accepted);
    }
    void twoHundredThatCannotBeRead()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(int, fallbackAsksSecondary);
        QFETCH(int, mirrorResult);
        servers->primary.route("x.php", FakeReply::text(body, status, "application/json"));
        servers->secondary.route("x.php", replyFor(Answer::Ok200Success));
        const HttpResponse r = runTask(DualServerApi::postJsonWithFallback(Json{{"email", "a@b.c"}}, "x.php", 5s));
        QCOMPARE(r.status, fallbackAsksSecondary ? 200 : status);
        QCOMPARE(servers->primary.countTo("x.php"), 1);
        QCOMPARE(servers->secondary.countTo("x.php"), fallbackAsksSecondary);

        servers->primary.clearRequests();
        servers->secondary.clearRequests();
        servers->primary.route("register_member.php", FakeReply::text(body, status, "application/json"));
        servers->secondary.route("register_member.php", replyFor(Answer::Ok200Success));
        const AddressWalk::Outcome outcome = runTask(DualServerApi::postMainThenMirror(Json{{"firstname", "JUMA"}}, DualServerApi::mainLegacyUrl()));
        QCOMPARE(int(outcome.result), mirrorResult);
        // One record per server: the secondary gets the copy (or, after the 404, the post), and
        // the primary nothing more.
        QVERIFY(servers->secondary.waitForRequestsTo("register_member.php", 1));
        QVERIFY(testing_support::waitUntil([] { return HttpClient::requestsUnderWay() == 0; }));
        QCOMPARE(servers->primary.countTo("register_member.php"), fallbackAsksSecondary ? 2 : 1);
        QCOMPARE(servers->secondary.countTo("register_member.php"), 1);
        if (mirrorResult == int(AddressWalk::Result::DoneUnreadable))
            QVERIFY(outcome.mayHold.contains(QStringLiteral("primary")));
    }

    // After an error of the primary whose outcome is unknown (it read the body and dropped the
    // connection, or answered after the time-out), the secondary's acceptance is returned and
    // the primary gets no copy: it receives the body at most once. The log names the member.
    // A primary the body never reached (refused) gets the copy.
    void noCopyToAPrimaryThatMayHoldIt_data()
    {
        QTest::addColumn<QString>("primary");
        QTest::addColumn<bool>("copied");
        QTest::newRow("reads the body and drops") << QStringLiteral("drop") << false;
        QTest::newRow("answers after the time-out") << QStringLiteral("late") << false;
        QTest::newRow("refuses the connection") << QStringLiteral("refused") << true;
    }
    void noCopyToAPrimaryThatMayHoldIt()
    {
        QFETCH(QString, primary);
        QFETCH(bool, copied);
        servers->primary.route("register_member.php",
                               primary == QLatin1String("drop") ? FakeReply::drop() : replyFor(Answer::Ok200Success).after(1500));
        // A refusing primary: a port where nothing listens until the secondary has the request;
        // then a server listens there, to take the copy if it comes.
        FakeServer later;
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            closedPort = probe.serverPort();
        }
        servers->secondary.route("register_member.php", [&](const RecordedRequest&) {
            if (primary == QLatin1String("refused"))
                later.listen(closedPort);
            return replyFor(Answer::Ok200Success);
        });
        later.route("register_member.php", replyFor(Answer::Ok200Success));
        const QString endpoint = primary == QLatin1String("refused")
            ? QStringLiteral("http://127.0.0.1:%1/register_member.php").arg(closedPort)
            : DualServerApi::mainLegacyUrl();
        const Json body{{"firstname", "JUMA"}, {"lastname", "HAMISI"}, {"phone", "0712345678"}};
        testing_support::DebugLog log;
        const HttpResponse r = runTask(DualServerApi::postJsonMainThenMirror(body, endpoint, 400ms));
        QCOMPARE(json::text(json::field(*json::tryParse(r.body), "message")), QStringLiteral("ok"));
        // Every request started has ended: a copy would have reached its server by now.
        QVERIFY(testing_support::waitUntil([] { return HttpClient::requestsUnderWay() == 0; }, 5000));
        QCOMPARE(servers->secondary.countTo("register_member.php"), 1);
        if (copied) {
            QCOMPARE(later.countTo("register_member.php"), 1);
            QCOMPARE(later.requests().first().json(), body);
        } else {
            QCOMPARE(servers->primary.countTo("register_member.php"), 1);
            QVERIFY2(log.contains(QStringLiteral("JUMA HAMISI 0712345678")), qPrintable(log.lines.join(QLatin1Char('\n'))));
        }
    }

    // The background copy does not hold the result back.
    void copyDoesNotDelayResult()
    {
        servers->primary.route("x.php", replyFor(Answer::Ok200Success));
        servers->secondary.route("x.php", FakeReply::noAnswer());
        const HttpResponse r = runTask(DualServerApi::postJsonMainThenMirror(Json::object(), "x.php"), 3000);
        QCOMPARE(r.status, 200);
    }

    void invalidEndpointFailsBeforeAnyRequest()
    {
        QVERIFY_THROWS_EXCEPTION(AppError, runTask(DualServerApi::getWithFallback("http://exa mple/x.php")));
        QVERIFY_THROWS_EXCEPTION(AppError, runTask(DualServerApi::postJsonMainThenMirror(Json::object(), "https://[::1")));
        QCOMPARE(servers->primary.requests().size() + servers->secondary.requests().size(), 0);
    }
};
KELMO_TEST(DualServerApiTest)

#include "tst_dual_server_api.moc"
