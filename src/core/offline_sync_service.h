#pragma once
// The offline submission queue: submissions that could not be sent are kept in the per-user
// store under "pending_submissions" and replayed later, one at a time, to their stored
// primary-server address. Only this service reads or rewrites the queue; screens enqueue.
#include "platform/http_client.h"
#include "platform/json_values.h"

#include <QDateTime>
#include <QObject>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

class OfflineSyncService : public QObject {
    Q_OBJECT
public:
    static OfflineSyncService& instance();

    static constexpr const char* kStoreKey = "pending_submissions";

    QCoro::Task<void> start();
    QCoro::Task<void> enqueueJsonPost(Json body, QString endpoint, QString type);
    QCoro::Task<void> enqueueMultipartPost(QString endpoint, Json fields, std::optional<QString> fileBase64,
                                           std::optional<QString> fileName, QString type);
    QCoro::Task<int> pendingCount();
    QCoro::Task<void> syncPending();
    QCoro::Task<bool> hasPendingRegistrationDuplicate(Json member);

    static bool _isSuccessfulResponse(const HttpResponse& reply);
    static QString _norm(const Json& value);
    // The local time in ISO-8601 form without a zone: milliseconds always, microseconds when
    // they are not zero.
    static QString createdAtText(const QDateTime& when);

    bool isReplaying() const { return m_running; }
    // Time-out of each replayed POST.
    std::chrono::milliseconds replayTimeout() const { return m_replayTimeout; }
    void setReplayTimeout(std::chrono::milliseconds t) { m_replayTimeout = t; }

    // Forgets the subscription and the running flag (tests start each case afresh).
    void resetForTesting();

signals:
    void replayFinished();
    void queueChanged();

private:
    OfflineSyncService() = default;
    // The decoded queue: nullptr when the key is absent or empty; throws on text that is not
    // JSON. Decoded once and kept until the stored text changes.
    const Json* readQueueJson();
    // The sent log: a small file beside the store that names the entries of the running replay
    // already sent. Written after each sent entry (the queue itself is rewritten once, at the
    // end), and applied to the queue before anything else reads it after a replay was cut off.
    QString sentLogPath() const;
    void writeSentLog(size_t snapshotSize, const std::vector<size_t>& sent);
    void applySentLog();
    Json readQueueList(); // empty list when absent; throws when not JSON or not a list
    void writeQueue(Json list);
    void appendEntry(Json entry);
    QCoro::Task<bool> replayEntry(const Json& entry);

    bool m_subscribed = false;
    bool m_running = false;
    std::chrono::milliseconds m_replayTimeout{std::chrono::seconds(30)};
    QMetaObject::Connection m_subscription;
    // The queue as last decoded, and the store generation it belongs to.
    Json m_decoded;
    bool m_decodedPresent = false;
    quint64 m_decodedGeneration = 0;
    // Entries of the running replay that have been sent but are still in the stored list.
    size_t m_sentNotRemoved = 0;
};
