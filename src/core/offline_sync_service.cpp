#include "offline_sync_service.h"

#include "dual_server_api.h"
#include "platform/app_error.h"
#include "platform/connectivity_monitor.h"
#include "platform/key_value_store.h"
#include "same_member.h"

#include <QDebug>
#include <algorithm>
#include <QFile>
#include <QSaveFile>
#include <QPointer>
#include <QScopeGuard>

OfflineSyncService& OfflineSyncService::instance()
{
    static OfflineSyncService* service = new OfflineSyncService();
    return *service;
}

void OfflineSyncService::resetForTesting()
{
    disconnect(m_subscription);
    m_subscribed = false;
    m_running = false;
}

QString OfflineSyncService::createdAtText(const QDateTime& when)
{
    // QDateTime keeps milliseconds only, so the microsecond digits are always zero here.
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

bool OfflineSyncService::_isSuccessfulResponse(const HttpResponse& reply)
{
    return DualServerApi::isSuccessfulResponse(reply);
}

QString OfflineSyncService::_norm(const Json& value)
{
    return same_member::norm(value);
}

QString OfflineSyncService::sentLogPath() const
{
    return KeyValueStore::instance().path() + QStringLiteral(".sent");
}

void OfflineSyncService::writeSentLog(size_t snapshotSize, const std::vector<size_t>& sent)
{
    Json log{{"queue_length", snapshotSize}, {"sent", sent}};
    QSaveFile file(sentLogPath());
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(QStringLiteral("Cannot write the sent log: ") + file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(json::dumpUtf8(log));
    if (!file.commit())
        throw AppError(QStringLiteral("Cannot write the sent log: ") + file.errorString());
}

void OfflineSyncService::applySentLog()
{
    QFile file(sentLogPath());
    if (m_running || !file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        return;
    const auto log = json::tryParse(file.readAll());
    file.close();
    const std::string* text = KeyValueStore::instance().stringUtf8(QString::fromLatin1(kStoreKey));
    Json queue = text && !text->empty() ? Json::parse(*text, nullptr, false) : Json::array();
    const size_t length = log ? size_t(json::wholeNumber(json::field(*log, "queue_length"))) : 0;
    const Json& sent = log ? json::field(*log, "sent") : Json();
    // The sent entries are among the first `queue_length` of the list: a replay's snapshot,
    // after which only appends happen until the log is applied.
    if (queue.is_array() && sent.is_array() && length <= queue.size()) {
        std::vector<size_t> indices;
        for (const Json& i : sent)
            if (i.is_number_unsigned() && i.get<size_t>() < length)
                indices.push_back(i.get<size_t>());
        std::sort(indices.begin(), indices.end());
        indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
        for (auto it = indices.rbegin(); it != indices.rend(); ++it)
            queue.erase(queue.begin() + std::ptrdiff_t(*it));
        if (!indices.empty())
            writeQueue(std::move(queue));
    }
    QFile::remove(sentLogPath());
}

const Json* OfflineSyncService::readQueueJson()
{
    applySentLog();
    KeyValueStore& store = KeyValueStore::instance();
    if (m_decodedGeneration != store.generation()) {
        const std::string* text = store.stringUtf8(QString::fromLatin1(kStoreKey));
        m_decodedPresent = false;
        m_decoded = Json();
        if (text && !text->empty()) {
            try {
                m_decoded = Json::parse(*text);
            } catch (const Json::parse_error& e) {
                throw PlatformError(QStringLiteral("FormatException: ") + QString::fromUtf8(e.what()));
            }
            m_decodedPresent = true;
        }
        m_decodedGeneration = store.generation();
    }
    return m_decodedPresent ? &m_decoded : nullptr;
}

Json OfflineSyncService::readQueueList()
{
    const Json* value = readQueueJson();
    if (!value)
        return Json::array();
    if (!value->is_array())
        throw PlatformError(QStringLiteral("The offline queue is not a list"));
    return *value;
}

void OfflineSyncService::writeQueue(Json list)
{
    KeyValueStore& store = KeyValueStore::instance();
    m_decodedGeneration = 0;
    store.setStringUtf8(QString::fromLatin1(kStoreKey), list.dump(-1, ' ', false, Json::error_handler_t::replace));
    m_decoded = std::move(list);
    m_decodedPresent = true;
    m_decodedGeneration = store.generation();
}

void OfflineSyncService::appendEntry(Json entry)
{
    // Read, append and write with no await in between, so two enqueues never lose an entry.
    Json list = readQueueList();
    list.push_back(std::move(entry));
    writeQueue(std::move(list));
    emit queueChanged();
}

QCoro::Task<void> OfflineSyncService::enqueueJsonPost(Json body, QString endpoint, QString type)
{
    Json entry = Json::object();
    entry["kind"] = "json";
    entry["endpoint"] = endpoint.toStdString();
    entry["method"] = "POST";
    entry["headers"] = Json{{"Content-Type", "application/json"}};
    entry["body"] = std::move(body);
    entry["type"] = type.toStdString();
    entry["created_at"] = createdAtText(QDateTime::currentDateTime()).toStdString();
    appendEntry(std::move(entry));
    co_return;
}

QCoro::Task<void> OfflineSyncService::enqueueMultipartPost(QString endpoint, Json fields, std::optional<QString> fileBase64,
                                                           std::optional<QString> fileName, QString type)
{
    Json entry = Json::object();
    entry["kind"] = "multipart";
    entry["endpoint"] = endpoint.toStdString();
    entry["method"] = "POST";
    entry["fields"] = std::move(fields);
    entry["file_field_name"] = "document";
    entry["file_name"] = fileName ? Json(fileName->toStdString()) : Json(nullptr);
    entry["file_base64"] = fileBase64 ? Json(fileBase64->toStdString()) : Json(nullptr);
    entry["type"] = type.toStdString();
    entry["created_at"] = createdAtText(QDateTime::currentDateTime()).toStdString();
    appendEntry(std::move(entry));
    co_return;
}

QCoro::Task<int> OfflineSyncService::pendingCount()
{
    const Json* value = readQueueJson();
    if (!value || !value->is_array())
        co_return 0;
    // While a replay runs, the entries it has sent are still in the stored list.
    const int count = int(value->size() - qMin(value->size(), m_sentNotRemoved));
    co_return count;
}

QCoro::Task<bool> OfflineSyncService::hasPendingRegistrationDuplicate(Json member)
{
    const Json* stored = readQueueJson();
    if (!stored || !stored->is_array())
        co_return false;
    // A copy: the loop below must not depend on the cache staying as it is.
    const Json value = *stored;

    for (const Json& entry : value) {
        if (!entry.is_object())
            continue;
        const Json& kind = json::field(entry, "kind");
        if (!kind.is_string() || json::text(kind) != QLatin1String("json"))
            continue;
        if (!json::text(json::field(entry, "endpoint")).contains(QLatin1String("register_member.php")))
            continue;
        const Json& body = json::field(entry, "body");
        if (!body.is_object())
            continue;
        if (same_member::isSameMember(member, body))
            co_return true;
    }
    co_return false;
}

QCoro::Task<void> OfflineSyncService::start()
{
    ConnectivityMonitor& monitor = ConnectivityMonitor::instance();
    if (!m_subscribed) {
        m_subscribed = true;
        m_subscription = connect(&monitor, &ConnectivityMonitor::changed, this, [this](const QList<ConnectionKind>& kinds) {
            if (ConnectivityMonitor::isOffline(kinds))
                return;
            // A failed replay ends that replay only; the subscription stays.
            [](OfflineSyncService* self) -> QCoro::Task<void> {
                try {
                    co_await self->syncPending();
                } catch (const std::exception& e) {
                    qWarning() << "Offline replay failed:" << e.what();
                }
            }(this);
        });
    }
    if (!monitor.isOffline())
        co_await syncPending();
}

QCoro::Task<bool> OfflineSyncService::replayEntry(const Json& entry)
{
    if (!entry.is_object())
        co_return false;
    const QString kind = json::has(entry, "kind") && !json::field(entry, "kind").is_null()
        ? json::text(json::field(entry, "kind")) : QStringLiteral("json");
    const QString endpoint = json::text(json::field(entry, "endpoint"));
    const QString method = json::has(entry, "method") && !json::field(entry, "method").is_null()
        ? json::text(json::field(entry, "method")).toUpper() : QStringLiteral("POST");
    if (endpoint.isEmpty() || method != QLatin1String("POST"))
        co_return false;

    try {
        const QUrl url(endpoint, QUrl::StrictMode);
        if (!url.isValid())
            co_return false;

        if (kind == QLatin1String("multipart")) {
            const Json& fields = json::field(entry, "fields");
            if (!fields.is_object())
                co_return false;
            QList<MultipartPart> parts;
            for (auto it = fields.begin(); it != fields.end(); ++it)
                parts << MultipartPart::text(QString::fromStdString(it.key()), json::text(it.value()));
            const QString base64 = json::text(json::field(entry, "file_base64"));
            if (!base64.isEmpty()) {
                auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded)
                    co_return false;
                const Json& fieldName = json::field(entry, "file_field_name");
                const Json& fileName = json::field(entry, "file_name");
                parts << MultipartPart::file(fieldName.is_null() ? QStringLiteral("document") : json::text(fieldName),
                                             fileName.is_null() ? QStringLiteral("offline_upload.bin") : json::text(fileName),
                                             *decoded, "application/octet-stream");
            }
            const HttpResponse reply = co_await HttpClient::send(HttpRequest::postMultipart(url, std::move(parts), m_replayTimeout));
            co_return _isSuccessfulResponse(reply);
        }

        const Json& body = json::field(entry, "body");
        if (!body.is_object())
            co_return false;
        const HttpResponse reply = co_await HttpClient::send(HttpRequest::postJson(url, json::dumpUtf8(body), m_replayTimeout));
        if (!_isSuccessfulResponse(reply))
            co_return false;
        try {
            co_await DualServerApi::mirrorJsonToSecondary(body, endpoint);
        } catch (const std::exception& e) {
            qDebug() << "Copy to the secondary server failed:" << e.what();
        }
        co_return true;
    } catch (const std::exception& e) {
        qDebug() << "Replay of a queued submission failed:" << e.what();
        co_return false;
    }
}

QCoro::Task<void> OfflineSyncService::syncPending()
{
    if (m_running)
        co_return;
    m_running = true;
    QPointer<OfflineSyncService> self = this;
    auto clearFlag = qScopeGuard([self] {
        if (self) {
            self->m_running = false;
            self->m_sentNotRemoved = 0;
            emit self->replayFinished();
        }
    });

    m_running = false;
    const Json* initial = readQueueJson(); // applies the log of a replay that was cut off
    m_running = true;
    if (!initial)
        co_return;
    if (!initial->is_array())
        throw PlatformError(QStringLiteral("The offline queue is not a list"));
    const Json entries = *initial;
    if (entries.empty())
        co_return;

    // The stored list keeps its first N entries (this replay's snapshot) until the end;
    // enqueues only append. Each sent entry is noted in the sent log at once, so a replay
    // cut off part-way (the program closed) never sends it again; the queue itself is
    // rewritten once, at the end.
    std::vector<size_t> sent;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!co_await replayEntry(entries[i]))
            continue;
        if (!self)
            co_return;
        sent.push_back(i);
        writeSentLog(entries.size(), sent);
        m_sentNotRemoved = sent.size();
        emit queueChanged();
    }
    if (!self || sent.empty())
        co_return;

    // Re-read and write back with no await in between: the kept entries in their order,
    // then those queued while the replay ran.
    Json stored = readQueueList();
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
        if (*it < stored.size())
            stored.erase(stored.begin() + std::ptrdiff_t(*it));
    writeQueue(std::move(stored));
    QFile::remove(sentLogPath());
    m_sentNotRemoved = 0;
    emit queueChanged();
}
