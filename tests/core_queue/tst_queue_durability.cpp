// The offline queue across kills, damaged files, two running clients and slow lines: nothing
// queued is lost, nothing the primary accepted is sent again, and queueing one entry costs the
// same however long the queue is.
#include "core/app_startup.h"
#include "core/offline_auth_service.h"
#include "core/offline_sync_service.h"
#include "platform/app_error.h"
#include "platform/durable_file.h"
#include "platform/key_value_store.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {
OfflineSyncService& durableQueue() { return OfflineSyncService::instance(); }
KeyValueStore& store() { return KeyValueStore::instance(); }

FakeReply okReply() { return FakeReply::json(Json{{"success", true}, {"message", "ok"}}); }

const QStringList kFileSuffixes{QString(), QStringLiteral(".journal"), QStringLiteral(".sent")};

// Writes a whole file and dates its last change `when` (files as an earlier run left them).
void writeFileDated(const QString& path, const QByteArray& data, const QDateTime& when)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    QVERIFY(f.flush());
    QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// The store and its side files as a killed program leaves them, copied into `into`: the
// store, its logs, then the documents' files (so none is older than a line naming it).
void copyFiles(const QString& storePath, const QString& into)
{
    QDir().mkpath(into);
    for (const QString& suffix : kFileSuffixes) {
        const QString to = into + QStringLiteral("/store.json") + suffix;
        QFile::remove(to);
        if (QFile::exists(storePath + suffix))
            QVERIFY(QFile::copy(storePath + suffix, to));
    }
    const QString filesTo = into + QStringLiteral("/store.json.files");
    QDir(filesTo).removeRecursively();
    const QDir files(storePath + QStringLiteral(".files"));
    if (files.exists()) {
        QDir().mkpath(filesTo);
        for (const QString& name : files.entryList(QDir::Files))
            QVERIFY(QFile::copy(files.filePath(name), filesTo + QLatin1Char('/') + name));
    }
}

// The queue as it is read back: the stored list's layout, documents inline in Base64.
Json queueReadBack()
{
    return json::parse(store().getString(QString::fromLatin1(OfflineSyncService::kStoreKey)).value_or(QStringLiteral("[]")));
}

// The files holding queued documents.
QStringList documentFiles(const QString& storePath)
{
    return QDir(storePath + QStringLiteral(".files")).entryList(QDir::Files);
}

// The next run of the program, from the files in `folder`.
void restartFrom(const QString& folder)
{
    KeyValueStore::setStorePathForTesting(folder + QStringLiteral("/store.json"));
    durableQueue().resetForTesting();
}

// The `n` numbers of the JSON bodies a server received, in order.
QList<int> numbersSent(const FakeServer& server, const QString& script)
{
    QList<int> numbers;
    for (const auto& r : server.requestsTo(script))
        numbers << int(json::wholeNumber(json::field(r.json(), "n")));
    return numbers;
}

// A server on a slow line: it takes in the request body at a fixed rate by the clock (what a
// tick reads is what the time since the connection allows, so a late tick catches up and the
// upload lasts as long on a busy machine as on an idle one) and answers once the whole body has
// arrived (or never, when told not to answer).
class SlowLineServer : public QObject {
public:
    qint64 bytesPerSecond = 400 * 1024;
    bool answer = true;
    int answered = 0;
    explicit SlowLineServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                // The socket buffer holds at most a few ticks' worth, so the sender is held
                // back by the line's rate, not by what the buffers take in.
                s->setReadBufferSize(std::max<qint64>(bytesPerSecond / 20, 4096));
                auto* tick = new QTimer(s);
                auto* buffer = new QByteArray;
                auto* since = new QElapsedTimer;
                since->start();
                connect(s, &QObject::destroyed, [buffer, since] {
                    delete buffer;
                    delete since;
                });
                connect(tick, &QTimer::timeout, s, [this, s, buffer, tick, since] {
                    const qint64 allowed = bytesPerSecond * since->elapsed() / 1000 - buffer->size();
                    if (allowed > 0)
                        *buffer += s->read(allowed);
                    const int headerEnd = buffer->indexOf("\r\n\r\n");
                    if (headerEnd < 0)
                        return;
                    const QByteArray head = buffer->left(headerEnd).toLower();
                    const int at = head.indexOf("content-length:");
                    const qint64 length = head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                    if (buffer->size() - headerEnd - 4 < length)
                        return;
                    tick->stop();
                    if (!answer)
                        return;
                    ++answered;
                    const QByteArray body = R"({"success":true})";
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                             + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
                tick->start(10);
            }
        });
    }
    QString url(const QString& script) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(script);
    }

private:
    QTcpServer m_server;
};
} // namespace

class QueueDurabilityTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing_support::TwoServers> servers;
    std::unique_ptr<QTemporaryDir> dir;
    QString endpoint(const char* script) const { return servers->primary.url(QString::fromLatin1(script)); }
    QString storePath() const { return dir->filePath(QStringLiteral("live/store.json")); }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        KeyValueStore::setStorePathForTesting(storePath());
        servers = std::make_unique<testing_support::TwoServers>();
        durableQueue().resetForTesting();
        durableQueue().setReplayTimeout(2s);
    }
    void cleanup()
    {
        KeyValueStore::setDiskStepHookForTesting({});
        durableQueue().resetForTesting();
        servers.reset();
        // What the store left to its disk thread ends before its folder goes.
        runTask(store().waitForAppends());
        runTask(store().waitForDiskWork());
        dir.reset();
    }

    // The primary accepted the entry; the program is closed while the copy to the secondary
    // is still under way. The next run must not send the entry again.
    void killDuringTheCopyToTheSecondary()
    {
        servers->primary.route("register_member.php", okReply());
        servers->secondary.route("*", okReply().after(1500));
        runTask(durableQueue().enqueueJsonPost(Json{{"n", 1}}, endpoint("register_member.php"), "registration"));
        bool done = false;
        [](bool* d) -> QCoro::Task<void> { co_await durableQueue().syncPending(); *d = true; }(&done);
        QVERIFY(servers->secondary.waitForRequestsTo("register_member.php", 1));
        copyFiles(storePath(), dir->filePath("killed"));
        QVERIFY(!done);
        QVERIFY(waitUntil([&] { return done; }));

        restartFrom(dir->filePath("killed"));
        servers->primary.clearRequests();
        QCOMPARE(runTask(durableQueue().pendingCount()), 0);
        runTask(durableQueue().syncPending());
        QCOMPARE(servers->primary.countTo("register_member.php"), 0);
    }

    // The sent log of a replay stays behind after the queue was written back (a kill before it
    // was deleted, or a delete that failed). Reading the queue again, even after more entries
    // were queued, removes nothing that was not sent.
    void sentLogLeftBehindRemovesNothingMore()
    {
        servers->primary.route("a.php", okReply());
        servers->primary.route("b.php", FakeReply::json(Json{{"success", false}}).after(300));
        servers->secondary.route("*", okReply());
        for (int n : {0, 1})
            runTask(durableQueue().enqueueJsonPost(Json{{"n", n}}, endpoint("a.php"), "registration"));
        runTask(durableQueue().enqueueJsonPost(Json{{"n", 2}}, endpoint("b.php"), "registration"));
        bool done = false;
        [](bool* d) -> QCoro::Task<void> { co_await durableQueue().syncPending(); *d = true; }(&done);
        QVERIFY(servers->primary.waitForRequestsTo("b.php", 1));
        // n0 and n1 are noted as sent; keep that log as it is now.
        const QString keptLog = dir->filePath("sent.copy");
        QVERIFY(QFile::copy(store().sentLogPath(), keptLog));
        for (int n : {3, 4})
            runTask(durableQueue().enqueueJsonPost(Json{{"n", n}}, endpoint("b.php"), "registration"));
        QVERIFY(waitUntil([&] { return done; }));
        QCOMPARE(runTask(durableQueue().pendingCount()), 3);

        // The old log comes back beside the written-back queue [n2, n3, n4].
        QFile::remove(store().sentLogPath());
        QVERIFY(QFile::copy(keptLog, store().sentLogPath()));
        restartFrom(QFileInfo(storePath()).absolutePath());
        QCOMPARE(runTask(durableQueue().pendingCount()), 3);
        runTask(durableQueue().enqueueJsonPost(Json{{"n", 5}}, endpoint("b.php"), "registration"));
        restartFrom(QFileInfo(storePath()).absolutePath());
        QCOMPARE(runTask(durableQueue().pendingCount()), 4);
        servers->primary.clearRequests();
        servers->primary.route("b.php", okReply());
        runTask(durableQueue().syncPending());
        QCOMPARE(numbersSent(servers->primary, "b.php"), QList<int>({2, 3, 4, 5}));
        QCOMPARE(runTask(durableQueue().pendingCount()), 0);
    }

    // A kill after any step of enqueues and of a replay (the files copied as they are after
    // each step, and once more with the last appended line cut in half): no entry whose
    // enqueue had returned is lost, and nothing the client had seen accepted is sent again;
    // only the one request in flight may reach the server twice.
    void killAtEveryStep()
    {
        servers->primary.route("a.php", okReply());
        servers->primary.route("b.php", FakeReply::json(Json{{"success", false}}));
        servers->primary.route("add_mali_tawi.php", okReply());
        servers->secondary.route("*", okReply());

        struct Cut {
            QString folder;
            int enqueued;        // enqueues that had returned
            QList<int> received; // what the primary had received (numbers, in order)
            bool torn;
        };
        std::vector<Cut> cuts;
        int enqueued = 0;
        // What the primary received; during the first run only what it accepted (it refuses b.php).
        bool firstRun = true;
        auto received = [&] {
            QList<int> all;
            for (const auto& r : servers->primary.requests()) {
                if (firstRun && r.script == QLatin1String("b.php"))
                    continue;
                if (r.script == QLatin1String("add_mali_tawi.php"))
                    // The document must arrive whole: one cut short counts as another entry.
                    all << (r.multipart().value(1).data == QByteArray("\x00\x01\x02", 3) ? r.multipart().value(0).data.toInt() : -1);
                else
                    all << int(json::wholeNumber(json::field(r.json(), "n")));
            }
            return all;
        };
        qint64 journalSize = 0;
        KeyValueStore::setDiskStepHookForTesting([&] {
            const QString folder = dir->filePath(QStringLiteral("cut%1").arg(cuts.size()));
            copyFiles(storePath(), folder);
            cuts.push_back({folder, enqueued, received(), false});
            // After an append to the journal, the same moment with that line half written.
            QFile journal(folder + QStringLiteral("/store.json.journal"));
            const qint64 size = journal.exists() ? journal.size() : 0;
            const bool appended = size > journalSize;
            journalSize = size;
            if (appended) {
                const QString tornFolder = folder + QStringLiteral("-torn");
                copyFiles(folder + QStringLiteral("/store.json"), tornFolder);
                QFile torn(tornFolder + QStringLiteral("/store.json.journal"));
                torn.resize(journal.size() - 3);
                cuts.push_back({tornFolder, enqueued, received(), true});
            }
        });

        const QList<int> numbers{1, 2, 3, 4, 5};
        for (int n : numbers) {
            if (n == 3)
                runTask(durableQueue().enqueueJsonPost(Json{{"n", n}}, endpoint("b.php"), "registration"));
            else if (n == 4)
                runTask(durableQueue().enqueueMultipartPost(endpoint("add_mali_tawi.php"), Json{{"n", "4"}}, QString("AAEC"), QString("hati.pdf"), "mali_tawi"));
            else
                runTask(durableQueue().enqueueJsonPost(Json{{"n", n}}, endpoint("a.php"), "registration"));
            ++enqueued;
        }
        runTask(durableQueue().syncPending());
        KeyValueStore::setDiskStepHookForTesting({});
        firstRun = false;
        QCOMPARE(runTask(durableQueue().pendingCount()), 1); // n3 is refused
        QVERIFY(cuts.size() >= 10);

        for (const Cut& cut : cuts) {
            restartFrom(cut.folder);
            servers->primary.clearRequests();
            servers->primary.route("b.php", okReply());
            runTask(durableQueue().syncPending());
            const QList<int> after = received();
            servers->primary.route("b.php", FakeReply::json(Json{{"success", false}}));
            const QString where = QStringLiteral("%1 (after %2 enqueues, primary had %3)")
                                      .arg(QFileInfo(cut.folder).fileName()).arg(cut.enqueued)
                                      .arg(json::dump(Json(std::vector<int>(cut.received.begin(), cut.received.end()))));
            // Nothing lost: every entry whose enqueue returned reached the primary, before or after.
            for (int i = 0; i < cut.enqueued; ++i)
                QVERIFY2(cut.received.contains(numbers[i]) || after.contains(numbers[i]), qPrintable(where));
            // Nothing the client had seen accepted is sent again (each cut falls between requests,
            // so no request was in flight at it).
            for (int n : after)
                QVERIFY2(!cut.received.contains(n), qPrintable(where + QStringLiteral(": %1 sent again").arg(n)));
            QCOMPARE(runTask(durableQueue().pendingCount()), 0);
        }
    }

    // A queued document is kept as its bytes in a file of its own, not as Base64 inside the
    // journal; read back, the entry has its layout (the same Base64 text); the replay sends
    // the bytes, and once the entry is gone so is its file. Text that would not come back
    // letter for letter from its bytes stays inline, as given.
    void documentsAreKeptAsTheirBytes_data()
    {
        QTest::addColumn<QString>("base64");
        QTest::addColumn<bool>("inFile");
        QTest::addColumn<bool>("sendable");
        QTest::addColumn<QByteArray>("sent");
        QByteArray doc(1024 * 1024, Qt::Uninitialized);
        for (int i = 0; i < doc.size(); ++i)
            doc[i] = char((quint32(i) * 7919u) >> 3); // unsigned, so the product wraps instead of overflowing
        QTest::newRow("a MiB") << QString::fromLatin1(doc.toBase64()) << true << true << doc;
        QTest::newRow("no padding") << QStringLiteral("QUI") << false << true << QByteArray("AB");
        QTest::newRow("not Base64") << QStringLiteral("***") << false << false << QByteArray();
        QTest::newRow("empty") << QString() << false << true << QByteArray();
    }
    void documentsAreKeptAsTheirBytes()
    {
        QFETCH(QString, base64);
        QFETCH(bool, inFile);
        QFETCH(bool, sendable);
        QFETCH(QByteArray, sent);
        servers->primary.route("add_mali_tawi.php", okReply());
        runTask(durableQueue().enqueueMultipartPost(endpoint("add_mali_tawi.php"), Json{{"n", "1"}}, base64, QString("hati.pdf"), "mali_tawi"));
        QCOMPARE(documentFiles(storePath()).size(), inFile ? 1 : 0);
        if (inFile) {
            QVERIFY(QFileInfo(store().journalPath()).size() < 4096);
            QFile file(store().filesPath() + QLatin1Char('/') + documentFiles(storePath()).value(0));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), sent);
        }
        restartFrom(QFileInfo(storePath()).absolutePath());
        const Json entry = queueReadBack()[0];
        QCOMPARE(entry.size(), size_t(9));
        QVERIFY(!entry.contains("#file"));
        QCOMPARE(json::text(entry["file_base64"]), base64);

        runTask(durableQueue().syncPending());
        QCOMPARE(runTask(durableQueue().pendingCount()), sendable ? 0 : 1);
        const auto requests = servers->primary.requestsTo("add_mali_tawi.php");
        QCOMPARE(requests.size(), sendable ? 1 : 0);
        if (sendable) {
            const auto parts = requests[0].multipart();
            QCOMPARE(parts.size(), sent.isEmpty() ? 1 : 2);
            QCOMPARE(parts.value(1).data, sent);
            runTask(store().waitForDiskWork()); // files are removed on the store's disk thread
            QCOMPARE(documentFiles(storePath()), QStringList());
        }
    }

    // Entries that stay queued keep their documents when the queue is written back; a file no
    // entry names (a program killed after writing a document, before its line) is removed
    // then. A file name that is not one the store makes is never read.
    void documentsOfKeptEntriesOutliveTheWriteBack()
    {
        servers->primary.route("a.php", okReply());
        servers->primary.route("add_mali_tawi.php", FakeReply::json(Json{{"success", false}}));
        servers->secondary.route("*", okReply());
        const QByteArray doc("%PDF-1.4 kept");
        runTask(durableQueue().enqueueMultipartPost(endpoint("add_mali_tawi.php"), Json{{"n", "1"}}, QString::fromLatin1(doc.toBase64()), QString("hati.pdf"), "mali_tawi"));
        runTask(durableQueue().enqueueJsonPost(Json{{"n", 2}}, endpoint("a.php"), "registration"));
        const QStringList kept = documentFiles(storePath());
        QCOMPARE(kept.size(), 1);
        const QString orphan = store().filesPath() + QStringLiteral("/0123456789abcdef0123456789abcdef.bin");
        QFile(orphan).open(QIODevice::WriteOnly);
        const QString secret = dir->filePath(QStringLiteral("live/secret.bin"));
        QFile s(secret);
        QVERIFY(s.open(QIODevice::WriteOnly));
        s.write("abc");
        s.close();

        runTask(durableQueue().syncPending());
        QCOMPARE(runTask(durableQueue().pendingCount()), 1);
        runTask(store().waitForDiskWork());
        QCOMPARE(documentFiles(storePath()), kept);

        restartFrom(QFileInfo(storePath()).absolutePath());
        // An entry naming a file outside the store's folder stays queued, unsent.
        Json tampered = store().list(QString::fromLatin1(OfflineSyncService::kStoreKey)).items;
        Json outside = tampered[0];
        outside["#file"]["name"] = "../secret.bin";
        tampered.push_back(outside);
        store().setString(QString::fromLatin1(OfflineSyncService::kStoreKey), json::dump(tampered));
        servers->primary.clearRequests();
        servers->primary.route("add_mali_tawi.php", okReply());
        runTask(durableQueue().syncPending());
        const auto requests = servers->primary.requestsTo("add_mali_tawi.php");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].multipart().value(1).data, doc);
        QCOMPARE(runTask(durableQueue().pendingCount()), 1);
        runTask(store().waitForDiskWork());
        QVERIFY(QFile::exists(secret));
        QCOMPARE(documentFiles(storePath()), QStringList());
    }

    // The replay reads each queued document on a worker while the caller's event loop goes on
    // (the window's thread in the client), the entries still sent in their order. A document
    // that is gone or cut short when its turn comes keeps its entry queued, unsent, and the
    // replay goes on with the next.
    void documentsAreReadOffTheCallersThread_data()
    {
        QTest::addColumn<QString>("secondRead"); // what happens to the second document before it is read
        QTest::newRow("read as queued") << QString();
        QTest::newRow("gone") << QStringLiteral("remove");
        QTest::newRow("cut short") << QStringLiteral("truncate");
    }
    void documentsAreReadOffTheCallersThread()
    {
        QFETCH(QString, secondRead);
        servers->primary.route("add_mali_tawi.php", okReply());
        QList<QByteArray> docs;
        for (int n = 1; n <= 3; ++n) {
            docs << QByteArray(1024 * 1024, char('a' + n));
            runTask(durableQueue().enqueueMultipartPost(endpoint("add_mali_tawi.php"), Json{{"n", std::to_string(n)}},
                                                        QString::fromLatin1(docs.last().toBase64()), QString("hati.pdf"), "mali_tawi"));
        }
        QCOMPARE(documentFiles(storePath()).size(), 3);

        QThread* const caller = QThread::currentThread();
        std::mutex mutex;
        QStringList faults;
        std::atomic<int> reads{0};
        durableQueue().setDocumentReadHookForTesting([&](const QString& path) {
            const int read = ++reads;
            auto fault = [&](const QString& what) {
                std::lock_guard lock(mutex);
                faults << QStringLiteral("read %1: %2").arg(read).arg(what);
            };
            if (QThread::currentThread() == caller)
                return fault(QStringLiteral("on the caller's thread"));
            // The caller's event loop must turn while the read is under way (a caller blocked
            // on it would never take this call).
            auto turned = std::make_shared<QSemaphore>();
            QMetaObject::invokeMethod(QCoreApplication::instance(), [turned] { turned->release(); }, Qt::QueuedConnection);
            if (!turned->tryAcquire(1, 20000))
                fault(QStringLiteral("the caller's event loop did not turn"));
            if (read == 2 && secondRead == QLatin1String("remove"))
                QFile::remove(path);
            if (read == 2 && secondRead == QLatin1String("truncate"))
                QFile::resize(path, 1000);
        });
        auto noHook = qScopeGuard([] { durableQueue().setDocumentReadHookForTesting({}); });
        runTask(durableQueue().syncPending(), 60000);

        QCOMPARE(faults, QStringList());
        QCOMPARE(reads.load(), 3);
        const bool secondSent = secondRead.isEmpty();
        QList<QByteArray> expected{docs[0], docs[2]};
        if (secondSent)
            expected.insert(1, docs[1]);
        QList<QByteArray> sent;
        for (const auto& r : servers->primary.requestsTo("add_mali_tawi.php"))
            sent << r.multipart().value(1).data;
        QVERIFY(sent == expected);
        QCOMPARE(runTask(durableQueue().pendingCount()), secondSent ? 0 : 1);
        if (!secondSent)
            QCOMPARE(json::text(store().list(QString::fromLatin1(OfflineSyncService::kStoreKey)).items[0]["fields"]["n"]), QStringLiteral("2"));
    }

    // A replay leaves the removal of its side files and of the sent entries' documents to the
    // store's disk thread and ends without waiting for it. Until they are removed, none of
    // them is read as a queued entry: the queue reads as what is left, in this run and after a
    // new start; once the disk thread is free they are gone.
    void filesNotYetRemovedAreNotQueuedEntries()
    {
        servers->primary.route("add_mali_tawi.php", okReply());
        servers->primary.route("b.php", FakeReply::json(Json{{"success", false}}));
        servers->secondary.route("*", okReply());
        for (int n = 1; n <= 3; ++n)
            runTask(durableQueue().enqueueMultipartPost(endpoint("add_mali_tawi.php"), Json{{"n", std::to_string(n)}},
                                                        QString::fromLatin1(QByteArray(100000, char('a' + n)).toBase64()),
                                                        QString("hati.pdf"), "mali_tawi"));
        runTask(durableQueue().enqueueJsonPost(Json{{"n", 4}}, endpoint("b.php"), "registration"));
        QCOMPARE(documentFiles(storePath()).size(), 3);
        // Once the queue is written back, the disk thread is held (by another store's append)
        // before the removals that follow.
        QSemaphore gate;
        KeyValueStore other(dir->filePath(QStringLiteral("other/store.json")));
        std::optional<QCoro::Task<void>> held;
        // The list's epoch in the store file as it is on the disk.
        const auto storedEpoch = [this] {
            QFile f(storePath());
            return f.open(QIODevice::ReadOnly) ? json::wholeNumber(json::field(json::parse(f.readAll()), "#list_epoch")) : -1;
        };
        const auto epochBefore = storedEpoch();
        KeyValueStore::setDiskStepHookForTesting([&] {
            if (held || storedEpoch() == epochBefore)
                return;
            held.emplace(other.appendToListInBackground(QStringLiteral("x"), std::function<Json()>([&gate] {
                gate.acquire();
                return Json{{"x", 1}};
            })));
        });
        runTask(durableQueue().syncPending());
        KeyValueStore::setDiskStepHookForTesting({});
        QVERIFY(held);
        const auto freeTheDiskThread = qScopeGuard([&] {
            if (held) {
                gate.release();
                runTask(std::move(*held));
            }
        });
        // The files are still there; the queue is the refused entry alone.
        QCOMPARE(documentFiles(storePath()).size(), 3);
        QVERIFY(QFile::exists(store().sentLogPath()));
        QCOMPARE(runTask(durableQueue().pendingCount()), 1);
        QCOMPARE(queueReadBack().size(), size_t(1));
        copyFiles(storePath(), dir->filePath(QStringLiteral("restart")));
        gate.release();
        runTask(std::move(*held));
        held.reset();
        runTask(store().waitForDiskWork());
        QCOMPARE(documentFiles(storePath()), QStringList());
        QVERIFY(!QFile::exists(store().sentLogPath()));
        QVERIFY(!QFile::exists(store().journalPath()));
        // A new start from the files as they were before the removals.
        restartFrom(dir->filePath(QStringLiteral("restart")));
        QCOMPARE(runTask(durableQueue().pendingCount()), 1);
        const Json left = queueReadBack();
        QCOMPARE(left.size(), size_t(1));
        QCOMPARE(json::wholeNumber(json::field(left[0]["body"], "n")), 4);
    }

    // The moment each request reaches the server (a kill then): every entry accepted before
    // it is noted in the sent log already, so the next run sends that request's entry again at
    // most, and none before it. Documents and JSON entries alike.
    void acceptedEntriesAreNotedBeforeTheNextRequest_data()
    {
        QTest::addColumn<bool>("onlyDocuments");
        QTest::newRow("documents and JSON entries in turn") << false;
        // Entries without a copy to the secondary go one after another from the network thread.
        QTest::newRow("documents one after another") << true;
    }
    void acceptedEntriesAreNotedBeforeTheNextRequest()
    {
        QFETCH(bool, onlyDocuments);
        servers->primary.route("a.php", okReply());
        servers->primary.route("add_mali_tawi.php", okReply());
        servers->secondary.route("*", okReply());
        for (int n = 1; n <= 4; ++n) {
            if (n % 2 && !onlyDocuments)
                runTask(durableQueue().enqueueJsonPost(Json{{"n", n}}, endpoint("a.php"), "registration"));
            else
                runTask(durableQueue().enqueueMultipartPost(endpoint("add_mali_tawi.php"), Json{{"n", std::to_string(n)}},
                                                     QString::fromLatin1(QByteArray(300000, char('a' + n)).toBase64()), QString("hati.pdf"), "mali_tawi"));
        }
        auto number = [](const RecordedRequest& r) {
            return r.script == QLatin1String("a.php") ? int(json::wholeNumber(json::field(r.json(), "n")))
                                                      : r.multipart().value(0).data.toInt();
        };
        QStringList cuts;
        QList<int> inFlight;
        auto connection = connect(&servers->primary, &FakeServer::requestReceived, this, [&](const RecordedRequest& r) {
            const QString folder = dir->filePath(QStringLiteral("cut%1").arg(cuts.size()));
            copyFiles(storePath(), folder);
            cuts << folder;
            inFlight << number(r);
        });
        runTask(durableQueue().syncPending());
        disconnect(connection);
        QCOMPARE(inFlight, QList<int>({1, 2, 3, 4}));
        for (int i = 0; i < cuts.size(); ++i) {
            restartFrom(cuts[i]);
            servers->primary.clearRequests();
            runTask(durableQueue().syncPending());
            QList<int> sent;
            for (const auto& r : servers->primary.requests())
                sent << number(r);
            QCOMPARE(sent, QList<int>({1, 2, 3, 4}).mid(i));
            QCOMPARE(runTask(durableQueue().pendingCount()), 0);
        }
    }

    // In a run of documents sent one after another, an entry the primary refuses, answers with
    // an error, or leaves without a whole answer is judged as always: the refused and the failed
    // stay queued, the unanswered one is set aside, and the entries after it still go, each
    // once; at every request every entry accepted before it is in the sent log already.
    void aRunOfDocumentsJudgesEachAnswer_data()
    {
        QTest::addColumn<QString>("third");
        QTest::addColumn<int>("left");
        // Entry 3 leaves a line in the sent log before the next request: taken as sent, or set
        // aside (its marked copy queued anew, the entry itself noted as removed).
        QTest::addColumn<bool>("noted");
        QTest::newRow("refused") << "refused" << 1 << false;
        QTest::newRow("server error") << "500" << 1 << false;
        QTest::newRow("no whole answer") << "drop" << 1 << true;
        QTest::newRow("answer that cannot be read") << "unreadable" << 0 << true;
    }
    void aRunOfDocumentsJudgesEachAnswer()
    {
        QFETCH(QString, third);
        QFETCH(int, left);
        QFETCH(bool, noted);
        servers->secondary.route("*", okReply());
        servers->primary.route("add_mali_tawi.php", [&](const RecordedRequest& r) {
            if (r.multipart().value(0).data != "3")
                return FakeReply::json(Json{{"success", true}});
            if (third == QLatin1String("refused"))
                return FakeReply::json(Json{{"success", false}, {"message", "Tawi halipo"}});
            if (third == QLatin1String("500"))
                return FakeReply::text("Internal error", 500);
            if (third == QLatin1String("drop"))
                return FakeReply::drop();
            return FakeReply::text("<br />Warning: something<br />{\"success\":true}", 200);
        });
        const int entries = 6;
        for (int n = 1; n <= entries; ++n)
            runTask(durableQueue().enqueueMultipartPost(endpoint("add_mali_tawi.php"), Json{{"n", std::to_string(n)}},
                                                 QString::fromLatin1(QByteArray(4096, char('a' + n)).toBase64()), QString("hati.pdf"), "mali_tawi"));
        const QString log = store().sentLogPath();
        auto linesInLog = [&log] {
            QFile f(log);
            return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) - 1 : -1; // its header line aside
        };
        QList<int> linesAtEachRequest;
        auto connection = connect(&servers->primary, &FakeServer::requestReceived, this, [&](const RecordedRequest&) {
            linesAtEachRequest << linesInLog();
        });
        if (third == QLatin1String("drop"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("gave no whole answer")));
        if (third == QLatin1String("unreadable"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be read; taken as sent")));
        runTask(durableQueue().syncPending());
        disconnect(connection);
        QList<int> sent;
        for (const auto& r : servers->primary.requestsTo(QStringLiteral("add_mali_tawi.php")))
            sent << r.multipart().value(0).data.toInt();
        QCOMPARE(sent, QList<int>({1, 2, 3, 4, 5, 6}));
        const int t = noted ? 1 : 0;
        QCOMPARE(linesAtEachRequest, QList<int>({0, 1, 2, 2 + t, 3 + t, 4 + t}));
        QCOMPARE(runTask(durableQueue().pendingCount()), left);
        restartFrom(QFileInfo(storePath()).absolutePath());
        QCOMPARE(runTask(durableQueue().pendingCount()), left);
    }

    // A replay's new sent log reaches the disk with the first flush of its lines: the first
    // request goes out while that flush is still under way, and the replay ends with every mark
    // on the disk.
    void theFirstRequestDoesNotWaitForTheNewSentLogsFlush()
    {
        servers->primary.route("a.php", okReply());
        servers->secondary.route("*", okReply());
        for (int n = 1; n <= 3; ++n)
            runTask(durableQueue().enqueueJsonPost(Json{{"n", n}}, endpoint("a.php"), "registration"));
        const QString log = store().sentLogPath();
        QSemaphore requested;
        std::atomic<bool> held{false}, heldWhileRequested{false};
        durable::setFlushHookForTesting([&](const QString& path) {
            if (path != log || held.exchange(true))
                return;
            // The log's first flush waits for the first request (bounded: without it the
            // replay would hold here until the bound and the check below fails).
            heldWhileRequested = requested.tryAcquire(1, 10000);
        });
        const auto unhook = qScopeGuard([] { durable::setFlushHookForTesting({}); });
        auto connection = connect(&servers->primary, &FakeServer::requestReceived, this, [&] { requested.release(); });
        runTask(durableQueue().syncPending());
        disconnect(connection);
        QVERIFY(held.load());
        QVERIFY(heldWhileRequested.load());
        QCOMPARE(servers->primary.requests().size(), 3);
        QCOMPARE(store().removalsNotYetFlushed(), quint64(0));
        QCOMPARE(runTask(durableQueue().pendingCount()), 0);
    }

    // Two running clients on one store: each keeps what the other wrote.
    void twoClientsOnOneStore()
    {
        runTask(durableQueue().enqueueJsonPost(Json{{"n", 1}}, endpoint("a.php"), "registration"));
        KeyValueStore other(store().path());
        other.setString(QString::fromLatin1(OfflineAuthService::kEmailKey), QStringLiteral("juma@kelmo.example"));
        QCOMPARE(runTask(durableQueue().pendingCount()), 1);
        runTask(durableQueue().enqueueJsonPost(Json{{"n", 2}}, endpoint("a.php"), "registration"));
        QCOMPARE(other.getString(QString::fromLatin1(OfflineAuthService::kEmailKey)).value_or(""), QStringLiteral("juma@kelmo.example"));
        store().setString(QStringLiteral("announcements_note"), QStringLiteral("x"));
        QCOMPARE(other.list(QString::fromLatin1(OfflineSyncService::kStoreKey)).items.size(), size_t(2));
        QCOMPARE(store().getString(QString::fromLatin1(OfflineAuthService::kEmailKey)).value_or(""), QStringLiteral("juma@kelmo.example"));
        restartFrom(QFileInfo(storePath()).absolutePath());
        QCOMPARE(runTask(durableQueue().pendingCount()), 2);
    }

    // A replay looks at the store's files for another program's change once, not with each
    // entry (the window's thread stat-ed them some twenty times per entry); what another
    // program wrote meanwhile is still seen when the queue is written back, and kept: a
    // value it stored, an entry it queued (sent at the next replay, not lost).
    void anotherWritersChangeIsSeenWithoutALookPerEntry()
    {
        servers->primary.route("a.php", okReply());
        servers->secondary.route("*", okReply());
        const QString key = QString::fromLatin1(OfflineSyncService::kStoreKey);
        const int entries = 20;
        for (int n = 1; n <= entries; ++n)
            runTask(durableQueue().enqueueJsonPost(Json{{"n", n}}, endpoint("a.php"), "registration"));
        Json theirs = store().list(key).items[0];
        theirs["body"]["n"] = 99;
        std::atomic<int> looks{0};
        QThread* const window = QThread::currentThread();
        durable::setStampHookForTesting([&](const QString&) {
            if (QThread::currentThread() == window)
                ++looks;
        });
        const auto unhook = qScopeGuard([] { durable::setStampHookForTesting({}); });
        int looksWhileSending = -1;
        auto connection = connect(&servers->primary, &FakeServer::requestReceived, this, [&](const RecordedRequest&) {
            const qsizetype seen = servers->primary.requests().size();
            if (seen == 1) {
                {
                    KeyValueStore other(store().path());
                    other.setString(QStringLiteral("announcements_note"), QStringLiteral("imeandikwa na mwingine"));
                    other.appendToList(key, theirs);
                }
                looks = 0; // the other program's own looks do not count
            } else if (seen == entries) {
                looksWhileSending = looks.load();
            }
        });
        runTask(durableQueue().syncPending());
        disconnect(connection);
        QCOMPARE(numbersSent(servers->primary, "a.php").size(), entries);
        QVERIFY2(looksWhileSending >= 0 && looksWhileSending < 4,
                 qPrintable(QStringLiteral("%1 looks at the files for %2 entries").arg(looksWhileSending).arg(entries - 1)));
        QCOMPARE(store().getString(QStringLiteral("announcements_note")).value_or(""), QStringLiteral("imeandikwa na mwingine"));
        QCOMPARE(runTask(durableQueue().pendingCount()), 1);
        restartFrom(QFileInfo(storePath()).absolutePath());
        QCOMPARE(store().getString(QStringLiteral("announcements_note")).value_or(""), QStringLiteral("imeandikwa na mwingine"));
        servers->primary.clearRequests();
        runTask(durableQueue().syncPending());
        QCOMPARE(numbersSent(servers->primary, "a.php"), QList<int>({99}));
        QCOMPARE(runTask(durableQueue().pendingCount()), 0);
    }

    // On a disk that flushes at once, the marks of a replay are still flushed in groups (one
    // fsync per mark cost most of a small entry's time), and the bound of what a power cut can
    // make the next run send again is kept: when each request reaches the server, at most
    // kMaxUnflushedRemovals accepted entries are not yet on the disk; every one is at the end.
    void marksFlushedInGroupsKeepTheBound_data()
    {
        QTest::addColumn<int>("entries");
        QTest::newRow("fewer than a group") << 5;
        QTest::newRow("many groups") << 150;
    }
    void marksFlushedInGroupsKeepTheBound()
    {
        QFETCH(int, entries);
        servers->primary.route("a.php", okReply());
        servers->secondary.route("*", okReply());
        for (int n = 1; n <= entries; ++n)
            runTask(durableQueue().enqueueJsonPost(Json{{"n", n}}, endpoint("a.php"), "registration"));
        std::atomic<int> flushes{0};
        const QString log = store().sentLogPath();
        durable::setFlushHookForTesting([&](const QString& path) {
            if (path == log)
                ++flushes;
        });
        const auto unhook = qScopeGuard([] { durable::setFlushHookForTesting({}); });
        quint64 mostNotFlushed = 0;
        auto connection = connect(&servers->primary, &FakeServer::requestReceived, this, [&](const RecordedRequest&) {
            mostNotFlushed = std::max(mostNotFlushed, store().removalsNotYetFlushed());
        });
        runTask(durableQueue().syncPending());
        disconnect(connection);
        QCOMPARE(numbersSent(servers->primary, "a.php").size(), entries);
        QCOMPARE(store().removalsNotYetFlushed(), quint64(0));
        QVERIFY2(mostNotFlushed <= OfflineSyncService::kMaxUnflushedRemovals, qPrintable(QString::number(mostNotFlushed)));
        // The log's own first flush, then a flush for each group of marks at most.
        QVERIFY2(flushes.load() >= 1 && flushes.load() <= 2 + entries / 4,
                 qPrintable(QStringLiteral("%1 flushes for %2 marks").arg(flushes.load()).arg(entries)));
        QCOMPARE(runTask(durableQueue().pendingCount()), 0);
        restartFrom(QFileInfo(storePath()).absolutePath());
        QCOMPARE(runTask(durableQueue().pendingCount()), 0);
    }

    // One running client per user: a second lock on the same folder is refused while the first
    // is held, and granted once it is released.
    void oneRunningClientPerUser()
    {
        const QString folder = dir->filePath("data");
        QVERIFY(AppStartup::lockFolder(folder));
        QVERIFY(!AppStartup::lockFolder(folder));
        AppStartup::releaseLockForTesting();
        QVERIFY(AppStartup::lockFolder(folder));
        AppStartup::releaseLockForTesting();
    }

    // A second start while a client runs is told so and ends; a data folder where the lock file
    // cannot be made (here a file stands where the folder should be) is no other client: the
    // client starts, with one line in the log and no message.
    void aSecondStartIsToldApartFromAFolderThatCannotBeWritten()
    {
        auto shownBox = [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == QLatin1String("alreadyRunningMessage"))
                    return box;
            return static_cast<QMessageBox*>(nullptr);
        };
        QVERIFY(AppStartup::lockFolder(QFileInfo(storePath()).absolutePath())); // the client already running
        QTest::ignoreMessage(QtWarningMsg, "Another Kelmo client is running for this user; ending");
        QVERIFY(!AppStartup::claimSingleInstance());
        QMessageBox* box = shownBox();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Kelmo tayari inaendeshwa kwa mtumiaji huyu. Tumia dirisha lililo wazi."));
        delete box; // not answered: that would end the program
        AppStartup::releaseLockForTesting();

        QFile plain(dir->filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        KeyValueStore::setStorePathForTesting(dir->filePath(QStringLiteral("plain/store.json")));
        const QRegularExpression logged(QStringLiteral("one-client lock .* cannot be taken .*; starting without it"));
        QTest::ignoreMessage(QtWarningMsg, logged);
        QTest::failOnWarning(logged); // once only
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Another Kelmo client")));
        QVERIFY(AppStartup::claimSingleInstance());
        QVERIFY(!shownBox());
        AppStartup::releaseLockForTesting();
    }

    // Queueing costs the entry, not the queue: the 31st entry of 64 KiB writes about one entry.
    void enqueueCostDoesNotGrowWithTheQueue()
    {
        const QString base64 = QString::fromLatin1(QByteArray(48 * 1024, 'x').toBase64());
        for (int i = 0; i < 30; ++i)
            runTask(durableQueue().enqueueMultipartPost(endpoint("add_mali_tawi.php"), Json{{"i", i}}, base64, QString("hati.pdf"), "mali_tawi"));
        store().resetBytesWritten();
        runTask(durableQueue().enqueueMultipartPost(endpoint("add_mali_tawi.php"), Json{{"i", 30}}, base64, QString("hati.pdf"), "mali_tawi"));
        QVERIFY2(store().bytesWritten() < 2 * base64.size(), qPrintable(QString::number(store().bytesWritten())));
        QCOMPARE(runTask(durableQueue().pendingCount()), 31);
        // Read back, the queue has its layout: one list in "pending_submissions".
        const Json stored = json::parse(store().getString(QString::fromLatin1(OfflineSyncService::kStoreKey)).value_or(""));
        QCOMPARE(stored.size(), size_t(31));
        QCOMPARE(json::text(stored[30]["file_base64"]), base64);
    }

    // A damaged store file is moved aside, never written over; the queue starts empty and the
    // next enqueue goes to a new store.
    // A store that cannot be written: the replay would be unable to note what the primary
    // accepts, so it sends nothing, at each replay and each start, and the queue stays as it
    // is; the program says so once. Once the store takes writes again, each entry goes once.
    // (Root ignores a folder's mode bits: a folder standing where the sent log goes refuses it
    // as a read-only folder would, and /dev/full in its place is a disk with no room left.)
    void storeThatCannotBeWrittenSendsNothing_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("read-only") << "folder";
        QTest::newRow("full") << "/dev/full";
    }
    void storeThatCannotBeWrittenSendsNothing()
    {
        QFETCH(QString, obstacle);
        servers->primary.route("register_member.php", okReply());
        servers->primary.route("add_mali_tawi.php", okReply());
        servers->secondary.route("*", okReply());
        runTask(durableQueue().enqueueJsonPost(Json{{"n", 1}}, endpoint("register_member.php"), "registration"));
        runTask(durableQueue().enqueueMultipartPost(endpoint("add_mali_tawi.php"), Json{{"n", "2"}}, QString("AAEC"),
                                                    QString("hati.pdf"), "mali_tawi"));
        const Json queued = queueReadBack();
        const QString sentLog = store().sentLogPath();
        auto block = [&] {
            QFile::remove(sentLog);
            QVERIFY(obstacle == QLatin1String("folder") ? QDir().mkpath(sentLog) : QFile::link(obstacle, sentLog));
        };
        auto unblock = [&] { QVERIFY(QFile::remove(sentLog) || QDir(sentLog).removeRecursively()); };
        block();

        QSignalSpy told(&durableQueue(), &OfflineSyncService::storeNotWritable);
        int notices = 0;
        const QString folder = QFileInfo(storePath()).absolutePath();
        for (int replay = 0; replay < 4; ++replay) {
            if (replay == 2)
                restartFrom(folder); // the next start: told again there, once
            QVERIFY_THROWS_EXCEPTION(PlatformError, runTask(durableQueue().syncPending()));
            notices += durableQueue().takeStoreNotWritableNotice();
            QCOMPARE(servers->primary.requests().size(), 0);
            QCOMPARE(queueReadBack(), queued);
        }
        QCOMPARE(notices, 2);
        QCOMPARE(told.size(), 2);

        unblock();
        runTask(durableQueue().syncPending());
        QCOMPARE(servers->primary.countTo("register_member.php"), 1);
        QCOMPARE(servers->primary.countTo("add_mali_tawi.php"), 1);
        QVERIFY(servers->secondary.waitForRequestsTo("register_member.php", 1));
        QCOMPARE(runTask(durableQueue().pendingCount()), 0);
        QVERIFY(!durableQueue().takeStoreNotWritableNotice());

        // It fails again later: told again.
        runTask(durableQueue().enqueueJsonPost(Json{{"n", 3}}, endpoint("register_member.php"), "registration"));
        block();
        QVERIFY_THROWS_EXCEPTION(PlatformError, runTask(durableQueue().syncPending()));
        QVERIFY(durableQueue().takeStoreNotWritableNotice());
        QCOMPARE(told.size(), 3);
        QCOMPARE(servers->primary.countTo("register_member.php"), 1);
        unblock();
    }

    void damagedStoreIsKeptAside()
    {
        runTask(durableQueue().enqueueJsonPost(Json{{"n", 1}}, endpoint("register_member.php"), "registration"));
        store().foldList(QString::fromLatin1(OfflineSyncService::kStoreKey));
        QFile file(storePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        bytes.chop(1); // the closing brace
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();

        restartFrom(QFileInfo(storePath()).absolutePath());
        QCOMPARE(runTask(durableQueue().pendingCount()), 0);
        runTask(durableQueue().enqueueJsonPost(Json{{"n", 2}}, endpoint("register_member.php"), "registration"));
        const QStringList aside = QDir(QFileInfo(storePath()).absolutePath()).entryList({"store.json.damaged-*"});
        QCOMPARE(aside.size(), 1);
        QFile kept(QFileInfo(storePath()).absolutePath() + QLatin1Char('/') + aside[0]);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), bytes);
        QCOMPARE(runTask(durableQueue().pendingCount()), 1);
    }

    // A queue value of the wrong type (a number, an object or a list kept as such, or text that
    // is JSON but no list) is a damaged store: the store's bytes are kept aside as an
    // unreadable store's are, the user is told once, and a new queue starts at once, holding
    // what was queued on top of the damaged value. Nothing is written over the copy.
    void queueValueThatIsNotAListIsKeptAside_data()
    {
        QTest::addColumn<QString>("value"); // the stored value, as JSON
        // (Plain strings: the meta-object compiler misreads some raw strings.)
        QTest::newRow("a number") << "12";
        QTest::newRow("an object") << "{\"kind\":\"json\",\"endpoint\":\"x\",\"body\":{\"n\":0}}";
        QTest::newRow("a list kept as such") << "[\"a\"]";
        QTest::newRow("text of an object") << "\"{\\\"kind\\\":\\\"json\\\",\\\"body\\\":{\\\"n\\\":0}}\"";
        QTest::newRow("text of a number") << "\"12\"";
        QTest::newRow("text that does not decode") << "\"[{\\\"kind\\\":\"";
        QTest::newRow("text cut short") << "\"[\"";
    }
    void queueValueThatIsNotAListIsKeptAside()
    {
        QFETCH(QString, value);
        servers->primary.route("register_member.php", okReply());
        servers->secondary.route("*", okReply());
        runTask(durableQueue().enqueueJsonPost(Json{{"n", 1}}, endpoint("register_member.php"), "registration"));
        // The value is then damaged by hand (the entry above stays a line of the journal).
        Json doc = Json::object();
        QFile file(storePath());
        if (file.open(QIODevice::ReadOnly))
            doc = json::parse(QString::fromUtf8(file.readAll()));
        file.close();
        doc[OfflineSyncService::kStoreKey] = json::parse(value);
        doc["offline_login_email"] = "asha@kelmo.example";
        const QByteArray damaged = json::dumpUtf8(doc);
        writeFileDated(storePath(), damaged, QDateTime::currentDateTime().addSecs(5));

        // Queueing works at once, behind what was queued before.
        runTask(durableQueue().enqueueJsonPost(Json{{"n", 2}}, endpoint("register_member.php"), "registration"));
        QCOMPARE(runTask(durableQueue().pendingCount()), 2);
        const QDir folder = QFileInfo(storePath()).absoluteDir();
        const QStringList aside = folder.entryList({"store.json.damaged-*"});
        QCOMPARE(aside.size(), 1);
        const auto notice = durableQueue().takeSetAsideNotice();
        QVERIFY(notice);
        QVERIFY(!durableQueue().takeSetAsideNotice()); // told once
        QCOMPARE(QFileInfo(*notice).fileName(), aside[0]);
        QCOMPARE(QFile::permissions(*notice) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        // The rest of the store is as it was.
        QCOMPARE(store().getString("offline_login_email").value_or(""), QStringLiteral("asha@kelmo.example"));

        runTask(durableQueue().syncPending());
        QCOMPARE(numbersSent(servers->primary, "register_member.php"), QList<int>({1, 2}));
        QCOMPARE(runTask(durableQueue().pendingCount()), 0);
        QFile kept(*notice);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damaged);
        QCOMPARE(folder.entryList({"store.json.damaged-*"}).size(), 1);
        QVERIFY(!durableQueue().takeSetAsideNotice());
    }

    // A large upload over a slow line takes longer than the time-out, but is never silent for
    // that long: it goes through. A server that takes the upload and never answers still times
    // out, and the entry stays.
    void slowUploadIsBoundedBySilenceNotLength_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("answers after the upload") << true;
        QTest::newRow("never answers") << false;
    }
    void slowUploadIsBoundedBySilenceNotLength()
    {
        QFETCH(bool, answer);
        SlowLineServer slow;
        slow.answer = answer;
        // The line's rate is set from the time-out: the upload takes about twice the time-out
        // whatever the machine's speed, while no pause between two reads comes near it.
        const auto timeout = 2000ms;
        QByteArray document(12 * 1024 * 1024, 'd');
        slow.bytesPerSecond = document.size() * 1000 / (2 * timeout.count());
        durableQueue().setReplayTimeout(timeout);
        runTask(durableQueue().enqueueMultipartPost(slow.url("add_mali_tawi.php"), Json{{"jina_tawi", "MBEYA"}},
                                             QString::fromLatin1(document.toBase64()), QString("hati.pdf"), "mali_tawi"));
        QElapsedTimer timer;
        timer.start();
        runTask(durableQueue().syncPending(), 30000);
        QCOMPARE(slow.answered, answer ? 1 : 0);
        QCOMPARE(runTask(durableQueue().pendingCount()), answer ? 0 : 1);
        QVERIFY2(timer.elapsed() > timeout.count(), "the upload was not slow enough to show the bound");
    }

    // Queueing an entry of many MiB leaves the event loop running while it is written; it
    // counts as queued (and is whole on disk) only when the enqueue ends.
    void largeEnqueueLetsTheWindowRun()
    {
        const QString base64 = QString::fromLatin1(QByteArray(24 * 1024 * 1024, 'd').toBase64());
        bool done = false;
        [](QCoro::Task<void> enqueue, bool* d) -> QCoro::Task<void> {
            co_await std::move(enqueue);
            *d = true;
        }(durableQueue().enqueueMultipartPost(endpoint("add_mali_tawi.php"), Json{{"jina_tawi", "MBEYA"}}, base64, QString("hati.pdf"), "mali_tawi"), &done);
        QVERIFY2(!done, "the entry was written before the enqueue let the event loop run");
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(0);
        QVERIFY(waitUntil([&] { return done; }, 30000));
        QVERIFY2(ticks > 0, "the event loop did not run during the enqueue");
        QCOMPARE(runTask(durableQueue().pendingCount()), 1);
        // On disk, flushed and whole, when the caller is told.
        restartFrom(QFileInfo(storePath()).absolutePath());
        QCOMPARE(runTask(durableQueue().pendingCount()), 1);
        QCOMPARE(json::text(queueReadBack()[0]["file_base64"]), base64);
    }

    // Files copied while a large entry is being written (a kill then): the entries queued
    // before it are all there, the new one is either whole or absent, and the next run queues
    // and sends as usual.
    void killWhileALargeEntryIsWritten()
    {
        servers->primary.route("a.php", okReply());
        servers->primary.route("add_mali_tawi.php", okReply());
        servers->secondary.route("*", okReply());
        runTask(durableQueue().enqueueJsonPost(Json{{"n", 1}}, endpoint("a.php"), "registration"));
        const QString base64 = QString::fromLatin1(QByteArray(24 * 1024 * 1024, 'd').toBase64());
        bool done = false;
        [](QCoro::Task<void> enqueue, bool* d) -> QCoro::Task<void> {
            co_await std::move(enqueue);
            *d = true;
        }(durableQueue().enqueueMultipartPost(endpoint("add_mali_tawi.php"), Json{{"n", "2"}}, base64, QString("hati.pdf"), "mali_tawi"), &done);
        QStringList cuts;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] {
            if (done || cuts.size() >= 6)
                return;
            const QString folder = dir->filePath(QStringLiteral("cut%1").arg(cuts.size()));
            copyFiles(storePath(), folder);
            cuts << folder;
        });
        tick.start(5);
        QVERIFY(waitUntil([&] { return done; }, 30000));
        tick.stop();
        QVERIFY(!cuts.isEmpty());
        for (const QString& cut : cuts) {
            restartFrom(cut);
            const int pending = runTask(durableQueue().pendingCount());
            QVERIFY2(pending == 1 || pending == 2, qPrintable(cut));
            if (pending == 2)
                QCOMPARE(json::text(queueReadBack()[1]["file_base64"]), base64);
            runTask(durableQueue().enqueueJsonPost(Json{{"n", 3}}, endpoint("a.php"), "registration"));
            servers->primary.clearRequests();
            runTask(durableQueue().syncPending(), 30000);
            QCOMPARE(numbersSent(servers->primary, "a.php"), QList<int>({1, 3}));
            QCOMPARE(servers->primary.countTo("add_mali_tawi.php"), pending - 1);
            QCOMPARE(runTask(durableQueue().pendingCount()), 0);
        }
    }

    // Enqueues asked for back to back, and a replay that ends while one of them is still being
    // written: every entry is kept once, in the order asked, and the one sent is gone.
    void enqueuesOverlapEachOtherAndTheReplay()
    {
        servers->primary.route("a.php", okReply());
        servers->primary.route("b.php", FakeReply::json(Json{{"success", false}}));
        servers->primary.route("add_mali_tawi.php", FakeReply::json(Json{{"success", false}}));
        servers->secondary.route("*", okReply());
        runTask(durableQueue().enqueueJsonPost(Json{{"n", 1}}, endpoint("a.php"), "registration"));
        const QString base64 = QString::fromLatin1(QByteArray(16 * 1024 * 1024, 'd').toBase64());
        int done = 0;
        auto counted = [](QCoro::Task<void> enqueue, int* d) -> QCoro::Task<void> {
            co_await std::move(enqueue);
            ++*d;
        };
        counted(durableQueue().enqueueMultipartPost(endpoint("add_mali_tawi.php"), Json{{"n", "2"}}, base64, QString("hati.pdf"), "mali_tawi"), &done);
        counted(durableQueue().enqueueJsonPost(Json{{"n", 3}}, endpoint("b.php"), "registration"), &done);
        runTask(durableQueue().syncPending(), 30000);
        QVERIFY(waitUntil([&] { return done == 2; }, 30000));
        QCOMPARE(numbersSent(servers->primary, "a.php"), QList<int>({1}));
        auto order = [] {
            QList<int> numbers;
            for (const Json& entry : store().list(QString::fromLatin1(OfflineSyncService::kStoreKey)).items)
                numbers << int(json::wholeNumber(json::field(entry.contains("body") ? entry["body"] : entry["fields"], "n")));
            return numbers;
        };
        QCOMPARE(order(), QList<int>({2, 3}));
        restartFrom(QFileInfo(storePath()).absolutePath());
        QCOMPARE(order(), QList<int>({2, 3}));
    }

    // A sent log of the earlier format (one object, rewritten after each accepted entry) found
    // at the first start of this version: left by a replay that was cut off, its entries are not
    // sent again; left after the queue was written back (the store newer than the log), it
    // removes nothing more. Either way the next starts agree.
    // A store of an earlier version keeps the documents of its queue inline (Base64 in the list's
    // text, inside the store's JSON). Read by this version, each document moves into a file of
    // its own, flushed before the store naming it is written: the queue reads back the same, the
    // store's other values stay, a sent log of the earlier format still applies, and a kill at
    // any step of the move loses nothing and sends nothing twice.
    void documentsInlineInAnEarlierStoreMoveIntoFiles()
    {
        servers->primary.route("add_mali_tawi.php", okReply());
        const QString folder = dir->filePath("earlier");
        QDir().mkpath(folder);
        QList<QByteArray> sentBytes;
        Json list = Json::array();
        for (int n = 0; n < 4; ++n) {
            QByteArray doc(2 * 1024 * 1024, char('a' + n));
            doc[n] = '\n';
            sentBytes << (n < 3 ? doc : QByteArray("AB"));
            list.push_back(Json{{"kind", "multipart"}, {"endpoint", endpoint("add_mali_tawi.php").toStdString()}, {"method", "POST"},
                                {"fields", {{"n", std::to_string(n)}, {"jina", "MBEYA \"MJINI\" \\ é 𝄞"}}}, {"file_field_name", "document"},
                                {"file_name", "hati.pdf"}, {"file_base64", n < 3 ? doc.toBase64().toStdString() : std::string("QUI")},
                                {"type", "mali_tawi"}, {"created_at", "2026-12-01T10:00:00.000"}});
        }
        // A replay of the earlier version cut off after the primary accepted entry 0.
        const QDateTime earlier = QDateTime::currentDateTime().addSecs(-60);
        writeFileDated(folder + "/store.json", json::dumpUtf8(Json{{"email", "neema@kelmo.example"}, {"pending_submissions", json::dump(list).toStdString()}}),
              earlier);
        writeFileDated(folder + "/store.json.sent", R"({"queue_length": 4, "sent": [0]})", earlier.addSecs(30));
        Json expected = list;
        expected.erase(expected.begin());

        int steps = 0;
        KeyValueStore::setDiskStepHookForTesting([&] { copyFiles(folder + "/store.json", dir->filePath(QStringLiteral("cut%1").arg(steps++))); });
        restartFrom(folder);
        QCOMPARE(runTask(durableQueue().pendingCount()), 3);
        KeyValueStore::setDiskStepHookForTesting({});
        QCOMPARE(steps, 5); // three documents, the sent log taken over, the store
        QVERIFY2(QFileInfo(folder + "/store.json").size() < 16 * 1024, qPrintable(QString::number(QFileInfo(folder + "/store.json").size())));
        QCOMPARE(documentFiles(folder + "/store.json").size(), 3);
        QVERIFY(queueReadBack() == expected);
        QCOMPARE(store().getString("email").value_or(""), QStringLiteral("neema@kelmo.example"));

        // The next run from the files as they are, and from the files as a kill at each step
        // left them: entries 1 to 3 each sent once, whole; entry 0 never.
        for (int cut = -1; cut < steps; ++cut) {
            const QString from = cut < 0 ? folder : dir->filePath(QStringLiteral("cut%1").arg(cut));
            QFile sent(from + "/store.json.sent");
            if (sent.open(QIODevice::ReadWrite) && sent.peek(1) == "{" && !sent.peek(8).startsWith("{\"key\"")) {
                // Still the earlier format: its age against the store's is what the copy lost.
                QVERIFY(sent.setFileTime(QFileInfo(from + "/store.json").lastModified().addSecs(30), QFileDevice::FileModificationTime));
            }
            sent.close();
            restartFrom(from);
            servers->primary.clearRequests();
            QCOMPARE(runTask(durableQueue().pendingCount()), 3);
            runTask(durableQueue().syncPending());
            const auto received = servers->primary.requestsTo("add_mali_tawi.php");
            QCOMPARE(received.size(), 3);
            for (int i = 0; i < 3; ++i) {
                const auto parts = received[i].multipart();
                QCOMPARE(parts.size(), 3);
                QCOMPARE(parts[0].data, QByteArray::number(i + 1));
                QCOMPARE(parts[1].data, QStringLiteral("MBEYA \"MJINI\" \\ é 𝄞").toUtf8());
                QVERIFY2(parts[2].data == sentBytes[i + 1], qPrintable(QStringLiteral("cut %1, entry %2").arg(cut).arg(i + 1)));
            }
            QCOMPARE(runTask(durableQueue().pendingCount()), 0);
        }
    }

    void sentLogOfTheEarlierFormat_data()
    {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<bool>("storeNewer");
        QTest::addColumn<QList<int>>("sent");
        QTest::newRow("replay cut off") << QByteArray(R"({"queue_length":3,"sent":[0,1]})") << false << QList<int>({2, 3});
        QTest::newRow("written back, log not deleted") << QByteArray(R"({"queue_length":3,"sent":[0,1]})") << true << QList<int>({0, 1, 2, 3});
        QTest::newRow("log of a longer queue") << QByteArray(R"({"queue_length":9,"sent":[0,1]})") << false << QList<int>({0, 1, 2, 3});
        QTest::newRow("positions past its queue") << QByteArray(R"({"queue_length":2,"sent":[1,2,7,-1,"0"]})") << false << QList<int>({0, 2, 3});
    }
    void sentLogOfTheEarlierFormat()
    {
        QFETCH(QByteArray, log);
        QFETCH(bool, storeNewer);
        QFETCH(QList<int>, sent);
        servers->primary.route("a.php", okReply());
        servers->secondary.route("*", okReply());
        const QString folder = dir->filePath("upgraded");
        QDir().mkpath(folder);
        Json list = Json::array();
        for (int n : {0, 1, 2, 3})
            list.push_back(Json{{"kind", "json"}, {"endpoint", endpoint("a.php").toStdString()}, {"method", "POST"},
                                {"headers", {{"Content-Type", "application/json"}}}, {"body", {{"n", n}}},
                                {"type", "registration"}, {"created_at", "2026-12-01T10:00:00.000"}});
        const QDateTime earlier = QDateTime::currentDateTime().addSecs(-60);
        const QDateTime later = earlier.addSecs(30);
        writeFileDated(folder + "/store.json", json::dumpUtf8(Json{{"pending_submissions", json::dump(list).toStdString()}}), storeNewer ? later : earlier);
        writeFileDated(folder + "/store.json.sent", log, storeNewer ? earlier : later);

        restartFrom(folder);
        QCOMPARE(runTask(durableQueue().pendingCount()), int(sent.size()));
        restartFrom(folder);
        QCOMPARE(runTask(durableQueue().pendingCount()), int(sent.size()));
        runTask(durableQueue().syncPending());
        QCOMPARE(numbersSent(servers->primary, "a.php"), sent);
        restartFrom(folder);
        servers->primary.clearRequests();
        runTask(durableQueue().syncPending());
        QCOMPARE(servers->primary.countTo("a.php"), 0);
        QCOMPARE(runTask(durableQueue().pendingCount()), 0);
    }
};
KELMO_TEST(QueueDurabilityTest)

#include "tst_queue_durability.moc"
