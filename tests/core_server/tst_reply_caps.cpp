// The reply caps of the server scripts, as the program installs them (the test main does it as
// main() does): what a request to each kind of script may read.
#include "core/reply_caps.h"
#include "platform/http_client.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

using namespace std::chrono_literals;
using testing_support::runTask;

class ReplyCapsTest : public QObject {
    Q_OBJECT
    FakeServer server;

private slots:
    void initTestCase() { QVERIFY(server.listen()); }

    // Each reply has the cap of its script: a page of asset records with their photos is read
    // whole, a reply small by nature (sign-in, settings, a count) keeps the small cap, on either
    // method; a request's own cap wins.
    void replyCapFollowsTheScript_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("ownCap");
        QTest::addColumn<bool>("tooLarge");
        QTest::newRow("national list") << QByteArray("GET") << QStringLiteral("get_mali_kitaifa.php?limit=120") << qint64(-1) << false;
        QTest::newRow("branch list") << QByteArray("GET") << QStringLiteral("get_mali_tawi.php?limit=120") << qint64(-1) << false;
        QTest::newRow("all-levels page") << QByteArray("GET") << QStringLiteral("get_mali_zote_report.php?limit=800&offset=0") << qint64(-1) << false;
        QTest::newRow("rows of a table") << QByteArray("POST") << QStringLiteral("db_get_table_rows.php") << qint64(-1) << false;
        QTest::newRow("members under a folder") << QByteArray("GET") << QStringLiteral("kdt/new/api/fetch_members.php?limit=2000") << qint64(-1) << false;
        QTest::newRow("count of a list script") << QByteArray("GET") << QStringLiteral("get_mali_kitaifa.php?count_only=1") << qint64(-1) << true;
        QTest::newRow("statistics of the members") << QByteArray("GET") << QStringLiteral("fetch_members.php?stats_only=1") << qint64(-1) << true;
        QTest::newRow("sign-in") << QByteArray("POST") << QStringLiteral("login.php") << qint64(-1) << true;
        QTest::newRow("settings") << QByteArray("GET") << QStringLiteral("get_system_settings.php") << qint64(-1) << true;
        QTest::newRow("request's own cap") << QByteArray("GET") << QStringLiteral("get_mali_kitaifa.php?limit=120") << qint64(4 * 1024 * 1024) << true;
    }
    void replyCapFollowsTheScript()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(qint64, ownCap);
        QFETCH(bool, tooLarge);
        // 9.2 MB: three stored assets with ordinary photos in Base64.
        const QByteArray body(9'200'000, 'A');
        server.route(QStringLiteral("*"), FakeReply::text(body, 200, "application/json"));
        const QUrl url(server.url(path));
        HttpRequest request = method == "GET" ? HttpRequest::get(url, 10s) : HttpRequest::postJson(url, "{}", 10s);
        if (ownCap > 0)
            request.maxReplyBytes = ownCap;
        if (tooLarge) {
            QVERIFY_THROWS_EXCEPTION(ReplyTooLargeError, runTask(HttpClient::send(request)));
        } else {
            QCOMPARE(runTask(HttpClient::send(request)).rawBody.size(), body.size());
        }
    }
};
KELMO_TEST(ReplyCapsTest)

#include "tst_reply_caps.moc"
