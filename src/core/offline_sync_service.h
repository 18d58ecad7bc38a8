#pragma once
// The offline submission queue: submissions that could not be sent are kept in the per-user
// store under "pending_submissions" and replayed later, one at a time, to their stored
// primary-server address. Only this service reads or rewrites the queue; screens enqueue.
//
// The queue is the store's journaled list: an enqueue adds one line to the journal beside the
// store (its cost does not grow with the queue), each entry the primary accepts is noted at
// once in the sent log (before the best-effort copy to the secondary), and the replay folds
// both into "pending_submissions" once, at its end.
#include "platform/http_client.h"
#include "platform/json_values.h"
#include "platform/key_value_store.h"

#include <QDateTime>
#include <QObject>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

class OfflineSyncService : public QObject {
    Q_OBJECT
public:
    static OfflineSyncService& instance();

    static constexpr const char* kStoreKey = "pending_submissions";
    // Accepted entries whose sent marks may wait for their flush at once during a replay: a
    // power cut re-sends at most these and the entry in flight (a kill of the program, only
    // the entry in flight).
    static constexpr quint64 kMaxUnflushedRemovals = 64;

    // How far a replay goes: through the whole queue, or, at the program's start, no further
    // than the first entry that got no answer within its time-out (the rest waits for the next
    // replay, so a silent server holds the first screen for one time-out only).
    enum class ReplayScope { Whole, UntilSilence };

    QCoro::Task<void> start(ReplayScope scope = ReplayScope::Whole);
    // Whether start() has a replay to run: entries are queued, or the queue cannot be read as a
    // list (start() then reports that). Throws the store's errors.
    bool hasEntriesToReplay();
    // `mayHold`: the servers other than the primary (AddressWalk::serverOf names) that may hold
    // the body already (an earlier send got no whole answer there, or a 2xx it could not read);
    // the entry notes them under "may_hold" and the replay sends no copy there. The primary is
    // never among them: a body it may hold is not queued (its screen says the outcome is unknown).
    QCoro::Task<void> enqueueJsonPost(Json body, QString endpoint, QString type, QStringList mayHold = {});
    QCoro::Task<void> enqueueMultipartPost(QString endpoint, Json fields, std::optional<QString> fileBase64,
                                           std::optional<QString> fileName, QString type);
    // A submission written to the queue before it is sent directly: the handle of that entry.
    // The replay leaves a held entry alone until it is released; a program that ends
    // meanwhile (closed, killed) leaves it queued for the next start, so a submission once
    // held is sent at least once. Held entries are not counted as pending.
    struct Held {
        quint64 id = 0;
        explicit operator bool() const { return id != 0; }
    };
    // Queue the entry as enqueueJsonPost / enqueueMultipartPost do (and fail as they do), and
    // hold it.
    QCoro::Task<Held> holdJsonPost(Json body, QString endpoint, QString type);
    QCoro::Task<Held> holdMultipartPost(QString endpoint, Json fields, std::optional<QString> fileBase64,
                                        std::optional<QString> fileName, QString type);
    // The direct send of a held entry has ended. `drop`: the entry leaves the queue (noted in
    // the store's sent log: the server took it, or its screen does not keep it); otherwise it
    // stays queued for the replay. Never throws: an entry that cannot be dropped stays queued.
    void releaseHeld(Held held, bool drop);
    // Whether a queued entry is held by a direct send under way.
    bool isHeld(const Json& entry) const;
    int heldCount() const { return int(m_held.size()); }

    // What tells a queued entry apart: its kind, address, type and time of queueing (the time
    // of a held entry is made unique among the entries this program holds).
    struct HeldKey {
        std::string kind, endpoint, type, createdAt;
    };
    // An entry set aside (the primary may hold it): what tells it apart, and its type and time
    // of queueing as the user is shown them.
    struct SetAside {
        HeldKey key;
        QString label;
    };
    // The entries queued now that are set aside, in the queue's order (none while the queue
    // cannot be read as a list). Throws the store's errors.
    std::vector<SetAside> setAsideEntries();

