#pragma once
// The journal of the store's queued list: the files beside the store that hold, between two
// rewrites of the list, what was appended to it and what was removed from it.
//
// `<store>.journal` holds one appended item per line, `<store>.sent` one removed position per
// line. Both start with a header line naming the list they belong to (its key and the store's
// list epoch); the store writes the list whole under a new epoch when it folds them in, after
// which older side files no longer apply. So applying them twice, or after the list was
// rewritten, never changes anything. A last line without its end was cut off mid-write (a kill)
// and does not count; the next line is written after dropping it, never glued to it.
//
// Removals are noted during a replay one after another: the sent log is kept open for them
// (`OpenLog`, with room set aside on the disk past its end) and its lines are flushed together,
// one flush at a time, the next taking every line written meanwhile.
//
// An item may carry a file: bytes too large to keep inside the JSON (a document of many MiB),
// written as they are into `<store>.files/` and flushed before the line that names them. The
// item then holds, under "#file", the field the bytes belong to, the file's name and its size.
// Only names of the store's own pattern are ever read or removed there.
//
// The journal touches only its files; the store owns the list's values and decides when each
// step runs (and on which thread). The static functions touch nothing but the files they are
// given and may run on any thread.
#include "durable_file.h"
#include "json_values.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QueueJournal {
public:
    // The side files of the store at `storePath`. What the journal writes is added to
    // `bytesWritten`, and each change of its files it makes counts in `generation`.
    QueueJournal(QString storePath, qint64& bytesWritten, quint64& generation);
    QueueJournal(const QueueJournal&) = delete;
    QueueJournal& operator=(const QueueJournal&) = delete;

    QString journalPath() const { return m_storePath + QStringLiteral(".journal"); }
    QString sentLogPath() const { return m_storePath + QStringLiteral(".sent"); }
    QString filesPath() const { return m_storePath + QStringLiteral(".files"); }

    // --- Side files and the list they belong to.
    struct Header {
        std::string key;
        quint64 epoch = 0;
    };
    // The first line of a side file: {"key":..., "epoch":...}; none when absent or unreadable.
    static std::optional<Header> readHeader(const QString& path);
    // Whether a side file belongs to the list of `key` of `epoch`.
    bool appliesTo(const std::string& key, quint64 epoch) const;
    // The header line a side file of that list starts with; empty when `sidePath` starts with it
    // already.
    static QByteArray newHeader(const QString& sidePath, const std::string& key, quint64 epoch);
    // Adds the items of the journal to `items` (each at the next position) and drops those whose
    // position the sent log names, when the side files belong to `key` and `epoch`. True when
    // the journal added an item. A journal line that cannot be read is skipped (its position
    // with it) and the journal is kept aside at the next fold.
    bool apply(const std::string& key, quint64 epoch, Json& items, std::vector<quint64>& positions,
               quint64& nextPosition);
    // The sent log of earlier versions (one JSON object) rewritten in the present format, once;
    // `storedLength` is the length of the list as stored. True when it was rewritten.
    bool migrateLegacySentLog(const std::string& key, quint64 epoch, size_t storedLength);
    // After a fold: a journal with lines that could not be read is kept aside, the open sent log
    // closed. The side files themselves are removed by `removeSideFiles`.
    void retire();
    static void removeSideFiles(const QString& journalPath, const QString& sentLogPath);

    // --- What the store last saw of the side files (another program may write them too).
    void recordStamps(bool keepJournalStamp = false);
    void restampJournal() { m_journalStamp = durable::stampOf(journalPath()); }
    void restampSentLog() { m_sentStamp = durable::stampOf(sentLogPath()); }
    // The sent log's stamp as taken of its open descriptor by whoever just wrote it.
    void setSentStamp(const durable::FileStamp& stamp) { m_sentStamp = stamp; }
    // Whether the side files changed since their stamps were taken (the journal not looked at
    // while this store writes it).
    bool changedSinceStamped(bool journalBeingWritten) const;

    // --- Lines.
    // Adds one line to a side file and flushes it; returns the bytes written. With a header, the
    // file is started anew (header line, then the line) by an atomic replace; otherwise the line
    // is appended, after dropping a last line that a crash cut off mid-write. The line counts
    // only once its end is on disk.
    static qint64 writeSideLine(const QString& sidePath, const QByteArray& header, const QByteArray& line,
                                bool flush = true);
    // One line added to the journal or the sent log of the list of `key` of `epoch`. With
    // `later` false it is flushed before this returns (after every line left to flush later);
    // with `later` true it is written now and left to the next flush (see `queueFlush`).
    void appendLine(const QString& sidePath, const std::string& key, quint64 epoch, const QByteArray& line, bool later);

    // The sent log kept open while removals are noted one after another: the next line goes
    // straight to its end, with no reading of its header or last line again. Valid only while
    // the file is as this journal last left it (its stamp).
    struct OpenLog {
        int fd = -1;
        std::string key;
        quint64 epoch = 0;
        durable::FileStamp stamp;
        // Where the room set aside on the disk for the log's next lines ends.
        qint64 reservedEnd = 0;
        OpenLog() = default;
        OpenLog(const OpenLog&) = delete;
        OpenLog& operator=(const OpenLog&) = delete;
        ~OpenLog();
    };
    // Makes sure the removal of an item of the list of `key` of `epoch` can be noted: the sent
    // log open for writing with its header line written and flushed (the folder too, for a new
    // log), room for the next line set aside, its last line whole. Throws when the log cannot
    // be written.
    void prepareSentLog(const std::string& key, quint64 epoch);
    // The open log, taken out of the journal, when it is that of `key` and `epoch` as this
    // journal left it, with room for the next line; none otherwise (the log stays as it is).
    std::shared_ptr<OpenLog> takeOpenLog(const std::string& key, quint64 epoch);
    // Keeps `open` as the open log of `key` and `epoch`, stamped as the sent log is now.
    void keepOpen(std::shared_ptr<OpenLog> open, const std::string& key, quint64 epoch);
    void closeOpenLog() { m_openSentLog.reset(); }
    // On any thread: the sent log at `path` opened for removals, made anew with `header` when
    // that is not empty (flushed with its folder, unless `flushNew` is false: the caller then
    // leaves that flush to `queueFlush`), room set aside past its end. Throws when it cannot be,
    // or when its last line was cut off (the removal's own path drops that).
    static std::shared_ptr<OpenLog> openSentLog(const QString& path, const QByteArray& header, bool flushNew = true);
    // On any thread: one removal's line (`bytes`, its end included) at the end of `open`, room
    // for the next set aside after. `written` tells whether the line is in the file when this
    // throws.
    static void writeRemoval(OpenLog& open, const QByteArray& bytes, bool& written);
    // On any thread: whether room for the next line of `open` is set aside past its end as its
    // stamp gives it.
    static bool hasRoomForLine(const OpenLog& open);

    // --- Flushes of lines left to flush later: one at a time on the journal's flush thread, the
    // one queued next taking every line written until it starts (one fsync covers every line
    // written before it). A flush starts once kFlushGroup lines wait for it, or kFlushDelay
    // after the first of them was written, or at once when it is waited for (settleFlush,
    // flushNow): so on a fast disk too one fsync takes a group of lines, not each its own.
    static constexpr quint64 kFlushGroup = 16;
    static constexpr std::chrono::milliseconds kFlushDelay{10};
    // `isLine` false: what was written is not a line of its own (a new log's header), and is not
    // counted in `notYetFlushed`.
    void queueFlush(const std::shared_ptr<OpenLog>& open, const QString& sidePath, bool newFile, bool isLine = true);
    // Waits for the flushes; throws when one failed (the failure is told once).
    void settleFlush();
    bool flushFailed() const { return m_flush && m_flush->error.load(); }
    // Lines left to flush later whose flush has not ended yet.
    quint64 notYetFlushed() const;
    // The end of the last flush queued; not valid when none was queued since the last settle.
    QFuture<void> flushesEnd() const { return m_flush ? m_flush->last : QFuture<void>(); }
    // The same, the flush that waits for more lines started at once (the caller waits for it).
    QFuture<void> flushNow();

    // --- Item files.
    // The bytes of an item's field kept in a file of its own, as a new item carries them.
    struct NewItem {
        Json item;
        std::string field;
        std::optional<QByteArray> bytes;
    };
    struct ItemFile {
        std::string field;
        QString path;
        qint64 size = 0;
    };
    // Writes the bytes of a list item into a new file of the item-file folder, flushed (the file
    // and, with `flushFolder`, the folder) before it returns; returns the file's name. The folder
    // is made, readable by its owner only, when it is missing. A kill before the line naming the
    // file is written leaves a file no item names, removed at the next rewrite of the list.
    static QString writeItemFile(const QString& folder, const QByteArray& bytes, bool flushFolder = true);
    // Only names the store makes itself: a changed store file cannot point at another file.
    static bool isItemFileName(const QString& name);
    // Removes the item files in `folder` that are not `named` (nothing else there is touched).
    static void removeUnnamedItemFiles(const QString& folder, const std::set<QString>& named);
    // On any thread: an append's writes, the item's bytes (when it has any) in their file before
    // the journal line that names it (`made.item` then names the file); returns the bytes
    // written.
    static qint64 writeAppend(const QString& journalPath, const QString& filesFolder, const QByteArray& header,
                              NewItem& made);
    // The file that holds the bytes of an item's field; none when the item has none.
    std::optional<ItemFile> itemFile(const Json& item) const;
    // The item with its file's bytes put back into their field, in Base64. Throws when the file
    // cannot be read.
    Json withFileInline(const Json& item) const;
    // The names of the files that `items` name.
    std::set<QString> namedFiles(const Json& items) const;

private:
    struct PendingFlush {
        struct Target {
            std::shared_ptr<OpenLog> open; // the log's own descriptor, when it is kept open
            QString path;
            bool newFile = false; // its folder is flushed too
        };
        std::mutex mutex;
        std::vector<Target> waiting; // lines written that no flush has taken yet (under mutex)
        bool queued = false;         // a flush is queued that has not taken them yet (under mutex)
        bool hurry = false;          // that flush is waited for: it starts at once (under mutex)
        quint64 written = 0;         // lines written to flush later (under mutex)
        quint64 taken = 0;           // of those, the lines a flush has taken (under mutex)
        std::chrono::steady_clock::time_point firstWaiting; // when the first waiting line came
        std::condition_variable wake; // the queued flush: enough lines wait, or it is waited for
        std::atomic<quint64> flushed{0}; // of those, the lines on the disk
        QFuture<void> last;          // the flush that takes the latest lines
        std::atomic<int> error{0};
    };

    QString m_storePath;
    qint64& m_bytesWritten;
    quint64& m_generation;
    durable::FileStamp m_journalStamp, m_sentStamp;
    bool m_journalDamaged = false;
    std::shared_ptr<OpenLog> m_openSentLog;
    std::shared_ptr<PendingFlush> m_flush;
};
