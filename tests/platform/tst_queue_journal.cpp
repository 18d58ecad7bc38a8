#include "platform/durable_file.h"
#include "platform/json_values.h"
#include "platform/queue_journal.h"
#include "support/test_registry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <mutex>

// The queue's journal driven directly: the side files of a list beside a store file that the
// tests never write (the journal reads only its own files, and the store file's time for an
// earlier version's sent log).
class QueueJournalTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    qint64 written = 0;
    quint64 generation = 1;
    std::unique_ptr<QueueJournal> journal;

    QString storePath() const { return dir->filePath(QStringLiteral("store.json")); }

    // The list of `stored` items (as the store file would hold them, at positions 0, 1, ...)
    // with the side files of `key` and `epoch` applied: the positions left.
    std::vector<quint64> positionsAfterSideFiles(const std::string& key, quint64 epoch, quint64 stored)
    {
        Json items = Json::array();
        std::vector<quint64> positions;
        for (quint64 i = 0; i < stored; ++i) {
            items.push_back(Json{{"stored", i}});
            positions.push_back(i);
        }
        quint64 next = stored;
        journal->apply(key, epoch, items, positions, next);
        return positions;
    }

    static void appendBytes(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    static void setModified(const QString& path, const QDateTime& when)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        written = 0;
        journal = std::make_unique<QueueJournal>(storePath(), written, generation);
    }
    void cleanup()
    {
        journal->settleFlush();
        durable::setFlushHookForTesting({});
        journal.reset();
    }

    // Side files name the list they belong to; those of another key or another epoch (the list
    // was rewritten since, or they come from a newer one) change nothing.
    void sideFilesApplyOnlyToTheirList_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<quint64>("epoch");
        QTest::addColumn<bool>("applies");
        QTest::newRow("the same list") << "q" << quint64(3) << true;
        QTest::newRow("another key") << "r" << quint64(3) << false;
        QTest::newRow("an older epoch") << "q" << quint64(2) << false;
        QTest::newRow("a newer epoch") << "q" << quint64(4) << false;
    }
    void sideFilesApplyOnlyToTheirList()
    {
        QFETCH(QString, key);
        QFETCH(quint64, epoch);
        QFETCH(bool, applies);
        for (int n = 0; n < 2; ++n)
            journal->appendLine(journal->journalPath(), "q", 3, json::dumpUtf8(Json{{"n", n}}), false);
        journal->appendLine(journal->sentLogPath(), "q", 3, "0", false);
        journal->appendLine(journal->sentLogPath(), "q", 3, "3", false);

        QCOMPARE(journal->appliesTo(key.toStdString(), epoch), applies);
        const std::vector<quint64> expected = applies ? std::vector<quint64>{1, 2} : std::vector<quint64>{0, 1};
        QCOMPARE(positionsAfterSideFiles(key.toStdString(), epoch, 2), expected);
    }

    // A kill in the middle of writing a line leaves it without its end: it does not count, and
    // the next line is written after dropping it (never glued to it), whichever way it is written.
    void aLineCutOffMidWriteIsDroppedAndTheNextLands_data()
    {
        QTest::addColumn<bool>("sentLog");
        QTest::addColumn<bool>("later");
        QTest::newRow("journal") << false << false;
        QTest::newRow("sent log, flushed at once") << true << false;
        QTest::newRow("sent log, flushed later") << true << true;
    }
    void aLineCutOffMidWriteIsDroppedAndTheNextLands()
    {
        QFETCH(bool, sentLog);
        QFETCH(bool, later);
        const QString side = sentLog ? journal->sentLogPath() : journal->journalPath();
        auto line = [&](int n) { return sentLog ? QByteArray::number(n) : json::dumpUtf8(Json{{"n", n}}); };
        journal->appendLine(side, "q", 0, line(0), later);
        journal->appendLine(side, "q", 0, line(1), later);
        appendBytes(side, sentLog ? "4" : R"({"n":)"); // a line cut off by a kill of another program
        // Five stored items; journal lines get positions 5, 6, ...
        const std::vector<quint64> beforeNext = sentLog ? std::vector<quint64>{2, 3, 4} : std::vector<quint64>{0, 1, 2, 3, 4, 5, 6};
        QCOMPARE(positionsAfterSideFiles("q", 0, 5), beforeNext);

        // The store looks for changes by other programs before each write.
        QVERIFY(journal->changedSinceStamped(false));
        journal->recordStamps();
        journal->appendLine(side, "q", 0, line(2), later);
        journal->settleFlush();
        const std::vector<quint64> afterNext = sentLog ? std::vector<quint64>{3, 4} : std::vector<quint64>{0, 1, 2, 3, 4, 5, 6, 7};
        QCOMPARE(positionsAfterSideFiles("q", 0, 5), afterNext);
        QFile file(side);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().endsWith("\n" + line(1) + "\n" + line(2) + "\n"));
    }

    // The sent log of an earlier version (one JSON object) is judged once, by the store file's
    // age, and rewritten in the present format: left by a replay that was cut off (the log is
    // the newer) its entries are taken as sent; left after the list was written back (the store
    // is the newer) it was applied already and takes nothing.
    void theSentLogOfAnEarlierVersionIsTakenOverOnce_data()
    {
        QTest::addColumn<bool>("storeIsNewer");
        QTest::addColumn<std::vector<quint64>>("left");
        QTest::newRow("cut-off replay") << false << std::vector<quint64>{1, 3};
        QTest::newRow("applied already") << true << std::vector<quint64>{0, 1, 2, 3};
    }
    void theSentLogOfAnEarlierVersionIsTakenOverOnce()
    {
        QFETCH(bool, storeIsNewer);
        QFETCH(std::vector<quint64>, left);
        appendBytes(storePath(), "{}");
        appendBytes(journal->sentLogPath(), R"({"queue_length": 4, "sent": [0, 2, 2, 7]})");
        const QDateTime now = QDateTime::currentDateTime();
        setModified(storePath(), storeIsNewer ? now : now.addSecs(-60));
        setModified(journal->sentLogPath(), storeIsNewer ? now.addSecs(-60) : now);

        QVERIFY(journal->migrateLegacySentLog("q", 0, 4));
        const auto header = QueueJournal::readHeader(journal->sentLogPath());
        QVERIFY(header);
        QCOMPARE(header->key, std::string("q"));
        QCOMPARE(positionsAfterSideFiles("q", 0, 4), left);
        // Once: the store written after it changes nothing any more, nor does a second look.
        setModified(storePath(), now.addSecs(120));
        QVERIFY(!journal->migrateLegacySentLog("q", 0, 4));
        QCOMPARE(positionsAfterSideFiles("q", 0, 4), left);
    }

    // Lines left to flush later are flushed together: a flush takes every line written before
    // it started, so the lines written while one flush runs all go with the next one.
    void oneFlushTakesEveryLineWrittenBeforeItStarted()
    {
        QSemaphore entered, proceed;
        std::atomic<int> flushes{0};
        const QString log = journal->sentLogPath();
        durable::setFlushHookForTesting([&](const QString& path) {
            if (path != log)
                return;
            if (++flushes == 1) {
                entered.release();
                proceed.acquire(); // the first flush is held until the other lines are written
            }
        });
        bool released = false;
        const auto release = qScopeGuard([&] {
            if (!released)
                proceed.release();
        });
        journal->appendLine(log, "q", 0, "0", true);
        QVERIFY(entered.tryAcquire(1, 10000));
        for (int p = 1; p < 10; ++p)
            journal->appendLine(log, "q", 0, QByteArray::number(p), true);
        QCOMPARE(journal->notYetFlushed(), quint64(10));
        released = true;
        proceed.release();
        journal->settleFlush();
        QCOMPARE(flushes.load(), 2);
        QCOMPARE(journal->notYetFlushed(), quint64(0));
        QCOMPARE(positionsAfterSideFiles("q", 0, 11), std::vector<quint64>{10});
    }

    // The bytes of an item reach the disk (the file, then its folder) before the journal line
    // that names them; read back, the item has them inline again.
    void anItemFileIsFlushedBeforeItsLine()
    {
        std::mutex mutex;
        QStringList flushed;
        durable::setFlushHookForTesting([&](const QString& path) {
            const std::lock_guard lock(mutex);
            flushed << path;
        });
        QueueJournal::NewItem made{Json{{"kind", "multipart"}, {"doc", nullptr}}, "doc", QByteArray("%PDF-1.4 hati")};
        const QByteArray header = QueueJournal::newHeader(journal->journalPath(), "q", 0);
        QueueJournal::writeAppend(journal->journalPath(), journal->filesPath(), header, made);
        durable::setFlushHookForTesting({});

        const auto file = journal->itemFile(made.item);
        QVERIFY(file);
        const qsizetype bytes = flushed.indexOf(file->path);
        const qsizetype folder = flushed.indexOf(QDir::cleanPath(journal->filesPath()));
        const qsizetype line = flushed.indexOf(journal->journalPath());
        QVERIFY2(bytes >= 0 && folder > bytes && line > folder, qPrintable(flushed.join(QLatin1Char(' '))));

        Json items = Json::array();
        std::vector<quint64> positions;
        quint64 next = 0;
        QVERIFY(journal->apply("q", 0, items, positions, next));
        QCOMPARE(items.size(), size_t(1));
        QCOMPARE(journal->withFileInline(items[0]).value("doc", ""), QByteArray("%PDF-1.4 hati").toBase64().toStdString());
    }

    // An item names its file, and a changed store file could name any: only names of the
    // pattern the journal makes are read, and only those are removed when no item names them.
    void namesOutsideTheOwnPatternAreNeverReadNorRemoved_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("own");
        const QString hex = QStringLiteral("0123456789abcdef0123456789abcdef");
        QTest::newRow("own") << hex + ".bin" << true;
        QTest::newRow("capitals") << hex.toUpper() + ".bin" << false;
        QTest::newRow("short") << hex.mid(1) + ".bin" << false;
        QTest::newRow("other ending") << hex + ".txt" << false;
        QTest::newRow("other file") << "notes.txt" << false;
        QTest::newRow("outside the folder") << "../" + hex.left(29) + ".bin" << false;
    }
    void namesOutsideTheOwnPatternAreNeverReadNorRemoved()
    {
        QFETCH(QString, name);
        QFETCH(bool, own);
        QVERIFY(QDir().mkpath(journal->filesPath()));
        const QString path = QDir::cleanPath(journal->filesPath() + QLatin1Char('/') + name);
        appendBytes(path, "abc");
        const QString namedOne = QStringLiteral("fedcba9876543210fedcba9876543210.bin");
        appendBytes(journal->filesPath() + QLatin1Char('/') + namedOne, "xyz");

        const Json item{{"doc", nullptr}, {"#file", {{"field", "doc"}, {"name", name.toStdString()}, {"size", quint64(3)}}}};
        QCOMPARE(journal->itemFile(item).has_value(), own);
        QCOMPARE(journal->withFileInline(item).contains("#file"), !own);
        QueueJournal::removeUnnamedItemFiles(journal->filesPath(), {namedOne});
        QCOMPARE(QFile::exists(path), !own);
        QVERIFY(QFile::exists(journal->filesPath() + QLatin1Char('/') + namedOne));
    }
};
KELMO_TEST(QueueJournalTest)

#include "tst_queue_journal.moc"
