#pragma once
// The per-user key-value store: strings and string lists kept in one JSON file in the user's
// application-data folder, readable by its owner only.
//
// Every write replaces the file atomically (a new file, flushed, renamed over the old one, the
// folder flushed), so a crash never leaves half a file. Before each read and write the store
// checks whether the file changed under it (another program wrote it) and reads it again, so a
// write never throws away what someone else stored (while the files are held, during a replay,
// it checks once: see holdFiles). A file that cannot be read is never written
// over: it is moved aside under a name with the time, and a new store is started.
//
// One key may hold a journaled list: a string value that is the JSON text of a list, whose
// appends and removals go to the queue's journal beside the store (queue_journal.h) instead of
// rewriting the whole file. Writing the key itself (or folding the list) writes the whole list
// into the store with a new epoch in one atomic write, after which older side files no longer
// apply. Reading the key back always gives the list as the side files make it, each item that
// carries a file given with that field filled in (the bytes in Base64), as if they had been
// stored inline. Files that no item names any more are removed when the list is rewritten.
//
// The store's disk thread does what may wait on the disk for the caller: appends, the removals'
// lines during a replay, the fold's write and the removals of files after it, in their order.
#include <QFuture>
#include <algorithm>
#include <exception>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

#include "durable_file.h"
#include "json_values.h"
#include "queue_journal.h"