    QCoro::Task<int> pendingCount();
    // `resend`: set-aside entries the user chose to send again (having checked that the server
    // lacks them); this replay posts each of them once, as an entry never set aside. Their mark
    // stays on the disk: an entry the primary accepts leaves the queue, one that gets no whole
    // answer again is set aside again, and any other stays queued and set aside. The replays
    // that run by themselves pass none.
    QCoro::Task<void> syncPending(ReplayScope scope = ReplayScope::Whole, std::vector<HeldKey> resend = {});
    QCoro::Task<bool> hasPendingRegistrationDuplicate(Json member);

    // The replay's success test: status 200 to 299 and a JSON object whose `success` is true
    // or whose `status` is the text "success".
    static bool _isSuccessfulResponse(const HttpResponse& reply);
    // A replayed entry's answer that says the script ran but cannot be read: status 200 to 299
    // and a body that is not a JSON object (a warning printed before the JSON, an empty body,
    // HTML). Such an entry is taken as sent: it is never posted again by itself, and the user is
    // told which entries to check (takeSentUnreadNotice). A JSON object that is no acceptance
    // (`"success": false`) is a refusal: the entry stays queued.
    static bool _ranWithUnreadableAnswer(const HttpResponse& reply);
    static QString _norm(const Json& value);
    // The local time in ISO-8601 form without a zone: milliseconds always, microseconds when
    // they are not zero.
    static QString createdAtText(const QDateTime& when);

    bool isReplaying() const { return m_running; }
    // The replay under way: how many of the entries it took from the queue can be sent, and how
    // many of them the primary server has accepted so far (both 0 when none runs).
    int replayTotal() const { return m_replayTotal; }
    int replaySent() const { return m_replaySent; }

    // A queue value that was not a list (a number, an object, JSON text of something else) is
    // kept aside with the whole store file and a new queue is started (see KeyValueStore::
    // keepNonListAside). The first call after that returns the copy's path, later calls return
    // nothing, so the user is told once.
    std::optional<QString> takeSetAsideNotice() { return std::exchange(m_setAside, std::nullopt); }
    // A replay found that the store cannot note an accepted entry (a full or read-only disk):
    // it sent nothing more and the queue is as it was. True once for each time the store stops
    // taking writes (after it took them again, a new failure is told again).
    bool takeStoreNotWritableNotice() { return std::exchange(m_notWritableNotice, false); }
    // The entries replayed since the last call that a server answered 2xx with an answer that
    // cannot be read (taken as sent): each as its type and the time it was queued, for the user
    // to check. Empty when there are none.
    QStringList takeSentUnreadNotice() { return std::exchange(m_sentUnread, {}); }
    // The entries replayed since the last call whose POST was written and got no whole answer
    // (the connection dropped, no answer within the time-out): the primary may hold them. Each
    // stays queued, marked "primary" under "may_hold", and is never posted again by a replay;
    // named as takeSentUnreadNotice names them, for the user to check. Empty when there are none.
    QStringList takeMayHaveArrivedNotice() { return std::exchange(m_mayHaveArrived, {}); }
    // Time-out of each replayed POST.
    std::chrono::milliseconds replayTimeout() const { return m_replayTimeout; }
    void setReplayTimeout(std::chrono::milliseconds t) { m_replayTimeout = t; }

