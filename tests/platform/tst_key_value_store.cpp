#include "platform/app_error.h"
#include "platform/durable_file.h"
#include "platform/key_value_store.h"
#include "platform/json_values.h"
#include "platform/store_list_format.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

class KeyValueStoreTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    QString path() const { return dir->filePath(QStringLiteral("sub/store.json")); }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        KeyValueStore::setStorePathForTesting(path());
    }

    void keepsStringsAndListsAcrossRuns()
    {
        auto& store = KeyValueStore::instance();
        QVERIFY(!store.getString("missing"));
        store.setString("offline_login_email", "mzee@example.com");
        store.setStringList("announcements", {"a", "b \"c\""});
        store.setString("big", QString(200000, QLatin1Char('x')));
        // A new run reads what the last one wrote.
        KeyValueStore::setStorePathForTesting(path());
        QCOMPARE(store.getString("offline_login_email").value_or(""), QStringLiteral("mzee@example.com"));
        QCOMPARE(store.getStringList("announcements").value_or(QStringList()), QStringList({"a", "b \"c\""}));
        QCOMPARE(store.getString("big")->size(), 200000);
        QVERIFY(!store.getStringList("offline_login_email")); // a string is not a list
        store.remove("big");
        KeyValueStore::setStorePathForTesting(path());
        QVERIFY(!store.getString("big"));
    }

    void fileIsOwnerOnlyAndReplacedWhole()
    {
        auto& store = KeyValueStore::instance();
        store.setString("k", "v1");
        const QFileInfo info(path());
        QCOMPARE(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther), QFileDevice::Permissions());
        QVERIFY(info.permissions() & QFileDevice::ReadOwner);
        store.setString("k", "v2");
        // No temporary file is left beside the store, and the file holds one whole JSON object.
        QCOMPARE(QDir(info.absolutePath()).entryList(QDir::Files), QStringList({"store.json"}));
        QFile f(path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray(R"({"k":"v2"})"));
    }

    // A write that fails throws and changes nothing, in memory
    // or on disk.
    void failedWriteChangesNothing()
    {
        auto& store = KeyValueStore::instance();
        store.setString("k", "kept");
        // A directory where the new file would be written makes the write fail, also for root.
        QVERIFY(QDir().mkpath(path() + QStringLiteral(".tmp")));
        QVERIFY_THROWS_EXCEPTION(AppError, store.setString("k", "lost"));
        QVERIFY_THROWS_EXCEPTION(AppError, store.remove("k"));
        QCOMPARE(store.getString("k").value_or(""), QStringLiteral("kept"));
        QVERIFY(QDir(path() + QStringLiteral(".tmp")).removeRecursively());
        KeyValueStore::setStorePathForTesting(path());
        QCOMPARE(store.getString("k").value_or(""), QStringLiteral("kept"));
    }

    void unreadableFileIsAnEmptyStore()
    {
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{not json");
        f.close();
        KeyValueStore::setStorePathForTesting(path());
        auto& store = KeyValueStore::instance();
        QVERIFY(!store.getString("k"));
        store.setString("k", "v");
        KeyValueStore::setStorePathForTesting(path());
        QCOMPARE(store.getString("k").value_or(""), QStringLiteral("v"));
    }
    // A file that is not a whole JSON object is moved aside with its bytes untouched, the user
    // is told once, and a new store starts; nothing is ever written over those bytes.
    void damagedFileIsMovedAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("closing brace missing") << QByteArray("{\"pending_submissions\":\"[]\"");
        QTest::newRow("a list, not an object") << QByteArray(R"(["a"])");
        QTest::newRow("binary") << QByteArray("\x00\xff\x01garbage", 10);
    }
    void damagedFileIsMovedAside()
    {
        QFETCH(QByteArray, bytes);
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        KeyValueStore::setStorePathForTesting(path());
        auto& store = KeyValueStore::instance();
        QVERIFY(!store.getString("pending_submissions"));
        store.setString("offline_login_email", "mzee@example.com");
        const auto notice = store.takeMovedAsideNotice();
        QVERIFY(notice);
        QVERIFY(!store.takeMovedAsideNotice()); // told once
        QVERIFY(QFileInfo(*notice).fileName().startsWith(QLatin1String("store.json.damaged-")));
        QFile aside(*notice);
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), bytes);
        KeyValueStore::setStorePathForTesting(path());
        QCOMPARE(store.getString("offline_login_email").value_or(""), QStringLiteral("mzee@example.com"));
        QVERIFY(!store.takeMovedAsideNotice());
    }

    // Two programs on one file: each write starts from what the other wrote.
    void twoStoresOnOneFileKeepEachOthersValues()
    {
        KeyValueStore a(path());
        KeyValueStore b(path());
        a.setString("k1", "from a");
        QCOMPARE(b.getString("k1").value_or(""), QStringLiteral("from a"));
        b.setString("k2", "from b");
        a.setString("k3", "from a again");
        KeyValueStore fresh(path());
        QCOMPARE(fresh.getString("k1").value_or(""), QStringLiteral("from a"));
        QCOMPARE(fresh.getString("k2").value_or(""), QStringLiteral("from b"));
        QCOMPARE(fresh.getString("k3").value_or(""), QStringLiteral("from a again"));
        // Appends of one reach the other too.
        a.appendToList("l", Json{{"n", 1}});
        b.appendToList("l", Json{{"n", 2}});
        QCOMPARE(a.list("l").items, Json::parse(R"([{"n":1},{"n":2}])"));
    }

    // Several values in one write: a failed write changes none of them.
    void setStringsIsOneWrite()
    {
        auto& store = KeyValueStore::instance();
        store.setStrings({{"a", "1"}, {"b", "1"}});
        int steps = 0;
        KeyValueStore::setDiskStepHookForTesting([&] { ++steps; });
        store.setStrings({{"a", "2"}, {"b", "2"}, {"c", "2"}});
        KeyValueStore::setDiskStepHookForTesting({});
        QCOMPARE(steps, 1);
        QVERIFY(QDir().mkpath(path() + QStringLiteral(".tmp")));
        QVERIFY_THROWS_EXCEPTION(AppError, store.setStrings({{"a", "3"}, {"b", "3"}}));
        QVERIFY(QDir(path() + QStringLiteral(".tmp")).removeRecursively());
        KeyValueStore::setStorePathForTesting(path());
        QCOMPARE(store.getString("a").value_or(""), QStringLiteral("2"));
        QCOMPARE(store.getString("b").value_or(""), QStringLiteral("2"));
    }

    // The journaled list: appends and removals read back as one list, a half-written last line
    // does not count and is dropped before the next append, and a fold writes the list into
    // the store after which the old side files change nothing.
    // A store's writes all land before it closes: with an append of a large document still
    // being written when the store is switched to another file (as a new run would open it),
    // the earlier file's folder, removed after the switch, stays gone (a write after the close
    // would make it again).
    void noWriteLandsAfterTheStoreClosed()
    {
        const QString folder = dir->filePath(QStringLiteral("closed"));
        KeyValueStore& store = KeyValueStore::instance();
        KeyValueStore::setStorePathForTesting(folder + QStringLiteral("/store.json"));
        store.setString(QStringLiteral("a"), QStringLiteral("1"));
        QCoro::Task<void> append = store.appendToListInBackground(QStringLiteral("q"), std::function<KeyValueStore::NewItem()>([] {
            return KeyValueStore::NewItem{Json{{"n", 1}, {"doc", nullptr}}, "doc", QByteArray(8 * 1024 * 1024, 'd')};
        }));
        KeyValueStore::setStorePathForTesting(path());
        QVERIFY(QDir(folder).removeRecursively());
        testing_support::runTask(std::move(append));
        // Whatever was left to the store's thread has run once a later append ends there.
        testing_support::runTask(store.appendToListInBackground(QStringLiteral("q"), std::function<Json()>([] { return Json{{"n", 2}}; })));
        QVERIFY(!QFileInfo::exists(folder));
    }

    void journaledList()
    {
        auto& store = KeyValueStore::instance();
        for (int n = 0; n < 4; ++n)
            store.appendToList("q", Json{{"n", n}});
        const quint64 epoch = store.list("q").epoch;
        store.removeFromList("q", epoch, 1);
        QCOMPARE(store.getString("q").value_or(""), QStringLiteral(R"([{"n":0},{"n":2},{"n":3}])"));

        // A crash in the middle of the next append.
        QFile journal(store.journalPath());
        const qint64 before = journal.size();
        store.appendToList("q", Json{{"n", 4}});
        QVERIFY(journal.resize(before + 5));
        KeyValueStore::setStorePathForTesting(path());
        QCOMPARE(store.list("q").items.size(), size_t(3));
        store.appendToList("q", Json{{"n", 5}});
        KeyValueStore::setStorePathForTesting(path());
        QCOMPARE(store.getString("q").value_or(""), QStringLiteral(R"([{"n":0},{"n":2},{"n":3},{"n":5}])"));

        // Fold, then bring the old side files back (a delete that failed).
        QVERIFY(QFile::copy(store.journalPath(), path() + QStringLiteral(".j")));
        QVERIFY(QFile::copy(store.sentLogPath(), path() + QStringLiteral(".s")));
        store.foldList("q");
        testing_support::runTask(store.waitForDiskWork()); // the side files are removed on the disk thread
        QVERIFY(!QFile::exists(store.journalPath()));
        QVERIFY(!QFile::exists(store.sentLogPath()));
        QVERIFY(QFile::rename(path() + QStringLiteral(".j"), store.journalPath()));
        QVERIFY(QFile::rename(path() + QStringLiteral(".s"), store.sentLogPath()));
        KeyValueStore::setStorePathForTesting(path());
        QCOMPARE(store.getString("q").value_or(""), QStringLiteral(R"([{"n":0},{"n":2},{"n":3},{"n":5}])"));
        // A removal noted against the old list is refused.
        QVERIFY_THROWS_EXCEPTION(AppError, store.removeFromList("q", epoch, 0));
        store.appendToList("q", Json{{"n", 6}});
        QCOMPARE(store.list("q").items.size(), size_t(5));
        // Writing the key itself replaces the list and its side files.
        store.setString("q", "[]");
        KeyValueStore::setStorePathForTesting(path());
        QCOMPARE(store.getString("q").value_or("x"), QStringLiteral("[]"));
        QCOMPARE(store.list("q").items.size(), size_t(0));
    }

    // Removals noted one after another go to the end of the sent log as this store left it; a
    // line another program wrote meanwhile, or one it left cut off by a kill, is taken into
    // account (the cut-off line is dropped), never glued to the next one.
    void removalsInARowKeepToWholeLines()
    {
        auto& store = KeyValueStore::instance();
        for (int n = 0; n < 15; ++n)
            store.appendToList("q", Json(n));
        const quint64 epoch = store.list("q").epoch;
        KeyValueStore other(path());
        QCOMPARE(other.list("q").items.size(), size_t(15));
        store.removeFromList("q", epoch, 0, KeyValueStore::Flush::Later);
        other.removeFromList("q", epoch, 4);
        store.removeFromList("q", epoch, 1, KeyValueStore::Flush::Later);
        QFile log(store.sentLogPath());
        QVERIFY(log.open(QIODevice::Append));
        log.write("1"); // a line cut off by a kill of the other program
        log.close();
        store.removeFromList("q", epoch, 2, KeyValueStore::Flush::Later);
        store.removeFromList("q", epoch, 3, KeyValueStore::Flush::Later);
        testing_support::runTask(store.waitForFlush());
        KeyValueStore next(path());
        const std::vector<quint64> expected{5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
        QCOMPARE(next.list("q").positions, expected);
        QCOMPARE(store.list("q").positions, expected);
    }

    // A removal noted on the disk thread is in the sent log when its task ends, before any flush
    // is waited for (a kill then keeps it); a line cut off by a kill of another program meanwhile
    // is dropped, never glued to the next one.
    void removalsNotedOnTheDiskThreadAreWrittenWhenTheyEnd()
    {
        auto& store = KeyValueStore::instance();
        for (int n = 0; n < 6; ++n)
            store.appendToList("q", Json(n));
        const quint64 epoch = store.list("q").epoch;
        testing_support::runTask(store.prepareRemovalLog(QStringLiteral("q"), epoch));
        for (quint64 position : {0, 1}) {
            store.ensureRemovalCanBeNoted("q", epoch);
            testing_support::runTask(store.noteRemoval(QStringLiteral("q"), epoch, position));
            QCOMPARE(KeyValueStore(path()).list("q").positions.front(), position + 1);
        }
        QFile log(store.sentLogPath());
        QVERIFY(log.open(QIODevice::Append));
        log.write("4"); // cut off by a kill
        log.close();
        for (quint64 position : {2, 3}) {
            store.ensureRemovalCanBeNoted("q", epoch);
            testing_support::runTask(store.noteRemoval(QStringLiteral("q"), epoch, position));
        }
        QCOMPARE(KeyValueStore(path()).list("q").positions, std::vector<quint64>({4, 5}));
        QCOMPARE(store.list("q").positions, std::vector<quint64>({4, 5}));
        testing_support::runTask(store.waitForFlush());
    }

    // Removal lines written on another thread during a run: each is in the sent log once written
    // (a kill then keeps it, another program reading the files sees it), before this thread has
    // noted it; noting drops the items from the list; a removal made on this thread meanwhile
    // goes in order with them, whole; at the end the log is the journal's again, and later
    // removals and a later program see every line.
    void removalLinesWrittenOnAnotherThread()
    {
        auto& store = KeyValueStore::instance();
        for (int n = 0; n < 8; ++n)
            store.appendToList("q", Json(n));
        const quint64 epoch = store.list("q").epoch;
        testing_support::runTask(store.prepareRemovalLog(QStringLiteral("q"), epoch));
        store.ensureRemovalCanBeNoted("q", epoch);
        const std::shared_ptr<KeyValueStore::RemovalLines> lines = store.beginRemovalLines(QStringLiteral("q"), epoch);
        QVERIFY(lines);
        QVERIFY(lines->canTake());
        store.holdFiles(); // as a replay holds them
        // One run at a time.
        QVERIFY(!store.beginRemovalLines(QStringLiteral("q"), epoch));
        bool written = false;
        QThread* writer = QThread::create([&] { written = lines->write(0) && lines->write(1); });
        writer->start();
        QVERIFY(writer->wait(10000));
        delete writer;
        QVERIFY(written);
        // On the disk, not yet noted here: another program sees them gone; this store still
        // counts them among what a power cut may forget.
        QCOMPARE(KeyValueStore(path()).list("q").positions.front(), quint64(2));
        QCOMPARE(store.list("q").items.size(), size_t(8));
        QCOMPARE(store.removalsNotYetFlushed(), quint64(2));
        store.removeFromList("q", epoch, 5, KeyValueStore::Flush::Later);
        QCOMPARE(store.list("q").positions, std::vector<quint64>({2, 3, 4, 6, 7}));
        QVERIFY(lines->write(2));
        store.noteRemovalLines(*lines);
        QCOMPARE(store.list("q").positions, std::vector<quint64>({3, 4, 6, 7}));
        store.releaseFiles();
        store.endRemovalLines(lines);
        QVERIFY(!lines->canTake());
        QVERIFY(!lines->write(3)); // the run has ended: nothing more goes through it
        store.ensureRemovalCanBeNoted("q", epoch);
        testing_support::runTask(store.noteRemoval(QStringLiteral("q"), epoch, 3));
        testing_support::runTask(store.waitForFlush());
        QCOMPARE(store.removalsNotYetFlushed(), quint64(0));
        QCOMPARE(KeyValueStore(path()).list("q").positions, std::vector<quint64>({4, 6, 7}));
        QFile log(store.sentLogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QList<QByteArray> logLines = log.readAll().split('\n');
        QCOMPARE(logLines.mid(1), QList<QByteArray>({"0", "1", "5", "2", "3", ""}));
    }

    // Before an item is acted on, the store makes sure that its removal can then be noted: the
    // sent log is on the disk (its first line, no removal) before anything happens, and a log
    // that cannot be written is told then, with the list as it was. (A folder where the log
    // goes refuses it as a read-only folder does, also for root; /dev/full is a full disk.)
    void removalCanBeNotedBeforeItIsNeeded_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("writable") << "";
        QTest::newRow("read-only") << "folder";
        QTest::newRow("full") << "/dev/full";
    }
    void removalCanBeNotedBeforeItIsNeeded()
    {
        QFETCH(QString, obstacle);
        auto& store = KeyValueStore::instance();
        for (int n = 0; n < 3; ++n)
            store.appendToList("q", Json(n));
        const quint64 epoch = store.list("q").epoch;
        if (obstacle == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(store.sentLogPath()));
        else if (!obstacle.isEmpty())
            QVERIFY(QFile::link(obstacle, store.sentLogPath()));
        if (!obstacle.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(PlatformError, store.ensureRemovalCanBeNoted("q", epoch));
            QCOMPARE(store.list("q").items.size(), size_t(3));
            KeyValueStore next(path());
            QCOMPARE(next.list("q").items.size(), size_t(3));
            return;
        }
        store.ensureRemovalCanBeNoted("q", epoch);
        QVERIFY(QFile::exists(store.sentLogPath()));
        QCOMPARE(KeyValueStore(path()).list("q").items.size(), size_t(3)); // a kill now removes nothing
        store.removeFromList("q", epoch, 0, KeyValueStore::Flush::Later);
        store.ensureRemovalCanBeNoted("q", epoch);
        store.removeFromList("q", epoch, 2, KeyValueStore::Flush::Later);
        testing_support::runTask(store.waitForFlush());
        QCOMPARE(KeyValueStore(path()).list("q").positions, std::vector<quint64>({1}));
        // Against a list rewritten meanwhile nothing is to be acted on.
        store.foldList("q");
        QVERIFY_THROWS_EXCEPTION(AppError, store.ensureRemovalCanBeNoted("q", epoch));
    }

    // The fold's encoding of the list and of the store runs on the store's disk thread, not on
    // the caller's (the window's); meanwhile the list and the other values read as they are.
    void foldIsEncodedOffTheCallingThread()
    {
        auto& store = KeyValueStore::instance();
        store.setString("offline_login_email", "mzee@example.com");
        Json items = Json::array();
        for (int n = 0; n < 2000; ++n)
            items.push_back(Json{{"n", n}, {"jina_tawi", "TAWI " + std::to_string(n)}});
        store.setString("q", json::dump(items));
        store.appendToList("q", Json{{"n", 2000}});
        store.removeFromList("q", store.list("q").epoch, 0);
        const QString before = store.getString("q").value_or("");

        QThread* const caller = QThread::currentThread();
        std::atomic<QThread*> encoder{nullptr};
        QSemaphore entered, proceed;
        store_list::setEncodeHookForTesting([&] {
            encoder = QThread::currentThread();
            entered.release();
            if (encoder != caller)
                proceed.acquire(); // the write is held until the reads below are done
        });
        bool released = false;
        const auto cleanup = qScopeGuard([&] {
            if (!released)
                proceed.release();
            store_list::setEncodeHookForTesting({});
        });
        QCoro::Task<void> fold = store.foldListInBackground(QStringLiteral("q"));
        QVERIFY(entered.tryAcquire(1, 10000));
        QVERIFY(encoder.load() != caller);
        QCOMPARE(store.getString("q").value_or(""), before);
        QCOMPARE(store.list("q").items.size(), size_t(2000));
        QCOMPARE(store.getString("offline_login_email").value_or(""), QStringLiteral("mzee@example.com"));
        released = true;
        proceed.release();
        testing_support::runTask(std::move(fold));

        testing_support::runTask(store.waitForDiskWork());
        QVERIFY(!QFile::exists(store.journalPath()));
        KeyValueStore next(path());
        QCOMPARE(next.getString("q").value_or(""), before);
        QCOMPARE(next.getString("offline_login_email").value_or(""), QStringLiteral("mzee@example.com"));
        QCOMPARE(next.list("q").epoch, store.list("q").epoch);
    }

    // An entry queued while a fold waits for the flush of the removals before it is part of the
    // list the fold writes (its journal line is not dropped with the old journal).
    void anAppendWhileTheFoldWaitsIsKept()
    {
        auto& store = KeyValueStore::instance();
        for (int n = 0; n < 3; ++n)
            store.appendToList("q", Json(n));
        const QString log = store.sentLogPath();
        QSemaphore flushEntered, flushGo, makeEntered, makeGo;
        durable::setFlushHookForTesting([&](const QString& flushed) {
            if (flushed == log && flushEntered.available() == 0) {
                flushEntered.release();
                flushGo.acquire();
            }
        });
        int held = 2;
        const auto cleanup = qScopeGuard([&] {
            flushGo.release(held);
            makeGo.release(held);
            durable::setFlushHookForTesting({});
        });
        store.removeFromList("q", store.list("q").epoch, 0, KeyValueStore::Flush::Later);
        QVERIFY(flushEntered.tryAcquire(1, 10000)); // the removal's flush is held
        QCoro::Task<void> fold = store.foldListInBackground(QStringLiteral("q"));
        QCoro::Task<void> append = store.appendToListInBackground(QStringLiteral("q"), [&]() -> Json {
            makeEntered.release();
            makeGo.acquire();
            return Json(3);
        });
        QVERIFY(makeEntered.tryAcquire(1, 10000)); // the append is under way
        QCoro::Task<void> flushed = store.waitForFlushesToEnd();
        flushGo.release();
        testing_support::runTask(std::move(flushed)); // the fold has gone on from its wait too
        makeGo.release();
        held = 0;
        testing_support::runTask(std::move(append));
        testing_support::runTask(std::move(fold));
        testing_support::runTask(store.waitForDiskWork());
        QCOMPARE(store.getString("q").value_or(""), QStringLiteral("[1,2,3]"));
        QCOMPARE(KeyValueStore(path()).getString("q").value_or(""), QStringLiteral("[1,2,3]"));
    }

    void appendToSomethingNotAListFails()
    {
        auto& store = KeyValueStore::instance();
        store.setString("q", R"({"a":1})");
        QVERIFY_THROWS_EXCEPTION(AppError, store.appendToList("q", Json(1)));
        store.setString("q", "[1");
        QVERIFY_THROWS_EXCEPTION(AppError, store.appendToList("q", Json(1)));
        QCOMPARE(store.getString("q").value_or(""), QStringLiteral("[1"));
        QVERIFY(!QFile::exists(store.journalPath()));
    }
};
KELMO_TEST(KeyValueStoreTest)

#include "tst_key_value_store.moc"
