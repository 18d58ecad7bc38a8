#include "core/dual_server_api.h"
#include "core/offline_sync_service.h"
#include "core/server_config.h"
#include "dev_data.h"
#include "platform/app_error.h"
#include "platform/http_client.h"
#include "platform/key_value_store.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTemporaryFile>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {
OfflineSyncService& queue() { return OfflineSyncService::instance(); }

Json storedQueue()
{
    const auto text = KeyValueStore::instance().getString("pending_submissions");
    return text ? json::parse(*text) : Json();
}

void storeQueueText(const QString& text)
{
    KeyValueStore::instance().setString("pending_submissions", text);
}

FakeReply ok() { return FakeReply::json(Json{{"success", true}, {"message", "ok"}}); }
FakeReply refused() { return FakeReply::json(Json{{"success", false}, {"message", "refused"}}); }

Json member(const char* first, const char* id)
{
    return Json{{"firstname", first}, {"lastname", "MWAKA"}, {"nida", id}};
}

// A server that breaks HTTP/1.1 framing on a kept connection: it answers the first `accepted`
// POSTs with success and the others with 500; and once the POST after the last accepted one has
// arrived, it first writes one more, unasked `200 {"success":true}` on the connection of the last
// accepted POST (a script writing past its own answer), then answers. It keeps its connections.
class StrayAnswerServer : public QObject {
public:
    int accepted = 5;
    QList<QByteArray> bodies; // in order of arrival
    explicit StrayAnswerServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    *buffer += s->readAll();
                    for (;;) {
                        const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
                        if (headEnd < 0)
                            return;
                        const QByteArray head = buffer->left(headEnd).toLower();
                        const qsizetype at = head.indexOf("content-length:");
                        const qsizetype length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                        if (buffer->size() < headEnd + 4 + length)
                            return;
                        bodies << buffer->mid(headEnd + 4, length);
                        buffer->remove(0, headEnd + 4 + length);
                        const int n = int(bodies.size());
                        if (n == accepted + 1 && m_lastAccepted)
                            m_lastAccepted->write(answer(200, R"({"success":true})"));
                        if (n == accepted)
                            m_lastAccepted = s;
                        s->write(n <= accepted ? answer(200, R"({"success":true})") : answer(500, R"({"success":false})"));
                    }
                });
            }
        });
    }
    QString url(const char* script) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(QLatin1String(script));
    }

private:
    static QByteArray answer(int status, const QByteArray& body)
    {
        return "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Internal Server Error")
            + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
    QTcpServer m_server;
    QPointer<QTcpSocket> m_lastAccepted;
};
} // namespace

class OfflineSyncServiceTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing_support::TwoServers> servers;
    QString endpoint(const char* script) const { return servers->primary.url(QString::fromLatin1(script)); }