    // Forgets the subscription and the running flag (tests start each case afresh).
    void resetForTesting();
    // Tests: called with the file's path on the thread that reads a queued entry's document,
    // just before it reads it (an empty function: none).
    static void setDocumentReadHookForTesting(std::function<void(const QString& path)> hook);

signals:
    void replayFinished();
    void queueChanged();
    // The replay under way has accepted `sent` of its `total` entries (emitted at its start and
    // after each accepted entry).
    void replayProgress(int sent, int total);
    // A queue value that was not a list has just been kept aside (takeSetAsideNotice tells
    // where).
    void queueSetAside();
    // The store has just been found unable to note accepted entries (see
    // takeStoreNotWritableNotice).
    void storeNotWritable();
    // A replay has taken entries as sent whose answers could not be read (see
    // takeSentUnreadNotice).
    void sentWithUnreadableAnswers();
    // A replay has set aside entries the primary may hold (see takeMayHaveArrivedNotice).
    void entriesMayHaveArrived();

private:
    OfflineSyncService() = default;
    // A request built from a queued entry, with the body to copy to the secondary afterwards
    // (JSON entries only); none when the entry cannot be sent and stays queued.
    struct Prepared {
        HttpRequest request;
        std::optional<Json> mirrorBody;
        QString endpoint;
        // The entry notes that the secondary may hold it: no copy goes there.
        bool secondaryMayHoldIt = false;
        // What the user is told the entry is: its type and the time it was queued.
        QString label;
    };
    // What building the request of a queued entry needs, copied out of the stored list on the
    // calling thread (the store may release the entry meanwhile): the document is read, or its
    // Base64 text decoded, and the body encoded from this on a worker thread.
    struct Plan {
        QUrl url;
        QString endpoint;
        std::chrono::milliseconds timeout{0};
        bool multipart = false;
        Json body;                                 // JSON entries: the body, sent and copied
        QList<MultipartPart> parts;                // multipart entries: the text fields
        std::optional<KeyValueStore::ItemFile> file; // the document in a file of its own
        std::optional<QByteArray> base64;          // or inline, as its Base64 text
        QString fileField, fileName;
        bool secondaryMayHoldIt = false;
        QString label;
    };
    // None when the entry cannot be sent and stays queued. Reads nothing from the disk.
    // `resent`: a set-aside entry the user chose to send again (its mark is passed over).
    std::optional<Plan> plan(const Json& entry, bool resent = false) const;
    // The request of a plan, built on a worker thread while the caller's event loop goes on;
    // none when the document cannot be read whole or its text does not decode (the entry stays
    // queued). Throws AppError as the store does.
    static QCoro::Task<std::optional<Prepared>> prepare(std::optional<Plan> planned);
    static std::optional<Prepared> build(Plan plan);
    // The queue as stored (with its side files applied); throws when the text is not JSON. A
    // value that is not a list is kept aside first and a new queue started; when that cannot
    // be done the value reads as not a list.
    const KeyValueStore::StoredList& stored();
    void setProgress(int sent, int total);
    QCoro::Task<void> appendEntry(std::function<Json()> make);
    QCoro::Task<void> appendJsonPost(Json body, QString endpoint, QString type, QString createdAt, QStringList mayHold = {});
    QCoro::Task<void> appendMultipartPost(QString endpoint, Json fields, std::optional<QString> fileBase64,
                                          std::optional<QString> fileName, QString type, QString createdAt);
    static HeldKey keyOf(const Json& entry);
    static bool matches(const HeldKey& key, const Json& entry);
    QString uniqueHoldTime();
    QCoro::Task<Held> hold(HeldKey key, std::function<QCoro::Task<void>()> append);
    // Queues the entry at `position` again marked "primary" under "may_hold" and notes the
    // entry itself removed: false when it is gone or its copy could not be written (it stays
    // as it was, and this program does not send it again). Throws the store's errors of the
    // removal.
    QCoro::Task<bool> keepAside(quint64 epoch, quint64 position);
    bool isKeptAside(const Json& entry) const;
    std::vector<HeldKey> m_keptAside;

    bool m_subscribed = false;
    bool m_running = false;
    int m_replayTotal = 0;
    int m_replaySent = 0;
    std::optional<QString> m_setAside;
    QStringList m_sentUnread;
    QStringList m_mayHaveArrived;
    bool m_notWritableTold = false;
    bool m_notWritableNotice = false;
    std::chrono::milliseconds m_replayTimeout{std::chrono::seconds(30)};
    QMetaObject::Connection m_subscription;
    std::vector<std::pair<quint64, HeldKey>> m_held;
    quint64 m_nextHeld = 1;
    QDateTime m_lastHoldTime;
};