class KeyValueStore {
public:
    static KeyValueStore& instance();
    // A store of its own on the given file (tests open two on one file, as two programs would).
    explicit KeyValueStore(QString path);
    // Closing a store waits for the writes it left to its threads: none lands after it closed.
    ~KeyValueStore();
    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    std::optional<QString> getString(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;
    // Each write is on disk when the call returns; throws AppError when it cannot be written.
    void setString(const QString& key, const QString& value);
    void setStringList(const QString& key, const QStringList& value);
    // Several string values in one atomic write: all of them are stored, or none.
    void setStrings(const QList<std::pair<QString, QString>>& values);
    void remove(const QString& key);

    // The journaled list of `key`: the list value decoded once (and kept until the files
    // change), with the side files applied. `positions[i]` is the position of `items[i]` in the
    // list of this epoch; it stays valid until the list is folded.
    struct StoredList {
        enum class State { Absent, NotList, List };
        State state = State::Absent; // Absent: no value or empty text
        Json items = Json::array();
        std::vector<quint64> positions;
        quint64 epoch = 0;
        quint64 nextPosition = 0; // the position the next appended item gets
    };
    // Throws AppError ("FormatException: ...") when the stored text is not JSON.
    const StoredList& list(const QString& key) const;
    // Appends one item: one line added to the journal, whatever the length of the list.
    // Throws when the stored value is not a JSON list.
    void appendToList(const QString& key, Json item);
    // The same append with the heavy part done on a worker thread: the item is built by `make`
    // there, encoded, written and flushed, so an entry of many MiB does not hold up the event
    // loop. The item is part of the list (and on disk, flushed) only when the task has ended
    // without an error; a failed write throws as `appendToList` does. Appends run one at a time,
    // in the order they were asked for; a write that would rewrite the list waits for them.
    QCoro::Task<void> appendToListInBackground(QString key, std::function<Json()> make);
    // An item with bytes kept in a file beside the store (see above): `field` is the item's field
    // they stand for (set to null in `item` by the caller), `bytes` the bytes themselves.
    using NewItem = QueueJournal::NewItem;
    QCoro::Task<void> appendToListInBackground(QString key, std::function<NewItem()> make);
    // The file that holds the bytes of an item's field, and their size; none when the item has
    // no file (its bytes are inline, if any).
    using ItemFile = QueueJournal::ItemFile;
    std::optional<ItemFile> itemFile(const Json& item) const;
    // The item as the list's layout gives it: its file's bytes put back into their field, in
    // Base64. Throws AppError when the file cannot be read.
    Json withFileInline(const Json& item) const;
    // Ends once no append is under way (the replay waits for this before it folds the list).
    QCoro::Task<void> waitForAppends();
    // Notes the item at `position` (of the given epoch) as removed: one line in the sent log.
    // The item's memory is released at once. The line is written before the call returns (a
    // kill of the program keeps it). With `Flush::Later` it is flushed to the disk (with the
    // folder, for a new log) on a worker thread while the caller goes on, so a power cut before
    // that flush has ended may forget it; `waitForFlush` waits for every such flush.
    enum class Flush { Now, Later };
    void removeFromList(const QString& key, quint64 epoch, quint64 position, Flush flush = Flush::Now);
    // The same removal as removeFromList with Flush::Later, its line written (and room for the
    // next one set aside) on the store's disk thread, so the caller's thread does not wait for
    // the disk: the line is written (a kill of the program keeps it) when the task ends. Meant
    // right after ensureRemovalCanBeNoted; when the sent log is not open as that left it, the
    // line is written as removeFromList writes it. Throws as removeFromList does.
    QCoro::Task<void> noteRemoval(QString key, quint64 epoch, quint64 position);
    // Removals whose lines another thread writes, one after another: the replay's network
    // thread, the moment the server's acceptance of an item is judged, before the next request
    // goes, so that no turn of this thread comes between an acceptance and the next request.
    // The sent log is taken out of the journal for the run (as noteRemoval takes it for a line)
    // and given back at its end. A line written is kept by a kill of the program; its flush, and
    // the item's leaving the decoded list, wait for noteRemovalLines on this thread.
    class RemovalLines {
    public:
        // On any thread, one call at a time: writes the removal line of `position` at the end of
        // the log; false when nothing was written (a write failed before: no more lines are
        // taken). True: the line is in the file.
        bool write(quint64 position);
        // On any thread: whether the next item's acceptance can be noted: the log open, room for
        // a line set aside, nothing failed, the run not stopped.
        bool canTake() const;

    private:
        friend class KeyValueStore;
        mutable std::mutex m_mutex;
        std::shared_ptr<QueueJournal::OpenLog> m_open;
        std::string m_key;
        quint64 m_epoch = 0;
        // Written and not yet noted on the store's thread.
        std::vector<quint64> m_unnoted;
        qint64 m_unnotedBytes = 0;
        std::exception_ptr m_error;
        // A line that could not be written (its item's acceptance is not noted).
        bool m_lineLost = false;
        bool m_stopped = false;
    };
    // Starts such a run for the list of `key` (of `epoch`), right after ensureRemovalCanBeNoted;
    // none when the log is not open as that left it (noteRemoval is used then). One run at a
    // time; until it ends, removals of that list go through noteRemovalLines only.
    std::shared_ptr<RemovalLines> beginRemovalLines(const QString& key, quint64 epoch);
    // The lines written since the last call noted as noteRemoval notes its own line: their items
    // leave the decoded list, their flush is queued. A flush that failed stops the run (no more
    // lines are taken; those in flight are still written). Throws the error of a line that
    // could not be written.
    void noteRemovalLines(RemovalLines& lines);
    // Notes what is left and gives the log back to the journal (closed after a failed write).
    void endRemovalLines(const std::shared_ptr<RemovalLines>& lines);
    // Ends once every removal left to flush later is on the disk; throws when a flush failed.
    QCoro::Task<void> waitForFlush();
    // Removals noted with Flush::Later whose flush has not ended yet, and lines of a run of
    // RemovalLines not yet noted (a power cut now may forget them).
    quint64 removalsNotYetFlushed() const;
    // Ends once the flushes under way have ended, without telling their outcome (the next
    // ensureRemovalCanBeNoted or waitForFlush tells a failure).
    QCoro::Task<void> waitForFlushesToEnd();
    // Makes sure, before an item is acted on, that its removal from the list of `key` (of the
    // given epoch) can then be noted: the sent log is open for writing with its first line
    // written and flushed (the folder too, for a new log), room for the next line is set aside
    // on the disk, and no removal left to flush later has failed. Throws the store's error
    // when the log cannot be written (the list stays as it is), and AppError when the list was
    // rewritten meanwhile. A few system calls when the log is open already.
    void ensureRemovalCanBeNoted(const QString& key, quint64 epoch);
    // The same preparation's slow part, before a run of removals (a replay): a new sent log for
    // the list of `key` is made on the store's disk thread, so the caller's thread does not wait
    // for the disk, and its flush (with the folder) is left to the flushes that take the
    // removals' lines (a power cut before it has ended may forget the log, as it may forget
    // those lines). Leaves anything that fails to ensureRemovalCanBeNoted, which tells it; a
    // failed flush is told as a removal's failed flush is.
    QCoro::Task<void> prepareRemovalLog(QString key, quint64 epoch);
    // Writes the list as it now reads into the store under a new epoch and drops the side files.
    void foldList(const QString& key);
    // The same fold with every step that can wait on the disk done on the store's disk thread,
    // so the caller's thread never waits for it: the store's write (with its flushes) is over
    // when the task ends; the side files and the item files no item names any more are removed
    // there afterwards, in order with later appends. Until then they are of an older epoch, or
    // named by no item, and never read as entries. Throws as foldList does.
    QCoro::Task<void> foldListInBackground(QString key);
    // Ends once the removals left to the disk thread have ended.
    QCoro::Task<void> waitForDiskWork();
    // While held (a replay), the store takes its files as it last saw and left them: reads and
    // writes do not look at the disk for another program's change, which the instance lock
    // keeps out meanwhile (the look takes a stat of each file, some twenty for each entry sent).
    // The first read or write after the last release looks again, as every one does otherwise.
    void holdFiles() { ++m_filesHeld; }
    void releaseFiles() { m_filesHeld = std::max(0, m_filesHeld - 1); }
    // When the value of `key` is not a list (a number, an object, JSON text of something else):
    // the store file's bytes are kept in a file of their own beside it, named as an unreadable
    // store is when moved aside, and `key` starts a new list holding the items appended to it
    // meanwhile (the side files), nothing being written over. Returns the copy's path; none
    // when the value is a list or absent. Throws when the copy or the new list cannot be
    // written (the store is then as it was), and when the value is text that is not JSON.
    std::optional<QString> keepNonListAside(const QString& key);

    // Makes `folder` readable by its owner only (0700), and the folders above it that are
    // missing (those that exist are left as they are); an existing `folder` of its owner is set
    // back to that mode. Returns why, when it cannot be made or is not a folder.
    static std::optional<QString> makeOwnerOnlyFolder(const QString& folder);

    QString path() const { return m_path; }
    QString journalPath() const { return m_path + QStringLiteral(".journal"); }
    QString sentLogPath() const { return m_path + QStringLiteral(".sent"); }
    QString filesPath() const { return m_path + QStringLiteral(".files"); }

    // Where an unreadable store file was moved aside, once: the first call after the move
    // returns its path, later calls return nothing (so the user is told once).
    std::optional<QString> takeMovedAsideNotice();
    // Reads the file now (start-up reads it early, so damage is found before the first screen).
    void ensureLoaded() const { load(); }

    // Bytes written to disk (the store and its side files) since start or the last reset.
    qint64 bytesWritten() const { return m_bytesWritten; }
    void resetBytesWritten() { m_bytesWritten = 0; }
    // Changes with every write and every change of the files noticed.
    quint64 generation() const { return m_generation; }

    // Tests point the store at a file of their own; the cached contents are dropped.
    static void setStorePathForTesting(const QString& path);
    // Tests: called after each step that changes what is on disk (a kill after any of them
    // leaves the files as they are at that call).
    static void setDiskStepHookForTesting(std::function<void()> hook);

private:
    void load() const;
    // A store of an earlier version with documents inline in its list: read entry by entry from
    // the file's bytes, the documents moved into item files, the store written again. True when
    // done (the values are then read); false to read the bytes as they are.
    bool moveInlineDocumentsOut(const QByteArray& data) const;
    void reloadIfChanged() const;
    void recordStamps(bool keepJournalStamp = false) const;
    void moveAside(const QString& why) const;
    void save();
    void put(const QString& key, Json value);
    void putMany(std::vector<std::pair<std::string, Json>> values);
    void decodeList(const QString& key) const;
    // Adds the items of the journal and drops those of the sent log, when these side files
    // belong to `key` and the epoch of `result`.
    void applySideFiles(const QString& key, StoredList& result) const;
    void dropSideFiles();
    quint64 storedEpoch() const;
    void appendLine(const QString& sidePath, const QString& key, const QByteArray& line, Flush flush = Flush::Now);
    // Drops the item at `position` from the decoded list of `key`, when it is decoded.
    void dropFromDecodedList(const QString& key, quint64 position);
    // Waits for the removals left to flush later; throws when a flush failed.
    void settleFlush();
    // Whether a side file of the current epoch belongs to `key`.
    bool sideFilesApplyTo(const QString& key) const;
    // Removes the item files that the list of `key` as now stored does not name.
    void pruneItemFiles(const QString& key);

    // An append on the worker thread: planned here, written there, applied here at its end.
    struct PendingAppend {
        QString key;
        QString path;
        QByteArray header; // not empty: the side file is started anew with this header line
        std::function<NewItem()> make;
        QString filesPath;
        quint64 listVersion = 0;
        Json item;
        qint64 bytes = 0;
        std::exception_ptr error;
        QFuture<void> done;
        bool settled = false;
    };
    // Applies the append under way once it has ended (waits for it when it has not): the
    // item joins the decoded list, the files' stamps are taken again.
    void settleAppend();
    bool appendUnderWay() const { return m_append && !m_append->settled; }
    QByteArray newSideHeader(const QString& sidePath, const QString& key) const;

    QString m_path;
    mutable bool m_loaded = false;
    mutable Json m_values = Json::object();
    // The store could not be read and could not be moved aside: every write is refused.
    mutable bool m_refuseWrites = false;
    mutable std::optional<QString> m_movedAside;
    mutable durable::FileStamp m_storeStamp;
    mutable std::optional<StoredList> m_list;
    mutable QString m_listKey;
    mutable qint64 m_bytesWritten = 0;
    mutable quint64 m_generation = 1;
    std::shared_ptr<PendingAppend> m_append;
    // A store write of foldListInBackground under way on the disk thread, which encodes the
    // values with the list's new text in place of its old one: the values in memory are those
    // being written but for that text (the new epoch is in place already), the list reads as
    // `list`, and the file is not read again meanwhile.
    struct PendingStoreWrite {
        QString key;
        std::shared_ptr<const StoredList> list; // the list as it is written
        bool keyWasThere = false;               // put back on a failure, with the epoch
        std::optional<Json> previousEpoch;
        std::string listText; // the list's new text, once encoded
        QByteArray data;
        QFuture<void> done;
        std::exception_ptr error;
        bool settled = false;
    };
    std::shared_ptr<PendingStoreWrite> m_storeWrite;
    // Applies the store write under way once it has ended (waits for it when it has not);
    // rethrows its error, the values put back as they were.
    void settleStoreWrite();
    // The last removal left to the disk thread (removals run there in order with appends).
    mutable QFuture<void> m_diskWork;
    bool diskWorkUnderWay() const { return m_diskWork.isValid() && !m_diskWork.isFinished(); }
    // Waits for the removals left to the disk thread (a write that creates a side file or an
    // item file must not meet one); takes the side files' stamps again after them.
    void settleDiskWork() const;
    void queueDiskWork(std::function<void()> work);
    // Waits for everything left to the store's threads (appends, flushes, removals).
    void settleAll();
    mutable quint64 m_listVersion = 0;
    int m_filesHeld = 0;
    // Counts the disk work queued (m_diskWork replaced), so a task tells its own from a later one.
    quint64 m_diskWorkQueued = 0;
    // The side files of the list and the files of its items; made anew when the store's path
    // changes.
    std::unique_ptr<QueueJournal> m_journal;
    // The run of removal lines under way, if any.
    std::shared_ptr<RemovalLines> m_removalLines;
};
