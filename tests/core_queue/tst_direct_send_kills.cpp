// A program killed (SIGKILL) at random moments of a direct asset submission with a 6 MiB
// document, from the moment its entry is in the store's files: every time, the submission
// reached the primary server whole or is in the queue with its whole document.
#include "core/offline_sync_service.h"
#include "platform/key_value_store.h"
#include "support/build_tree.h"
#include "support/fake_server.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

using testing_support::waitUntil;

// Both tests run the helper program as a child process, kill it, and then judge by two witnesses
// that outlive it: the requests the fake primary server recorded and the store file on disk. An
// entry missing from both is lost. An entry found in both is allowed, since a kill can fall
// between its arrival and its removal from the queue.
class DirectSendKillTest : public QObject {
    Q_OBJECT
private slots:
    void killedAtRandomMoments()
    {
        constexpr qint64 kDocument = 6LL * 1024 * 1024;
        const QString script = QStringLiteral("add_mali_kanda.php");
        // The fixed seed repeats the same draws in every run. The delays still differ a little, as
        // they are scaled by the measured length of the send.
        QRandomGenerator random(20240506);
        int sent = 0, queued = 0, both = 0;
        // Kill moments from 0 to a little past the whole send (measured by a first child left
        // to send: from its entry queued to the reply), so that they fall before, during and
        // after the upload and after the entry has left the queue again.
        qint64 whole = 0;
        // Round -1 only measures and its child is killed after the send; rounds 0 to 19 are the
        // real kills. Each round has its own folder, store and server, so nothing carries over but
        // the measured time and the counters.
        for (int round = -1; round < 20; ++round) {
            QTemporaryDir dir;
            QVERIFY(dir.isValid());
            const QString store = dir.filePath(QStringLiteral("store.json"));
            const QString document = dir.filePath(QStringLiteral("hati.pdf"));
            {
                QFile f(document);
                QVERIFY(f.open(QIODevice::WriteOnly));
                QVERIFY(f.write(QByteArray(kDocument, char('a' + round))) == kDocument);
            }
            FakeServer primary;
            QVERIFY(primary.listen());
            primary.route(script, FakeReply::json({{"success", true}}).after(150));

            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(build_tree::helperProgram(QStringLiteral("kelmo_submit_helper")), {store, primary.url(), document});
            QVERIFY(child.waitForStarted(5000));
            QByteArray said;
            // Output may arrive in pieces, so it is gathered before the search for the line. The
            // wait also ends if the child stops early, which the next check then reports with
            // whatever the child said.
            QVERIFY2(waitUntil([&] {
                         said += child.readAllStandardOutput();
                         return said.contains("queued\n") || child.state() != QProcess::Running;
                     }, 20000),
                     said.constData());
            QVERIFY2(child.state() == QProcess::Running, said.constData());
            if (round < 0) {
                QElapsedTimer sending;
                sending.start();
                QVERIFY(waitUntil([&] { return primary.countTo(script) == 1; }, 20000));
                // Time until the server has the request, plus the 150 ms for which the reply is
                // held back.
                whole = sending.elapsed() + 150;
                child.kill();
                QVERIFY(child.waitForFinished(10000));
                continue;
            }
            // For a whole send of 400 ms the bound is 600 + 200 = 800, so the delay is 0 to 799
            // ms: about half of the draws fall after the reply.
            const int delay = int(random.bounded(int(whole * 3 / 2) + 200));
            QTimer::singleShot(delay, &child, [&child] { child.kill(); });
            QVERIFY(waitUntil([&] { return child.state() == QProcess::NotRunning; }, 15000));
            // Shows that the kill ended the child. A helper that exited by itself after sending
            // would fail here, so it has to stay alive beyond the longest delay.
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);

            bool reached = false;
            // Only a request whose last part has the full 6 MiB counts as having reached the
            // server; an upload cut short does not.
            for (const RecordedRequest& r : primary.requestsTo(script))
                reached = reached || (!r.multipart().isEmpty() && qint64(r.multipart().last().data.size()) == kDocument);
            // A second store object reads the file the dead child left behind, so only what was
            // really on disk counts.
            KeyValueStore reader(store);
            const auto& list = reader.list(QStringLiteral("pending_submissions"));
            QVERIFY(list.items.size() <= 1);
            bool inQueue = false;
            if (list.items.size() == 1) {
                // The size noted in the entry and the size of the file itself must both be right,
                // which catches an entry that points to a document only partly written.
                const auto file = reader.itemFile(list.items[0]);
                QVERIFY2(file && file->size == kDocument && QFile(file->path).size() == kDocument,
                         qPrintable(QStringLiteral("round %1: the queued document is not whole").arg(round)));
                QCOMPARE(json::text(list.items[0]["endpoint"]), primary.url(script));
                inQueue = true;
            }
            QVERIFY2(reached || inQueue, qPrintable(QStringLiteral("round %1 (kill after %2 ms): lost").arg(round).arg(delay)));
            // The flags add as 0 or 1 and the three cases exclude each other, so after 20 good
            // rounds the counters add up to 20.
            sent += reached && !inQueue;
            queued += inQueue && !reached;
            both += reached && inQueue;
        }
        qInfo("whole send %lld ms; sent only: %d, queued only: %d, sent and still queued: %d", whole, sent, queued, both);
    }

    // A replay killed (SIGKILL) at random moments, one after another, then left to end: every
    // entry reaches the primary, and each kill has it receive at most one entry twice (the one
    // in flight), the sent marks being flushed together meanwhile.
    void replayKilledAtRandomMoments_data()
    {
        QTest::addColumn<bool>("documents");
        QTest::newRow("registrations") << false;
        // Sent one after another from the network thread, each line written there.
        QTest::newRow("documents") << true;
    }
    void replayKilledAtRandomMoments()
    {
        QFETCH(bool, documents);
        const QString script = documents ? QStringLiteral("add_mali_tawi.php") : QStringLiteral("a.php");
        constexpr int kEntries = 40;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString storePath = dir.filePath(QStringLiteral("store.json"));
        FakeServer primary;
        FakeServer secondary;
        QVERIFY(primary.listen() && secondary.listen());
        primary.route(script, FakeReply::json({{"success", true}}));
        secondary.route(QStringLiteral("*"), FakeReply::json({{"success", true}}));
        {
            const QString before = KeyValueStore::instance().path();
            // Puts the former store path back when this block ends, even if it is left early. From
            // then on only the child works on the test's store.
            const auto restore = qScopeGuard([before] { KeyValueStore::setStorePathForTesting(before); });
            KeyValueStore::setStorePathForTesting(storePath);
            // Each entry carries its own number from 1 to 40, by which its arrival is recognised
            // later.
            for (int n = 1; n <= kEntries; ++n) {
                if (documents)
                    testing_support::runTask(OfflineSyncService::instance().enqueueMultipartPost(
                        primary.url(script), Json{{"n", std::to_string(n)}}, QString::fromLatin1(QByteArray(4096, char('a' + n % 26)).toBase64()),
                        QStringLiteral("hati.pdf"), "mali_tawi"));
                else
                    testing_support::runTask(OfflineSyncService::instance().enqueueJsonPost(Json{{"n", n}}, primary.url(script), "registration"));
            }
        }
        QRandomGenerator random(20261217);
        // Lists the numbers in order of arrival, repeats included. A document's number is read
        // from the first part of its request; an unreadable one becomes 0, which matches no entry.
        const auto arrived = [&] {
            QList<int> numbers;
            for (const RecordedRequest& r : primary.requestsTo(script))
                numbers << (documents ? r.multipart().value(0).data.toInt() : int(json::wholeNumber(json::field(r.json(), "n"))));
            return numbers;
        };
        int kills = 0;
        // Rounds 0 to 5 are killed and round 6 runs to its end. The store and both servers stay
        // the same throughout, so each child takes up the queue where the last one left it.
        for (int round = 0;; ++round) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(build_tree::helperProgram(QStringLiteral("kelmo_submit_helper")), {QStringLiteral("--replay"), storePath, primary.url(), secondary.url(QStringLiteral("kdt/new/api/"))});
            QVERIFY(child.waitForStarted(5000));
            const bool last = round == 6;
            if (!last) {
                // Killed a few requests into this run, at a random moment after the request came.
                const int at = int(primary.requestsTo(script).size()) + 1 + int(random.bounded(5));
                const int delayMs = int(random.bounded(4));
                // The count covers all rounds: with 7 requests already in, `at` is 8 to 12.
                // Comparing with == keeps later arrivals from starting further timers.
                QMetaObject::Connection watch = connect(&primary, &FakeServer::requestReceived, &child, [&, at, delayMs] {
                    if (primary.requestsTo(script).size() == at)
                        QTimer::singleShot(delayMs, &child, [&child] { child.kill(); });
                });
                QVERIFY(waitUntil([&] { return child.state() == QProcess::NotRunning; }, 20000));
                disconnect(watch);
                // Only children that the kill really ended are counted, because this number is the
                // limit for repeated entries below.
                if (child.exitStatus() == QProcess::CrashExit)
                    ++kills;
                continue;
            }
            QByteArray said;
            QVERIFY(waitUntil([&] {
                said += child.readAllStandardOutput();
                return said.contains("done\n");
            }, 20000));
            child.kill();
            QVERIFY(child.waitForFinished(5000));
            break;
        }
        const QList<int> numbers = arrived();
        for (int n = 1; n <= kEntries; ++n)
            QVERIFY2(numbers.contains(n), qPrintable(QStringLiteral("entry %1 never arrived").arg(n)));
        // Every number is known to be present by now, so the surplus is the repeats: 43 arrivals
        // mean 3, which needs at least 3 kills.
        const int twice = int(numbers.size()) - kEntries;
        QVERIFY2(twice <= kills, qPrintable(QStringLiteral("%1 entries arrived twice after %2 kills").arg(twice).arg(kills)));
        // With hardly any kills the test would prove little, so at least three of the six rounds
        // must have been cut off.
        QVERIFY(kills >= 3);
        KeyValueStore reader(storePath);
        QCOMPARE(reader.list(QString::fromLatin1(OfflineSyncService::kStoreKey)).items.size(), size_t(0));
    }
};

KELMO_TEST(DirectSendKillTest)
#include "tst_direct_send_kills.moc"