private slots:
    void init()
    {
        KeyValueStore::instance().remove("pending_submissions");
        servers = std::make_unique<testing_support::TwoServers>();
        queue().resetForTesting();
        queue().setReplayTimeout(2s);
    }
    void cleanup()
    {
        queue().resetForTesting();
        servers.reset();
    }

    // An answer that may be another request's never takes an entry out of the queue: with a
    // server that sends one unasked success after the next request has come, the entries it
    // refused stay queued (and are not copied to the secondary), those it accepted are gone.
    void anUnaskedAnswerIsNobodysAnswer()
    {
        StrayAnswerServer stray;
        servers->secondary.route("*", ok());
        for (int n = 1; n <= 8; ++n)
            runTask(queue().enqueueJsonPost(Json{{"n", n}}, stray.url("register_member.php"), "registration"));
        runTask(queue().syncPending());
        QCOMPARE(stray.bodies.size(), 8);
        QList<int> left;
        for (const Json& entry : storedQueue())
            left << int(json::wholeNumber(json::field(entry["body"], "n")));
        QCOMPARE(left, (QList<int>{6, 7, 8}));
        for (const RecordedRequest& r : servers->secondary.requests())
            QVERIFY2(json::wholeNumber(json::field(r.json(), "n")) <= 5, qPrintable(QString::fromUtf8(r.body)));
    }

    // The copies to the secondary made during a replay go by the replay's connection rules:
    // each on a connection of its own, the one for the next copy opened while the current one
    // waits for its answer (over TLS, resuming the replay's session with the secondary).
    void copiesToTheSecondaryGoByTheReplaysConnections()
    {
        servers->primary.route("register_member.php", ok());
        servers->secondary.route("*", ok());
        for (int n = 1; n <= 3; ++n)
            runTask(queue().enqueueJsonPost(Json{{"n", n}}, endpoint("register_member.php"), "registration"));
        runTask(queue().syncPending());
        QCOMPARE(servers->secondary.requests().size(), 3);
        QCOMPARE(servers->secondary.requestConnectionCount(), 3);
        QVERIFY(waitUntil([&] { return servers->secondary.connectionCount() > 3; }));
    }

    void entriesHaveTheirExactLayout()
    {
        runTask(queue().enqueueJsonPost(Json{{"firstname", "ASHA"}, {"age", 30}}, DualServerApi::mainLegacyUrl(), "registration"));
        runTask(queue().enqueueMultipartPost(endpoint("add_mali_tawi.php"), Json{{"jina_tawi", "MBEYA MJINI"}}, std::nullopt, std::nullopt, "mali_tawi"));
        runTask(queue().enqueueMultipartPost(endpoint("add_mali.php"), Json::object(), QString("AAEC"), QString("hati.pdf"), "mali_kitaifa"));
        const Json q = storedQueue();
        QCOMPARE(q.size(), size_t(3));
        QStringList keys;
        for (auto it = q[0].begin(); it != q[0].end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, QStringList({"kind", "endpoint", "method", "headers", "body", "type", "created_at"}));
        QCOMPARE(json::dump(q[0]["headers"]), QStringLiteral(R"({"Content-Type":"application/json"})"));
        QCOMPARE(json::dump(q[0]["body"]), QStringLiteral(R"({"firstname":"ASHA","age":30})"));
        QCOMPARE(json::text(q[0]["endpoint"]), DualServerApi::mainLegacyUrl());
        keys.clear();
        for (auto it = q[1].begin(); it != q[1].end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, QStringList({"kind", "endpoint", "method", "fields", "file_field_name", "file_name", "file_base64", "type", "created_at"}));
        QVERIFY(q[1]["file_name"].is_null());
        QVERIFY(q[1]["file_base64"].is_null());
        QCOMPARE(json::text(q[1]["file_field_name"]), QStringLiteral("document"));
        QCOMPARE(json::text(q[2]["file_name"]), QStringLiteral("hati.pdf"));
        const QRegularExpression created(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?$)"));
        for (const Json& e : q)
            QVERIFY2(created.match(json::text(e["created_at"])).hasMatch(), qPrintable(json::text(e["created_at"])));
        QCOMPARE(runTask(queue().pendingCount()), 3);
    }

    // An entry held for its direct send is queued as enqueue queues it, left alone by every
    // replay and by the pending count until it is released: dropped once its send succeeded,
    // else kept and sent by the next replay. A program that ends while it is held (here: a
    // new start, which forgets the holds) finds it queued and sends it.
    void heldEntries()
    {
        servers->primary.route("held.php", ok());
        servers->primary.route("other.php", ok());
        const auto a = runTask(queue().holdJsonPost(Json{{"jina", "A"}}, endpoint("held.php"), "registration"));
        const auto b = runTask(queue().holdMultipartPost(endpoint("held.php"), Json{{"jina", "B"}}, QString("AAEC"), QString("b.pdf"), "mali_tawi"));
        const auto c = runTask(queue().holdJsonPost(Json{{"jina", "C"}}, endpoint("held.php"), "registration"));
        runTask(queue().enqueueJsonPost(Json{{"jina", "D"}}, endpoint("other.php"), "registration"));
        QVERIFY(a && b && c);
        Json q = storedQueue();
        QCOMPARE(q.size(), size_t(4));
        QCOMPARE(json::dump(q[0]["body"]), QStringLiteral(R"({"jina":"A"})"));
        QCOMPARE(json::text(q[1]["file_name"]), QStringLiteral("b.pdf"));
        // Each held entry has a time of its own, even when held within one millisecond.
        QVERIFY(q[0]["created_at"] != q[1]["created_at"] && q[1]["created_at"] != q[2]["created_at"]);
        QCOMPARE(runTask(queue().pendingCount()), 1);

        // The replay sends only the entry that is not held, and keeps the held ones.
        runTask(queue().syncPending());
        QCOMPARE(servers->primary.countTo("other.php"), 1);
        QCOMPARE(servers->primary.countTo("held.php"), 0);
        QCOMPARE(storedQueue().size(), size_t(3));

        // Sent directly: dropped; failed: kept for the replay.
        queue().releaseHeld(a, true);
        queue().releaseHeld(b, false);
        q = storedQueue();
        QCOMPARE(q.size(), size_t(2));
        QCOMPARE(json::text(q[0]["file_name"]), QStringLiteral("b.pdf"));
        QCOMPARE(runTask(queue().pendingCount()), 1);
        queue().releaseHeld(a, true); // released twice: nothing more happens
        QCOMPARE(storedQueue().size(), size_t(2));

        // The program ends while C is held: the next start sends B and C.
        queue().resetForTesting();
        QCOMPARE(runTask(queue().pendingCount()), 2);
        runTask(queue().syncPending());
        QCOMPARE(servers->primary.countTo("held.php"), 2);
        QCOMPARE(storedQueue().size(), size_t(0));
    }

    // A store that cannot take the entry: the hold fails as enqueue fails, and holds nothing.
    void holdFailsWhenTheStoreCannotBeWritten()
    {
        QTemporaryFile blocker;
        QVERIFY(blocker.open());
        const QString previous = KeyValueStore::instance().path();
        KeyValueStore::setStorePathForTesting(blocker.fileName() + QStringLiteral("/store.json"));
        bool threw = false;
        try {
            runTask(queue().holdJsonPost(Json{{"jina", "A"}}, endpoint("held.php"), "registration"));
        } catch (const std::exception&) {
            threw = true;
        }
        KeyValueStore::setStorePathForTesting(previous);
        QVERIFY(threw);
        QCOMPARE(queue().heldCount(), 0);
    }

    // Text that is not JSON is a damaged queue like any other value that is no list: it is kept
    // aside (the store's bytes as they were), the user is told once, and queueing works at once.
    void unreadableQueueText()
    {
        const QString text = QStringLiteral("{");
        storeQueueText(text);
        QCOMPARE(runTask(queue().pendingCount()), 0);
        const auto notice = queue().takeSetAsideNotice();
        QVERIFY(notice);
        QVERIFY(!queue().takeSetAsideNotice());
        QFile aside(*notice);
        QVERIFY(aside.open(QIODevice::ReadOnly));
        const Json kept = json::parse(QString::fromUtf8(aside.readAll()));
        QCOMPARE(json::text(json::field(kept, "pending_submissions")), text);
        runTask(queue().enqueueJsonPost(Json::object(), endpoint("x.php"), "registration"));
        QCOMPARE(runTask(queue().pendingCount()), 1);
        QVERIFY(!runTask(queue().hasPendingRegistrationDuplicate(member("A", "1"))));
        QFile::remove(*notice);
        // An empty text is an empty queue.
        storeQueueText("");
        QCOMPARE(runTask(queue().pendingCount()), 0);
        runTask(queue().syncPending());
        QVERIFY(!queue().takeSetAsideNotice());
    }

    // Sent entries leave the queue; everything that cannot be sent stays, in order.
    void replayKeepsWhatFailed()
    {
        servers->primary.route("good.php", ok());
        servers->primary.route("refuse.php", refused());
        servers->primary.route("broken.php", FakeReply::text("<html>Fatal error</html>", 500));
        servers->primary.route("down.php", FakeReply::json(Json{{"success", true}}, 503));
        servers->secondary.route("*", ok());
        // (One string per entry: the meta-object compiler misreads some raw strings.)
        const QStringList rows{
            QString::fromUtf8(R"({"kind":"json","endpoint":"%1","method":"POST","body":{"n":1},"type":"registration"})"),
            QString::fromUtf8(R"({"kind":"json","endpoint":"%2","method":"GET","body":{"n":2}})"),
            QString::fromUtf8(R"({"kind":"json","endpoint":"%3","method":"POST","body":{"n":3}})"),
            QString::fromUtf8(R"("not an object")"),
            QString::fromUtf8(R"({"kind":"json","endpoint":"","body":{"n":5}})"),
            QString::fromUtf8(R"({"kind":"json","endpoint":"%4","body":{"n":6}})"),
            QString::fromUtf8(R"({"kind":"json","endpoint":"%5","body":{"n":7}})"),
            QString::fromUtf8(R"({"endpoint":"%1","method":"post","body":{"n":8}})"),
            QString::fromUtf8(R"({"kind":"json","endpoint":"%1","body":"not an object"})"),
            QString::fromUtf8(R"({"kind":"multipart","endpoint":"%1","fields":"not an object"})"),
            QString::fromUtf8(R"({"kind":"multipart","endpoint":"%1","fields":{},"file_base64":"***"})"),
            QString::fromUtf8("{\"kind\":\"json\",\"endpoint\":\"http://[bad\",\"body\":{\"n\":12}}")};
        const Json entries = Json::parse((QLatin1Char('[') + rows.join(QLatin1Char(',')) + QLatin1Char(']')).arg(endpoint("good.php"), endpoint("good.php"), endpoint("refuse.php"), endpoint("broken.php"), endpoint("down.php")).toStdString());
        storeQueueText(json::dump(entries));
        runTask(queue().syncPending());

        Json expected = Json::array();
        for (size_t i : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11})
            expected.push_back(entries[i]);
        QCOMPARE(storedQueue(), expected);
        // Two entries went out; each JSON entry that succeeded was copied to the secondary.
        QCOMPARE(servers->primary.countTo("good.php"), 2);
        QCOMPARE(servers->secondary.countTo("good.php"), 2);
        QCOMPARE(servers->secondary.countTo("refuse.php"), 0);
        QCOMPARE(servers->primary.requestsTo("good.php").at(0).json(), Json({{"n", 1}}));
        QCOMPARE(servers->primary.requestsTo("good.php").at(1).json(), Json({{"n", 8}}));
        QCOMPARE(servers->primary.requestsTo("good.php").at(0).header("Content-Type"), QByteArray("application/json"));
        // No fail-over: the secondary only ever gets copies of successes.
        QCOMPARE(servers->secondary.requests().size(), 2);
        QCOMPARE(runTask(queue().pendingCount()), 10);
    }

    // What the replay counts as saved: `success` true, or `status` "success" as some scripts
    // answer; each entry it counts so leaves the queue, any other reply keeps it.
    void replaySuccessRule_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("sent");
        QTest::newRow("success true") << 200 << R"({"success":true})" << true;
        QTest::newRow("status success") << 200 << R"({"status":"success","message":"ok"})" << true;
        QTest::newRow("status success, success false") << 200 << R"({"status":"success","success":false})" << true;
        QTest::newRow("status success at 201") << 201 << R"({"status":"success"})" << true;
        QTest::newRow("status success at 500") << 500 << R"({"status":"success"})" << false;
        QTest::newRow("status in capitals") << 200 << R"({"status":"SUCCESS"})" << false;
        QTest::newRow("status error") << 200 << R"({"status":"error","message":"no"})" << false;
        QTest::newRow("success as text") << 200 << R"({"success":"true"})" << false;
        // A 2xx whose answer is no JSON object: the script ran; taken as sent, told to the user.
        QTest::newRow("a list") << 200 << R"([{"status":"success"}])" << true;
        QTest::newRow("a warning before the JSON") << 200 << "<br />\n<b>Warning</b>:  Undefined array key \"x\"<br />\n{\"success\":true}" << true;
        QTest::newRow("an empty body") << 200 << "" << true;
        QTest::newRow("HTML at 200") << 200 << "<html>Fatal error</html>" << true;
        QTest::newRow("HTML at 500") << 500 << "<html>Fatal error</html>" << false;
        QTest::newRow("refused at 200") << 200 << R"({"success":false,"message":"Tawi lipo"})" << false;
    }
    void replaySuccessRule()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, sent);
        FakeReply reply = FakeReply::text(body.toUtf8(), status, "application/json");
        servers->primary.route("hifadhi_tawi.php", reply);
        servers->secondary.route("*", ok());
        runTask(queue().enqueueJsonPost(Json{{"jina_tawi", "MWANZA"}}, endpoint("hifadhi_tawi.php"), "taarifa_tawi"));
        runTask(queue().syncPending());
        QCOMPARE(runTask(queue().pendingCount()), sent ? 0 : 1);
        QCOMPARE(servers->secondary.countTo("hifadhi_tawi.php"), sent ? 1 : 0);
        // Only an answer that cannot be read is told as one to check.
        const QJsonDocument readable = QJsonDocument::fromJson(body.toUtf8());
        const bool unread = sent && !readable.isObject();
        QCOMPARE(queue().takeSentUnreadNotice().size(), unread ? 1 : 0);
        // Nothing is posted again at the next replay, whatever the first answer was.
        runTask(queue().syncPending());
        QCOMPARE(servers->primary.countTo("hifadhi_tawi.php"), sent ? 1 : 2);
    }

    // A replayed POST the primary read and gave no whole answer to (it dropped the connection,
    // or answered after the time-out) may have been saved: the entry stays queued, is marked
    // "primary" under "may_hold" (any server it named before kept), is named for the user to
    // check, and is not posted again by a later replay, nor copied to the secondary.
    void entriesThePrimaryMayHoldAreSetAside_data()
    {
        QTest::addColumn<QString>("answer");  // drop, late
        QTest::addColumn<QString>("entry");   // json, multipart, older, secondary
        QTest::addColumn<bool>("untilSilence");
        QTest::newRow("read and dropped") << "drop" << "json" << false;
        QTest::newRow("answered after the time-out") << "late" << "json" << false;
        QTest::newRow("after the time-out, at the start") << "late" << "json" << true;
        QTest::newRow("an upload read and dropped") << "drop" << "multipart" << false;
        QTest::newRow("an older entry read and dropped") << "drop" << "older" << false;
        QTest::newRow("one the secondary may hold, dropped") << "drop" << "secondary" << false;
    }
    void entriesThePrimaryMayHoldAreSetAside()
    {
        QFETCH(QString, answer);
        QFETCH(QString, entry);
        QFETCH(bool, untilSilence);
        queue().setReplayTimeout(300ms);
        servers->primary.route("save.php", answer == "drop" ? FakeReply::drop() : ok().after(1500));
        servers->primary.route("next.php", ok());
        servers->secondary.route("*", ok());
        const QByteArray document(64 * 1024, 'h');
        if (entry == "older") {
            // As an earlier version wrote it: no kind, no "may_hold".
            storeQueueText(QStringLiteral(R"([{"endpoint":"%1","method":"POST","body":{"n":1},"type":"registration",)"
                                          R"("created_at":"2026-01-05T10:00:00.000"}])")
                               .arg(endpoint("save.php")));
        } else if (entry == "multipart") {
            runTask(queue().enqueueMultipartPost(endpoint("save.php"), Json{{"jina_tawi", "MWANZA"}},
                                                 QString::fromLatin1(document.toBase64()), QString("hati.pdf"), "registration"));
        } else {
            runTask(queue().enqueueJsonPost(Json{{"n", 1}}, endpoint("save.php"), "registration",
                                            entry == "secondary" ? QStringList{"secondary"} : QStringList{}));
        }
        // The entry behind it goes at a whole replay as before.
        runTask(queue().enqueueJsonPost(Json{{"n", 2}}, endpoint("next.php"), "registration"));
        runTask(queue().syncPending(untilSilence ? OfflineSyncService::ReplayScope::UntilSilence
                                                 : OfflineSyncService::ReplayScope::Whole));
        QCOMPARE(servers->primary.countTo("save.php"), 1);
        QCOMPARE(runTask(queue().pendingCount()), untilSilence ? 2 : 1);
        const QStringList notice = queue().takeMayHaveArrivedNotice();
        QCOMPARE(notice.size(), 1);
        QVERIFY2(notice[0].startsWith(QLatin1String("registration ")), qPrintable(notice[0]));
        QVERIFY(queue().takeSentUnreadNotice().isEmpty());
        const auto findKept = [](const Json& list) -> Json {
            for (const Json& e : list)
                if (json::text(json::field(e, "endpoint")).endsWith(QLatin1String("save.php")))
                    return e;
            return Json();
        };
        Json kept = findKept(storedQueue());
        QVERIFY2(kept.is_object(), storedQueue().dump().c_str());
        QVERIFY(notice[0].endsWith(json::text(kept["created_at"])));
        Json expectedHold = entry == "secondary" ? Json{"secondary", "primary"} : Json{"primary"};
        QCOMPARE(kept["may_hold"], expectedHold);
        if (entry == "multipart")
            QCOMPARE(KeyValueStore::instance().withFileInline(kept)["file_base64"], Json(document.toBase64().toStdString()));
        else
            QCOMPARE(kept["body"], Json({{"n", 1}}));
        // Two more replays (the next start, the connection back): it is not posted again.
        runTask(queue().syncPending());
        runTask(queue().syncPending());
        QCOMPARE(servers->primary.countTo("save.php"), 1);
        QCOMPARE(servers->primary.countTo("next.php"), 1);
        QCOMPARE(servers->secondary.countTo("save.php"), 0);
        QCOMPARE(runTask(queue().pendingCount()), 1);
        QVERIFY(findKept(storedQueue()).is_object());
        QVERIFY(queue().takeMayHaveArrivedNotice().isEmpty());
        // Only set-aside entries left: the start has no replay to run.
        QVERIFY(!queue().hasEntriesToReplay());
    }

    // Queued entries a server answered 2xx with an answer that cannot be read: each leaves the
    // queue at once (noted sent), is copied to the secondary, is never posted again at a later
    // replay, and the notice names each for the user to check.
    void unreadableAnswersAreTakenAsSentAndTold()
    {
        const QByteArray warned = "<br />\n<b>Warning</b>:  Undefined array key \"x\" in <b>/var/www/html/register_member.php</b>"
                                  " on line <b>4</b><br />\n{\"success\":true,\"message\":\"ok\"}";
        servers->primary.route("register_member.php", FakeReply::text(warned, 200, "application/json"));
        servers->secondary.route("*", ok());
        for (const char* name : {"A", "B", "C"})
            runTask(queue().enqueueJsonPost(member(name, "1"), endpoint("register_member.php"), "registration"));
        QSignalSpy told(&queue(), &OfflineSyncService::sentWithUnreadableAnswers);
        runTask(queue().syncPending());
        QCOMPARE(runTask(queue().pendingCount()), 0);
        QCOMPARE(told.size(), 3);
        const QStringList notice = queue().takeSentUnreadNotice();
        QCOMPARE(notice.size(), 3);
        for (const QString& entry : notice)
            QVERIFY2(entry.startsWith(QLatin1String("registration ")), qPrintable(entry));
        QVERIFY(queue().takeSentUnreadNotice().isEmpty());
        QVERIFY(servers->secondary.waitForRequestsTo("register_member.php", 3));
        // Two more replays (two more starts): nothing more reaches either server.
        runTask(queue().syncPending());
        runTask(queue().syncPending());
        QCOMPARE(servers->primary.countTo("register_member.php"), 3);
        QCOMPARE(servers->secondary.countTo("register_member.php"), 3);
    }

    // An entry that notes the secondary may hold it already is not copied there after the
    // primary accepts it (the log says so); an entry without the note is, and one of an earlier
    // version (no note at all) reads as before.
    void noCopyToASecondaryThatMayHoldIt()
    {
        servers->primary.route("register_member.php", ok());
        servers->secondary.route("*", ok());
        runTask(queue().enqueueJsonPost(member("A", "1"), endpoint("register_member.php"), "registration", {QStringLiteral("secondary")}));
        runTask(queue().enqueueJsonPost(member("B", "2"), endpoint("register_member.php"), "registration"));
        const Json stored = storedQueue();
        QCOMPARE(stored[0]["may_hold"], Json::array({"secondary"}));
        QVERIFY(!stored[1].contains("may_hold"));
        runTask(queue().syncPending());
        QCOMPARE(runTask(queue().pendingCount()), 0);
        QCOMPARE(servers->primary.countTo("register_member.php"), 2);
        QVERIFY(servers->secondary.waitForRequestsTo("register_member.php", 1));
        QVERIFY(waitUntil([] { return HttpClient::requestsUnderWay() == 0; }));
        QCOMPARE(servers->secondary.countTo("register_member.php"), 1);
        QCOMPARE(servers->secondary.requestsTo("register_member.php").first().json(), member("B", "2"));
    }

    // A branch record queued offline, replayed against the development back-end's own branch
    // script (which answers {"status":"success"}): it is stored once, leaves the queue, and a
    // second replay sends nothing.
    void queuedBranchIsStoredOnceByTheDevBackEnd()
    {
        DevData primaryData, secondaryData;
        registerBranchRoutes(servers->primary, primaryData);
        registerBranchRoutes(servers->secondary, secondaryData);
        auto branchesNamed = [](FakeServer& server, const QString& name) {
            const HttpResponse listing = runTask(HttpClient::send(HttpRequest::get(QUrl(server.url("pata_taarifa_za_tawi.php")), 5s)));
            const Json rows = json::field(json::parse(listing.body), "data");
            int n = 0;
            for (const Json& row : rows)
                n += json::text(json::field(row, "jina_tawi")) == name ? 1 : 0;
            return n;
        };
        const Json record{{"jina_tawi", "TAWI LA MAJARIBIO"}, {"nchi", "TANZANIA"}, {"kanda", "KATI"},
                          {"kanda_ndogo", "DODOMA"}, {"wanajumuia_waliotubu", "12"}};
        runTask(queue().enqueueJsonPost(record, endpoint("hifadhi_tawi.php"), "taarifa_tawi"));
        runTask(queue().syncPending());
        QCOMPARE(runTask(queue().pendingCount()), 0);
        runTask(queue().syncPending());
        QCOMPARE(servers->primary.countTo("hifadhi_tawi.php"), 1);
        QCOMPARE(branchesNamed(servers->primary, "TAWI LA MAJARIBIO"), 1);
        // The saved record was copied to the secondary server, once.
        QCOMPARE(branchesNamed(servers->secondary, "TAWI LA MAJARIBIO"), 1);
    }

    void multipartEntries()
    {
        servers->primary.route("add_mali_tawi.php", ok());
        servers->secondary.route("*", ok());
        runTask(queue().enqueueMultipartPost(endpoint("add_mali_tawi.php"), Json{{"jina_tawi", "MBEYA"}, {"idadi", 3}, {"maelezo", nullptr}}, std::nullopt, std::nullopt, "mali_tawi"));
        Json q = storedQueue();
        Json withFile = q[0];
        withFile["file_base64"] = QByteArray("%PDF-1.4 data").toBase64().toStdString();
        q.push_back(withFile); // a file, no name: sent as offline_upload.bin
        withFile["file_name"] = "ramani.pdf";
        withFile["file_field_name"] = "kiambatisho";
        q.push_back(withFile);
        storeQueueText(json::dump(q));
        runTask(queue().syncPending());
        QCOMPARE(runTask(queue().pendingCount()), 0);
        const auto sent = servers->primary.requestsTo("add_mali_tawi.php");
        QCOMPARE(sent.size(), 3);
        auto parts = sent[0].multipart();
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts[0].name, QStringLiteral("jina_tawi"));
        QCOMPARE(parts[1].data, QByteArray("3"));
        QCOMPARE(parts[2].data, QByteArray());
        parts = sent[1].multipart();
        QCOMPARE(parts.size(), 4);
        QCOMPARE(parts[3].name, QStringLiteral("document"));
        QCOMPARE(parts[3].fileName.value_or(""), QStringLiteral("offline_upload.bin"));
        QCOMPARE(parts[3].contentType, QByteArray("application/octet-stream"));
        QCOMPARE(parts[3].data, QByteArray("%PDF-1.4 data"));
        parts = sent[2].multipart();
        QCOMPARE(parts[3].name, QStringLiteral("kiambatisho"));
        QCOMPARE(parts[3].fileName.value_or(""), QStringLiteral("ramani.pdf"));
        // Multipart entries are never copied to the secondary.
        QCOMPARE(servers->secondary.requests().size(), 0);
    }

    // The uploads of a replay go one after another, each on a connection of its own, whatever
    // the server does with its connections (keeps them, closes them after some answers, closes
    // them unannounced as a next request comes, reads a request and drops the connection): each
    // entry reaches it once in the replay, in order; the entries answered leave the queue, the
    // one that met the drop stays.
    void replaySendsEachEntryOnceWhateverTheServerDoesWithConnections_data()
    {
        QTest::addColumn<int>("perConnection");
        QTest::addColumn<bool>("unannounced");
        QTest::addColumn<int>("dropped");   // the entry whose request is read and dropped (-1: none)
        QTest::addColumn<QList<int>>("left");
        QTest::newRow("kept open") << 0 << false << -1 << QList<int>{};
        QTest::newRow("closed after two answers") << 2 << false << -1 << QList<int>{};
        QTest::newRow("closed after each answer") << 1 << false << -1 << QList<int>{};
        QTest::newRow("closed unannounced after two") << 2 << true << -1 << QList<int>{};
        QTest::newRow("the third read and dropped") << 0 << false << 2 << QList<int>{2};
    }
    void replaySendsEachEntryOnceWhateverTheServerDoesWithConnections()
    {
        QFETCH(int, perConnection);
        QFETCH(bool, unannounced);
        QFETCH(int, dropped);
        QFETCH(QList<int>, left);
        const QByteArray drop = "TAWI " + QByteArray::number(dropped);
        servers->primary.route("add_mali_tawi.php", [drop](const RecordedRequest& request) {
            return request.multipart().value(0).data == drop ? FakeReply::drop() : ok();
        });
        servers->primary.setRequestsPerConnection(perConnection, unannounced);
        const QByteArray document(200 * 1024, 'h');
        for (int i = 0; i < 5; ++i)
            runTask(queue().enqueueMultipartPost(endpoint("add_mali_tawi.php"), Json{{"jina_tawi", "TAWI " + std::to_string(i)}},
                                                 QString::fromLatin1(document.toBase64()), QString("hati.pdf"), "mali_tawi"));
        runTask(queue().syncPending());
        const auto sent = servers->primary.requestsTo("add_mali_tawi.php");
        QList<int> seen;
        for (const auto& request : sent) {
            const auto parts = request.multipart();
            QCOMPARE(parts.size(), 2);
            QCOMPARE(parts[1].data, document);
            seen << parts[0].data.mid(5).toInt();
        }
        QCOMPARE(seen, (QList<int>{0, 1, 2, 3, 4}));
        QCOMPARE(servers->primary.requestConnectionCount(), 5);
        QCOMPARE(servers->primary.closedUnread(), 0);
        QList<int> kept;
        for (const Json& entry : storedQueue())
            kept << json::text(entry["fields"]["jina_tawi"]).mid(5).toInt();
        QCOMPARE(kept, left);
    }

    // Set-aside entries the user names go once with that replay, whatever the primary then
    // answers: accepted, they leave the queue; refused, they stay set aside; with no whole
    // answer again, they are set aside again. Those not named, and every replay that names
    // none, post nothing.
    void namedSetAsideEntriesGoOnceWithTheirReplay_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("leaves");
        QTest::newRow("accepted") << "ok" << true;
        QTest::newRow("refused") << "refused" << false;
        QTest::newRow("no whole answer again") << "drop" << false;
    }
    void namedSetAsideEntriesGoOnceWithTheirReplay()
    {
        QFETCH(QString, answer);
        QFETCH(bool, leaves);
        queue().takeMayHaveArrivedNotice(); // what the cases before left untaken
        servers->primary.route("a.php", FakeReply::drop());
        servers->primary.route("b.php", FakeReply::drop());
        servers->secondary.route("*", ok());
        runTask(queue().enqueueJsonPost(Json{{"n", 1}}, endpoint("a.php"), "registration"));
        runTask(queue().enqueueJsonPost(Json{{"n", 2}}, endpoint("b.php"), "registration"));
        runTask(queue().syncPending());
        QCOMPARE(queue().takeMayHaveArrivedNotice().size(), 2);
        const auto aside = queue().setAsideEntries();
        QCOMPARE(aside.size(), size_t(2));
        servers->primary.route("a.php", answer == "ok" ? ok() : answer == "refused" ? refused() : FakeReply::drop());
        servers->primary.route("b.php", ok());
        // Only the entry to a.php is named.
        const auto named = std::find_if(aside.begin(), aside.end(), [this](const OfflineSyncService::SetAside& e) {
            return QString::fromStdString(e.key.endpoint) == endpoint("a.php");
        });
        QVERIFY(named != aside.end());
        runTask(queue().syncPending(OfflineSyncService::ReplayScope::Whole, {named->key}));
        QCOMPARE(servers->primary.countTo("a.php"), 2);
        QCOMPARE(servers->primary.countTo("b.php"), 1);
        QCOMPARE(queue().takeMayHaveArrivedNotice().size(), answer == "drop" ? 1 : 0);
        QCOMPARE(queue().setAsideEntries().size(), size_t(leaves ? 1 : 2));
        QCOMPARE(storedQueue().size(), size_t(leaves ? 1 : 2));
        // A replay that names none posts neither again.
        runTask(queue().syncPending());
        QCOMPARE(servers->primary.countTo("a.php"), 2);
        QCOMPARE(servers->primary.countTo("b.php"), 1);
        QCOMPARE(storedQueue().size(), size_t(leaves ? 1 : 2));
    }

    // A submission queued while the replay is sending stays, behind the entries that failed.
    void entryQueuedDuringReplayIsKept()
    {
        servers->primary.route("slow.php", ok().after(300));
        servers->primary.route("refuse.php", refused());
        servers->secondary.route("*", ok());
        runTask(queue().enqueueJsonPost(Json{{"n", 1}}, endpoint("refuse.php"), "registration"));
        runTask(queue().enqueueJsonPost(Json{{"n", 2}}, endpoint("slow.php"), "registration"));
        bool done = false;
        [](bool* d) -> QCoro::Task<void> {
            co_await queue().syncPending();
            *d = true;
        }(&done);
        QVERIFY(servers->primary.waitForRequestsTo("slow.php", 1));
        QVERIFY(!done);
        runTask(queue().enqueueJsonPost(Json{{"n", 3}}, endpoint("slow.php"), "taarifa_tawi"));
        QVERIFY(waitUntil([&] { return done; }));
        const Json q = storedQueue();
        QCOMPARE(q.size(), size_t(2));
        QCOMPARE(q[0]["body"], Json({{"n", 1}}));
        QCOMPARE(q[1]["body"], Json({{"n", 3}}));
        QCOMPARE(json::text(q[1]["type"]), QStringLiteral("taarifa_tawi"));
    }

    // Each sent entry is noted on disk at once: a replay cut off part-way (the program closed)
    // sends nothing twice at the next run's replay.
    void replayCutOffSendsNothingTwice()
    {
        queue().setReplayTimeout(300ms);
        servers->primary.route("a.php", ok());
        servers->primary.route("b.php", FakeReply::noAnswer());
        servers->secondary.route("*", ok());
        runTask(queue().enqueueJsonPost(Json{{"n", 1}}, endpoint("a.php"), "registration"));
        runTask(queue().enqueueJsonPost(Json{{"n", 2}}, endpoint("b.php"), "registration"));
        runTask(queue().enqueueJsonPost(Json{{"n", 3}}, endpoint("a.php"), "registration"));
        [] () -> QCoro::Task<void> { co_await queue().syncPending(); }();
        QVERIFY(servers->primary.waitForRequestsTo("b.php", 1));
        QCOMPARE(runTask(queue().pendingCount()), 2); // the sent entry no longer counts
        // The program stops here: keep what is on disk as the next run will find it.
        const QString storePath = KeyValueStore::instance().path();
        QTemporaryDir crashed;
        for (const QString& suffix : {QString(), QStringLiteral(".journal"), QStringLiteral(".sent")})
            QVERIFY(QFile::copy(storePath + suffix, crashed.filePath(QStringLiteral("store.json")) + suffix));
        QVERIFY(waitUntil([&] { return !queue().isReplaying(); }, 5000));

        // The next run starts from those files; the tests after this one go on with the store
        // of this class.
        const auto restore = qScopeGuard([storePath] { KeyValueStore::setStorePathForTesting(storePath); });
        KeyValueStore::setStorePathForTesting(crashed.filePath(QStringLiteral("store.json")));
        queue().resetForTesting();
        servers->primary.clearRequests();
        servers->primary.route("b.php", ok());
        QCOMPARE(runTask(queue().pendingCount()), 2);
        runTask(queue().syncPending());
        QCOMPARE(runTask(queue().pendingCount()), 0);
        QCOMPARE(servers->primary.countTo("b.php"), 1);
        QCOMPARE(servers->primary.countTo("a.php"), 1);
        QCOMPARE(servers->primary.requestsTo("a.php").at(0).json(), Json({{"n", 3}}));
        runTask(KeyValueStore::instance().waitForDiskWork()); // removed on the store's disk thread
        QVERIFY(!QFile::exists(crashed.filePath(QStringLiteral("store.json.sent"))));

        // That run ends with its folder; nothing is written into it after.
        KeyValueStore::setStorePathForTesting(storePath);
        const QString crashedFolder = crashed.path();
        QVERIFY(crashed.remove());
        runTask(queue().enqueueJsonPost(Json{{"n", 4}}, endpoint("a.php"), "registration"));
        runTask(queue().syncPending());
        QVERIFY(!QFileInfo::exists(crashedFolder));
    }

    // A silent server is a failure after the time-out; the entry stays.
    void timeOutKeepsTheEntry()
    {
        queue().setReplayTimeout(200ms);
        servers->primary.route("x.php", FakeReply::noAnswer());
        runTask(queue().enqueueJsonPost(Json{{"n", 1}}, endpoint("x.php"), "registration"));
        runTask(queue().syncPending());
        QCOMPARE(runTask(queue().pendingCount()), 1);
    }

    void secondReplayReturnsAtOnce()
    {
        servers->primary.route("x.php", ok().after(200));
        servers->secondary.route("*", ok());
        runTask(queue().enqueueJsonPost(Json{{"n", 1}}, endpoint("x.php"), "registration"));
        bool firstDone = false;
        [](bool* d) -> QCoro::Task<void> {
            co_await queue().syncPending();
            *d = true;
        }(&firstDone);
        QVERIFY(queue().isReplaying());
        runTask(queue().syncPending(), 100); // returns without waiting for the first
        QVERIFY(!firstDone);
        QVERIFY(waitUntil([&] { return firstDone; }));
        QCOMPARE(servers->primary.countTo("x.php"), 1);
        QCOMPARE(runTask(queue().pendingCount()), 0);
    }

    // A failing copy to the secondary does not keep the entry.
    void copyFailureIsIgnored()
    {
        servers->primary.route("x.php", ok());
        servers->secondary.route("x.php", FakeReply::drop());
        runTask(queue().enqueueJsonPost(Json{{"n", 1}}, endpoint("x.php"), "registration"));
        runTask(queue().syncPending());
        QCOMPARE(runTask(queue().pendingCount()), 0);
        QVERIFY(servers->secondary.countTo("x.php") >= 1);
    }

    // start() replays now when online and after every change that leaves a connection.
    void startAndConnectivityChanges()
    {
        servers->primary.route("x.php", refused());
        runTask(queue().enqueueJsonPost(Json{{"n", 1}}, endpoint("x.php"), "registration"));
        servers->connectivity.setKindsQuietly({ConnectionKind::None});
        runTask(queue().start());
        QCOMPARE(servers->primary.countTo("x.php"), 0);
        servers->connectivity.setKinds({ConnectionKind::None});
        servers->connectivity.setKinds({ConnectionKind::Wifi});
        QVERIFY(servers->primary.waitForRequestsTo("x.php", 1));
        QVERIFY(waitUntil([&] { return !queue().isReplaying(); }));
        // A failing replay (the queue became unreadable) does not end the subscription.
        storeQueueText("{");
        servers->connectivity.setKinds({ConnectionKind::Ethernet, ConnectionKind::Wifi});
        QVERIFY(waitUntil([&] { return !queue().isReplaying(); }));
        storeQueueText("");
        runTask(queue().enqueueJsonPost(Json{{"n", 2}}, endpoint("x.php"), "registration"));
        servers->connectivity.setKinds({ConnectionKind::Mobile});
        QVERIFY(servers->primary.waitForRequestsTo("x.php", 2));
        // Subscribing again adds no second subscription.
        runTask(queue().start());
        QVERIFY(waitUntil([&] { return !queue().isReplaying(); }));
        const int before = servers->primary.countTo("x.php");
        servers->connectivity.setKinds({ConnectionKind::Wifi});
        QVERIFY(servers->primary.waitForRequestsTo("x.php", before + 1));
        QVERIFY(waitUntil([&] { return !queue().isReplaying(); }));
        QCOMPARE(servers->primary.countTo("x.php"), before + 1);
    }

    void registrationDuplicates_data()
    {
        QTest::addColumn<QString>("queued");    // body of the queued registration
        QTest::addColumn<QString>("candidate"); // the member to test
        QTest::addColumn<bool>("expected");
        QTest::newRow("same NIDA") << R"({"nida":"1990-1","firstname":"A"})" << R"({"nida":" 1990-1 ","firstname":"B"})" << true;
        QTest::newRow("empty NIDA never matches") << R"({"nida":""})" << R"({"nida":""})" << false;
        QTest::newRow("names and dob, any case") << R"({"firstname":"juma","lastname":"Ali","dob":"2000-01-01"})"
                                                 << R"({"firstname":"JUMA ","lastname":"ALI","dob":"2000-01-01"})" << true;
        QTest::newRow("names without dob") << R"({"firstname":"juma","lastname":"ali"})" << R"({"firstname":"juma","lastname":"ali"})" << false;
        QTest::newRow("phone and dob") << R"({"phone":"0712","dob":"2000-01-01"})" << R"({"phone":"0712","dob":"2000-01-01"})" << true;
        QTest::newRow("phone N/A never") << R"({"phone":"n/a","dob":"2000-01-01"})" << R"({"phone":"n/A","dob":"2000-01-01"})" << false;
        QTest::newRow("phone N/A, same NIDA") << R"({"phone":"N/A","nida":"77"})" << R"({"phone":"N/A","nida":"77"})" << true;
        QTest::newRow("queued without dob, NIDA only") << R"({"phone":"0712","firstname":"A","lastname":"B","nida":"9"})"
                                                       << R"({"phone":"0712","firstname":"A","lastname":"B","dob":"2000-01-01","nida":"8"})" << false;
        QTest::newRow("numbers as JSON numbers") << R"({"nida":19900101})" << R"({"nida":"19900101"})" << true;
    }
    void registrationDuplicates()
    {
        QFETCH(QString, queued);
        QFETCH(QString, candidate);
        QFETCH(bool, expected);
        runTask(queue().enqueueJsonPost(json::parse(queued), DualServerApi::mainLegacyUrl(), "registration"));
        QCOMPARE(runTask(queue().hasPendingRegistrationDuplicate(json::parse(candidate))), expected);
    }

    // Only JSON entries to register_member.php count, and only when `kind` is there.
    void duplicatesLookOnlyAtRegistrations()
    {
        const Json body{{"nida", "55"}};
        const QString other = servers->primary.url("hifadhi_tawi.php");
        const Json entries = Json::array({
            Json{{"kind", "json"}, {"endpoint", other.toStdString()}, {"body", body}},
            Json{{"endpoint", DualServerApi::mainLegacyUrl().toStdString()}, {"body", body}},
            Json{{"kind", "multipart"}, {"endpoint", DualServerApi::mainLegacyUrl().toStdString()}, {"fields", body}},
            Json{{"kind", "json"}, {"endpoint", DualServerApi::mainLegacyUrl().toStdString()}, {"body", "55"}},
        });
        storeQueueText(json::dump(entries));
        QVERIFY(!runTask(queue().hasPendingRegistrationDuplicate(body)));
    }
};
KELMO_TEST(OfflineSyncServiceTest)

#include "tst_offline_sync_service.moc"
