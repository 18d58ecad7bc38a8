#include "offline_sync_service.h"

#include "address_walk.h"
#include "dual_server_api.h"
#include "platform/app_error.h"
#include "platform/background_task.h"
#include "platform/connectivity_monitor.h"
#include "platform/key_value_store.h"
#include "same_member.h"

#include <QDebug>
#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QPointer>
#include <QScopeGuard>

namespace {
// Whether a queued entry notes that the primary may hold it already (a replayed POST of it got
// no whole answer): it is set aside, kept queued and never posted again by a replay.
bool primaryMayHold(const Json& entry)
{
    if (!entry.is_object())
        return false;
    const Json& mayHold = json::field(entry, "may_hold");
    if (!mayHold.is_array())
        return false;
    return std::any_of(mayHold.begin(), mayHold.end(), [](const Json& server) {
        return server.is_string() && server.get_ref<const std::string&>() == AddressWalk::kPrimary;
    });
}

// What decides whether a queued entry can be sent, read without building its request: false
// when it stays queued untried. An entry whose document is in a file of its own can be sent
// when that file is whole: `file` is then set, for the caller to look at on the disk.
// `resent`: a set-aside entry the user chose to send again.
bool canBeSent(const Json& entry, std::optional<KeyValueStore::ItemFile>& file, bool resent)
{
    file.reset();
    if (!entry.is_object() || (primaryMayHold(entry) && !resent))
        return false;
    const QString kind = json::has(entry, "kind") && !json::field(entry, "kind").is_null()
        ? json::text(json::field(entry, "kind")) : QStringLiteral("json");
    const QString endpoint = json::text(json::field(entry, "endpoint"));
    const QString method = json::has(entry, "method") && !json::field(entry, "method").is_null()
        ? json::text(json::field(entry, "method")).toUpper() : QStringLiteral("POST");
    if (endpoint.isEmpty() || method != QLatin1String("POST") || !QUrl(endpoint, QUrl::StrictMode).isValid())
        return false;
    if (kind != QLatin1String("multipart"))
        return json::field(entry, "body").is_object();
    if (!json::field(entry, "fields").is_object())
        return false;
    if ((file = KeyValueStore::instance().itemFile(entry)))
        return true;
    if (json::has(entry, "#file"))
        return false;
    const Json& base64 = json::field(entry, "file_base64");
    if (!base64.is_string())
        return true; // no document, or one in its text form (checked when it is sent)
    const std::string& text = base64.get_ref<const std::string&>();
    return text.empty()
        || bool(QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                               QByteArray::AbortOnBase64DecodingErrors));
}
} // namespace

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
    m_replayTotal = m_replaySent = 0;
    m_setAside.reset();
    m_held.clear();
    m_keptAside.clear();
    m_lastHoldTime = QDateTime();
    m_notWritableTold = m_notWritableNotice = false;
}

void OfflineSyncService::setProgress(int sent, int total)
{
    m_replaySent = sent;
    m_replayTotal = total;
    emit replayProgress(sent, total);
}

QString OfflineSyncService::createdAtText(const QDateTime& when)
{
    // QDateTime keeps milliseconds only, so the microsecond digits are always zero here.
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

bool OfflineSyncService::_ranWithUnreadableAnswer(const HttpResponse& reply)
{
    if (reply.status < 200 || reply.status > 299)
        return false;
    const auto body = json::tryParse(reply.body);
    return !body || !body->is_object();
}

bool OfflineSyncService::_isSuccessfulResponse(const HttpResponse& reply)
{
    if (reply.status < 200 || reply.status > 299)
        return false;
    const auto body = json::tryParse(reply.body);
    if (!body || !body->is_object())
        return false;
    if (json::isTrue(json::field(*body, "success")))
        return true;
    // Some scripts (the branch form's hifadhi_tawi.php among them) say so with the text
    // "success" under `status` instead: an entry they saved must not be sent again.
    const Json& status = json::field(*body, "status");
    return status.is_string() && status.get_ref<const std::string&>() == "success";
}

QString OfflineSyncService::_norm(const Json& value)
{
    return same_member::norm(value);
}

const KeyValueStore::StoredList& OfflineSyncService::stored()
{
    KeyValueStore& store = KeyValueStore::instance();
    const QString key = QString::fromLatin1(kStoreKey);
    if (store.list(key).state == KeyValueStore::StoredList::State::NotList) {
        // Neither thrown away nor left to block every later submission: the store's bytes are
        // kept aside for whoever mends them, and the queue starts anew at once.
        try {
            if (const auto aside = store.keepNonListAside(key)) {
                m_setAside = *aside;
                emit queueSetAside();
                emit queueChanged();
            }
        } catch (const std::exception& e) {
            qWarning() << "The offline queue is not a list and could not be kept aside:" << e.what();
        }
    }
    return store.list(key);
}

QCoro::Task<void> OfflineSyncService::appendEntry(std::function<Json()> make)
{
    // One line added to the journal: the cost does not depend on how many entries wait. The
    // entry is built, encoded and written (flushed) on the store's worker thread, so a multi-MiB
    // entry does not freeze the window; it counts as queued only once that write has ended.
    KeyValueStore& store = KeyValueStore::instance();
    if (stored().state == KeyValueStore::StoredList::State::NotList)
        throw PlatformError(QStringLiteral("The offline queue is not a list"));
    QPointer<OfflineSyncService> self = this;
    const QString key = QString::fromLatin1(kStoreKey);
    co_await store.appendToListInBackground(key, std::move(make));
    if (self)
        emit queueChanged();
}

QCoro::Task<void> OfflineSyncService::enqueueJsonPost(Json body, QString endpoint, QString type, QStringList mayHold)
{
    const QString createdAt = createdAtText(QDateTime::currentDateTime());
    co_await appendJsonPost(std::move(body), std::move(endpoint), std::move(type), createdAt, std::move(mayHold));
}

QCoro::Task<void> OfflineSyncService::appendJsonPost(Json body, QString endpoint, QString type, QString createdAt, QStringList mayHold)
{
    // The primary is the replay's own address: a body it may hold is not queued.
    mayHold.removeAll(QString::fromLatin1(AddressWalk::kPrimary));
    mayHold.removeDuplicates();
    std::function<Json()> make = [body = std::move(body), endpoint, type, createdAt, mayHold]() mutable {
        Json entry = Json::object();
        entry["kind"] = "json";
        entry["endpoint"] = endpoint.toStdString();
        entry["method"] = "POST";
        entry["headers"] = Json{{"Content-Type", "application/json"}};
        entry["body"] = std::move(body);
        entry["type"] = type.toStdString();
        entry["created_at"] = createdAt.toStdString();
        // Written only when there is something to note: an entry without it (all entries of
        // earlier versions) is held by no server but the one that accepts it.
        if (!mayHold.isEmpty()) {
            Json servers = Json::array();
            for (const QString& server : mayHold)
                servers.push_back(server.toStdString());
            entry["may_hold"] = std::move(servers);
        }
        return entry;
    };
    co_await appendEntry(std::move(make));
}

QCoro::Task<void> OfflineSyncService::enqueueMultipartPost(QString endpoint, Json fields, std::optional<QString> fileBase64,
                                                           std::optional<QString> fileName, QString type)
{
    const QString createdAt = createdAtText(QDateTime::currentDateTime());
    co_await appendMultipartPost(std::move(endpoint), std::move(fields), std::move(fileBase64), std::move(fileName),
                                 std::move(type), createdAt);
}

QCoro::Task<void> OfflineSyncService::appendMultipartPost(QString endpoint, Json fields, std::optional<QString> fileBase64,
                                                          std::optional<QString> fileName, QString type, QString createdAt)
{
    std::function<KeyValueStore::NewItem()> make = [endpoint, fields = std::move(fields), fileBase64 = std::move(fileBase64), fileName, type,
                                                     createdAt]() mutable {
        KeyValueStore::NewItem made;
        Json& entry = made.item;
        entry = Json::object();
        entry["kind"] = "multipart";
        entry["endpoint"] = endpoint.toStdString();
        entry["method"] = "POST";
        entry["fields"] = std::move(fields);
        entry["file_field_name"] = "document";
        entry["file_name"] = fileName ? Json(fileName->toStdString()) : Json(nullptr);
        entry["file_base64"] = nullptr;
        if (fileBase64 && !fileBase64->isEmpty()) {
            // The document is kept as its bytes, in a file of its own beside the store: the
            // replay sends them as they are, with no JSON to read nor Base64 to decode. Text that
            // would not come back letter for letter from its bytes stays inline.
            const QByteArray base64 = fileBase64->toLatin1();
            auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
            if (decoded && decoded.decoded.toBase64() == base64) {
                made.field = "file_base64";
                made.bytes = std::move(*decoded);
            } else {
                entry["file_base64"] = fileBase64->toStdString();
            }
        } else if (fileBase64) {
            entry["file_base64"] = fileBase64->toStdString();
        }
        fileBase64.reset();
        entry["type"] = type.toStdString();
        entry["created_at"] = createdAt.toStdString();
        return made;
    };
    KeyValueStore& store = KeyValueStore::instance();
    if (stored().state == KeyValueStore::StoredList::State::NotList)
        throw PlatformError(QStringLiteral("The offline queue is not a list"));
    QPointer<OfflineSyncService> self = this;
    co_await store.appendToListInBackground(QString::fromLatin1(kStoreKey), std::move(make));
    if (self)
        emit queueChanged();
}

QString OfflineSyncService::uniqueHoldTime()
{
    // Two holds in one millisecond get times one millisecond apart, so each held entry is told
    // apart from the others by its time.
    QDateTime now = QDateTime::currentDateTime();
    if (m_lastHoldTime.isValid() && now <= m_lastHoldTime)
        now = m_lastHoldTime.addMSecs(1);
    m_lastHoldTime = now;
    return createdAtText(now);
}

OfflineSyncService::HeldKey OfflineSyncService::keyOf(const Json& entry)
{
    if (!entry.is_object())
        return {};
    const auto textOf = [&entry](const char* name) -> std::string {
        const Json& v = json::field(entry, name);
        return v.is_string() ? v.get<std::string>() : std::string();
    };
    const Json& kind = json::field(entry, "kind");
    return {kind.is_null() ? std::string("json") : textOf("kind"), textOf("endpoint"), textOf("type"), textOf("created_at")};
}

std::vector<OfflineSyncService::SetAside> OfflineSyncService::setAsideEntries()
{
    std::vector<SetAside> found;
    const auto& now = stored();
    if (now.state == KeyValueStore::StoredList::State::NotList)
        return found;
    for (const Json& entry : now.items)
        if (primaryMayHold(entry) && !isHeld(entry))
            found.push_back({keyOf(entry), json::text(json::field(entry, "type")) + QLatin1Char(' ')
                                               + json::text(json::field(entry, "created_at"))});
    return found;
}

bool OfflineSyncService::matches(const HeldKey& key, const Json& entry)
{
    if (!entry.is_object())
        return false;
    const auto textOf = [&entry](const char* name) -> std::string {
        const Json& v = json::field(entry, name);
        return v.is_string() ? v.get<std::string>() : std::string();
    };
    const Json& kind = json::field(entry, "kind");
    const std::string kindText = kind.is_null() ? std::string("json") : textOf("kind");
    return textOf("created_at") == key.createdAt && kindText == key.kind && textOf("endpoint") == key.endpoint
        && textOf("type") == key.type;
}

bool OfflineSyncService::isHeld(const Json& entry) const
{
    for (const auto& [id, key] : m_held)
        if (matches(key, entry))
            return true;
    return false;
}

QCoro::Task<OfflineSyncService::Held> OfflineSyncService::hold(HeldKey key, std::function<QCoro::Task<void>()> append)
{
    // Held before its line is written, so that no replay ever sees the entry unheld while its
    // direct send may still run.
    const quint64 id = m_nextHeld++;
    m_held.emplace_back(id, std::move(key));
    QPointer<OfflineSyncService> self = this;
    try {
        co_await append();
    } catch (...) {
        if (self)
            std::erase_if(m_held, [id](const auto& held) { return held.first == id; });
        throw;
    }
    co_return Held{id};
}

QCoro::Task<OfflineSyncService::Held> OfflineSyncService::holdJsonPost(Json body, QString endpoint, QString type)
{
    const QString createdAt = uniqueHoldTime();
    HeldKey key{"json", endpoint.toStdString(), type.toStdString(), createdAt.toStdString()};
    // Named, not a temporary of the await's expression.
    std::function<QCoro::Task<void>()> append = [this, body = std::move(body), endpoint, type, createdAt]() mutable {
        return appendJsonPost(std::move(body), endpoint, type, createdAt);
    };
    const Held held = co_await hold(std::move(key), std::move(append));
    co_return held;
}

QCoro::Task<OfflineSyncService::Held> OfflineSyncService::holdMultipartPost(QString endpoint, Json fields,
                                                                           std::optional<QString> fileBase64,
                                                                           std::optional<QString> fileName, QString type)
{
    const QString createdAt = uniqueHoldTime();
    HeldKey key{"multipart", endpoint.toStdString(), type.toStdString(), createdAt.toStdString()};
    std::function<QCoro::Task<void>()> append = [this, endpoint, fields = std::move(fields), fileBase64 = std::move(fileBase64),
                                                 fileName, type, createdAt]() mutable {
        return appendMultipartPost(endpoint, std::move(fields), std::move(fileBase64), fileName, type, createdAt);
    };
    const Held held = co_await hold(std::move(key), std::move(append));
    co_return held;
}

void OfflineSyncService::releaseHeld(Held held, bool drop)
{
    const auto it = std::find_if(m_held.begin(), m_held.end(), [&held](const auto& h) { return h.first == held.id; });
    if (it == m_held.end())
        return;
    if (drop) {
        // Looked up afresh: a replay may have rewritten the list (a new epoch) meanwhile.
        try {
            KeyValueStore& store = KeyValueStore::instance();
            const QString key = QString::fromLatin1(kStoreKey);
            const auto& queue = stored();
            for (size_t i = 0; i < queue.items.size(); ++i) {
                if (matches(it->second, queue.items[i])) {
                    store.removeFromList(key, queue.epoch, queue.positions[i], KeyValueStore::Flush::Now);
                    break;
                }
            }
        } catch (const std::exception& e) {
            qWarning() << "A submission sent directly could not be taken out of the offline queue:" << e.what();
        }
    }
    m_held.erase(std::find_if(m_held.begin(), m_held.end(), [&held](const auto& h) { return h.first == held.id; }));
    emit queueChanged();
}

QCoro::Task<int> OfflineSyncService::pendingCount()
{
    const auto& queue = stored();
    if (queue.state != KeyValueStore::StoredList::State::List)
        co_return 0;
    int count = 0;
    for (const Json& entry : queue.items)
        count += isHeld(entry) ? 0 : 1;
    co_return count;
}

QCoro::Task<bool> OfflineSyncService::hasPendingRegistrationDuplicate(Json member)
{
    // The queue is looked through with no await in between, so the stored list cannot change
    // under the loop.
    const auto& queue = stored();
    if (queue.state != KeyValueStore::StoredList::State::List)
        co_return false;
    const Json& value = queue.items;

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

bool OfflineSyncService::hasEntriesToReplay()
{
    const auto& queue = stored();
    return queue.state == KeyValueStore::StoredList::State::NotList
        || std::any_of(queue.items.begin(), queue.items.end(), [](const Json& entry) { return !primaryMayHold(entry); });
}

QCoro::Task<void> OfflineSyncService::start(ReplayScope scope)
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
        co_await syncPending(scope);
}

std::optional<OfflineSyncService::Plan> OfflineSyncService::plan(const Json& entry, bool resent) const
{
    if (!entry.is_object())
        return std::nullopt;
    const QString kind = json::has(entry, "kind") && !json::field(entry, "kind").is_null()
        ? json::text(json::field(entry, "kind")) : QStringLiteral("json");
    const QString endpoint = json::text(json::field(entry, "endpoint"));
    const QString method = json::has(entry, "method") && !json::field(entry, "method").is_null()
        ? json::text(json::field(entry, "method")).toUpper() : QStringLiteral("POST");
    if (endpoint.isEmpty() || method != QLatin1String("POST"))
        return std::nullopt;
    const QUrl url(endpoint, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    Plan plan;
    plan.url = url;
    plan.endpoint = endpoint;
    plan.timeout = m_replayTimeout;
    plan.label = json::text(json::field(entry, "type")) + QLatin1Char(' ') + json::text(json::field(entry, "created_at"));
    const Json& mayHold = json::field(entry, "may_hold");
    if (mayHold.is_array()) {
        for (const Json& server : mayHold) {
            const QString name = server.is_string() ? json::text(server) : QString();
            if (name == QLatin1String(AddressWalk::kPrimary) && !resent) {
                // Set aside: an earlier replay of it got no whole answer from the primary.
                qDebug().noquote() << QStringLiteral("A queued submission notes that the primary server may hold it; it is not sent: ")
                        + plan.label;
                return std::nullopt;
            }
            if (name == QLatin1String(AddressWalk::kSecondary))
                plan.secondaryMayHoldIt = true;
        }
    }

    if (kind == QLatin1String("multipart")) {
        const Json& fields = json::field(entry, "fields");
        if (!fields.is_object())
            return std::nullopt;
        plan.multipart = true;
        for (auto it = fields.begin(); it != fields.end(); ++it)
            plan.parts << MultipartPart::text(QString::fromStdString(it.key()), json::text(it.value()));
        const Json& base64 = json::field(entry, "file_base64");
        plan.file = KeyValueStore::instance().itemFile(entry);
        if (!plan.file && json::has(entry, "#file"))
            return std::nullopt; // its document is named in a way the store never writes: not read
        if (!plan.file) {
            if (base64.is_string()) {
                const std::string& text = base64.get_ref<const std::string&>();
                if (!text.empty())
                    plan.base64 = QByteArray(text.data(), qsizetype(text.size()));
            } else if (const QString text = json::text(base64); !text.isEmpty()) {
                plan.base64 = text.toLatin1();
            }
        }
        if (plan.file || plan.base64) {
            const Json& fieldName = json::field(entry, "file_field_name");
            const Json& fileName = json::field(entry, "file_name");
            plan.fileField = fieldName.is_null() ? QStringLiteral("document") : json::text(fieldName);
            plan.fileName = fileName.is_null() ? QStringLiteral("offline_upload.bin") : json::text(fileName);
        }
        return plan;
    }

    const Json& body = json::field(entry, "body");
    if (!body.is_object())
        return std::nullopt;
    plan.body = body;
    return plan;
}

namespace {
std::function<void(const QString&)>& documentReadHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}
} // namespace

void OfflineSyncService::setDocumentReadHookForTesting(std::function<void(const QString& path)> hook)
{
    documentReadHook() = std::move(hook);
}

std::optional<OfflineSyncService::Prepared> OfflineSyncService::build(Plan plan)
{
    if (!plan.multipart) {
        const QByteArray encoded = json::dumpUtf8(plan.body);
        return Prepared{HttpRequest::postJson(plan.url, encoded, plan.timeout), std::move(plan.body), plan.endpoint,
                        plan.secondaryMayHoldIt, plan.label};
    }
    if (plan.file || plan.base64) {
        QByteArray decoded;
        if (plan.file) {
            // The document's bytes as they were queued, from their file.
            if (const auto& hook = documentReadHook())
                hook(plan.file->path);
            QFile f(plan.file->path);
            if (!f.open(QIODevice::ReadOnly)) {
                qWarning() << "The document of a queued submission cannot be read:" << f.errorString();
                return std::nullopt;
            }
            decoded = f.readAll();
            if (decoded.size() != plan.file->size) {
                qWarning() << "The document of a queued submission is incomplete:" << plan.file->path;
                return std::nullopt;
            }
        } else {
            auto result = QByteArray::fromBase64Encoding(*plan.base64, QByteArray::AbortOnBase64DecodingErrors);
            if (!result)
                return std::nullopt;
            decoded = std::move(*result);
            plan.base64.reset();
        }
        plan.parts << MultipartPart::file(plan.fileField, plan.fileName, std::move(decoded), "application/octet-stream");
    }
    Prepared p{HttpRequest::postMultipart(plan.url, std::move(plan.parts), plan.timeout), std::nullopt, plan.endpoint,
               plan.secondaryMayHoldIt, plan.label};
    // A large upload over a slow line may take longer than the time-out while its bytes
    // move; the bound is on silence, and on the wait for the answer.
    p.request.deadline = HttpRequest::Deadline::UploadInactivity;
    return p;
}

QCoro::Task<std::optional<OfflineSyncService::Prepared>> OfflineSyncService::prepare(std::optional<Plan> planned)
{
    if (!planned)
        co_return std::nullopt;
    // Reading a document of many MiB (and encoding a large body) would hold the window's thread
    // for as long as the disk takes: done on a worker, the plan handed over whole.
    std::optional<Prepared> prepared;
    try {
        // Named, not a temporary of the await's expression, and not named as the parameter.
        auto building = [plan = std::move(*planned)]() mutable { return build(std::move(plan)); };
        prepared = co_await background::run(std::move(building));
    } catch (const AppError&) {
        throw;
    } catch (const std::exception& e) {
        qDebug() << "A queued submission cannot be sent:" << e.what();
    }
    co_return prepared;
}

QCoro::Task<void> OfflineSyncService::syncPending(ReplayScope scope, std::vector<HeldKey> resend)
{
    if (m_running)
        co_return;
    m_running = true;
    QPointer<OfflineSyncService> self = this;
    auto clearFlag = qScopeGuard([self] {
        if (self) {
            self->m_running = false;
            self->m_replayTotal = self->m_replaySent = 0;
            emit self->replayFinished();
        }
    });

    KeyValueStore& store = KeyValueStore::instance();
    const QString key = QString::fromLatin1(kStoreKey);
    // Removals an earlier replay left to the disk thread end first, without holding this thread
    // (the sent log of this one may be made anew).
    co_await store.waitForDiskWork();
    if (!self)
        co_return;
    const auto& initial = stored();
    if (initial.state == KeyValueStore::StoredList::State::Absent && initial.items.empty())
        co_return;
    if (initial.state == KeyValueStore::StoredList::State::NotList)
        throw PlatformError(QStringLiteral("The offline queue is not a list"));
    if (initial.items.empty()) {
        co_return;
    }
    // The entries of this replay, by their place in the stored list. Entries are looked up
    // afresh before each is sent (no copy of the queue is kept), and one the primary accepts is
    // noted in the sent log at once, before the copy to the secondary and before the next
    // request goes: a program closed at any point never sends it again. The queue itself is
    // rewritten once, at the end. While one request uploads, the next one is prepared.
    const quint64 epoch = initial.epoch;
    const std::vector<quint64> positions = initial.positions;
    // A set-aside entry the user chose to send again. Each position is visited once, and a
    // copy set aside again lands after the last of them: none is posted twice by this replay.
    auto resent = [&resend](const Json& entry) {
        return primaryMayHold(entry)
            && std::any_of(resend.begin(), resend.end(), [&entry](const HeldKey& key) { return matches(key, entry); });
    };
    int sentCount = 0;
    // From here to the last request the store takes its files as it left them (no look at the
    // disk for another program's change with each look-up and mark); it looks once again
    // before the queue is written back.
    store.holdFiles();
    auto releaseFiles = qScopeGuard([&store] { store.releaseFiles(); });
    // What the request of the entry at `position` is built from; none when it is gone or cannot
    // be sent. Throws the store's errors; `rewritten` tells that the queue was rewritten
    // meanwhile.
    bool rewritten = false;
    auto lookUp = [this, epoch, &rewritten, &resent](quint64 position) -> std::optional<Plan> {
        try {
            const auto& now = stored();
            if (now.epoch != epoch) {
                rewritten = true;
                return std::nullopt;
            }
            const auto it = std::lower_bound(now.positions.begin(), now.positions.end(), position);
            if (it == now.positions.end() || *it != position)
                return std::nullopt;
            const Json& entry = now.items[size_t(it - now.positions.begin())];
            if (isHeld(entry))
                return std::nullopt; // its direct send is under way
            const bool again = resent(entry);
            if (isKeptAside(entry) && !again)
                return std::nullopt; // its mark could not be written: not sent again by this program
            return plan(entry, again);
        } catch (const AppError&) {
            throw;
        } catch (const std::exception& e) {
            qDebug() << "A queued submission cannot be sent:" << e.what();
        }
        return std::nullopt;
    };
    // Whether the entry is still in the list of this replay's epoch (a prepared request is used
    // only then).
    auto stillQueued = [this, epoch, &rewritten](quint64 position) {
        const auto& now = stored();
        if (now.epoch != epoch) {
            rewritten = true;
            return false;
        }
        return std::binary_search(now.positions.begin(), now.positions.end(), position);
    };
    bool anySent = false;
    // An entry was set aside: its marked copy queued, the entry itself noted as removed.
    bool marked = false;
    // The store cannot note what the primary accepts: the replay ends, the user is told once.
    std::exception_ptr storeFailure;
    auto notWritable = [this, &storeFailure](const PlatformError& e) {
        qWarning().noquote() << QStringLiteral("Queued submissions are not sent: the store cannot note them: ") + e.message();
        storeFailure = std::current_exception();
        if (!std::exchange(m_notWritableTold, true)) {
            m_notWritableNotice = true;
            emit storeNotWritable();
        }
    };
    // The next entry is looked up in the list while the current request uploads, and its request
    // built on a worker meanwhile (its document read); it is awaited when its turn comes. A
    // replay that ends early leaves such a build to end on its own: it holds copies only.
    std::optional<QCoro::Task<std::optional<Prepared>>> prefetched;
    size_t prefetchedFor = 0; // the index of the entry being built
    std::exception_ptr prefetchError;
    auto prefetch = [&](size_t next) {
        if (next >= positions.size() || prefetchError || (prefetched && prefetchedFor == next))
            return;
        try {
            prefetched.emplace(prepare(lookUp(positions[next])));
            prefetchedFor = next;
        } catch (...) {
            prefetchError = std::current_exception();
        }
    };
    // The count shown is of the entries that can be sent: one that stays queued untried (no
    // address, a document that is missing) is not waited for. The documents' files are looked
    // at on a worker: one look at the disk per entry, each of which can wait for a busy disk
    // when the file's entry is not in memory, held the window's thread for as long as all of
    // them took.
    int total = 0;
    std::vector<KeyValueStore::ItemFile> files;
    for (const Json& entry : initial.items) {
        std::optional<KeyValueStore::ItemFile> file;
        if (!canBeSent(entry, file, resent(entry)))
            continue;
        if (file)
            files.push_back(std::move(*file));
        else
            ++total;
    }
    // The sent log is made (and flushed) before the first request, without holding this thread,
    // and the first entry's request built, while the documents are counted.
    std::optional<QCoro::Task<void>> logMade;
    logMade.emplace(store.prepareRemovalLog(key, epoch));
    prefetch(0);
    if (!files.empty()) {
        auto countWhole = [files = std::move(files)] {
            return int(std::count_if(files.begin(), files.end(), [](const KeyValueStore::ItemFile& file) {
                const QFileInfo info(file.path);
                return info.isFile() && info.size() == file.size;
            }));
        };
        total += co_await background::run(std::move(countWhole));
        if (!self)
            co_return;
    }
    setProgress(0, total);
    co_await std::move(*logMade);
    if (!self)
        co_return;
    // The entries go one after another, each on a connection of its own opened while the one
    // before waits for its answer (each sent at most once: one that fails stays queued).
    const quint64 connections = HttpClient::newConnectionGroup();
    // While entries go one after another, the answer to each is judged on the network thread the
    // moment it is whole: the line that notes an accepted entry is written there, and the next
    // entry's request, built and handed over while this one was under way, goes from there at
    // once (HttpRelay). Neither this thread nor the store's disk thread takes a turn between an
    // acceptance and the next request, and the next goes only once the line is in the file (a
    // kill sends at most the entry in flight again). This thread notes the lines afterwards
    // (their flushes, the progress). An entry copied to the secondary, one whose answer is not
    // judged there (a failure, a redirect) and the one after it go this thread's way.
    std::shared_ptr<KeyValueStore::RemovalLines> lines;
    auto endLines = [&store, &lines] {
        if (lines)
            store.endRemovalLines(std::exchange(lines, nullptr));
    };
    auto endLinesAtExit = qScopeGuard(endLines);
    // Set on the network thread before the answer is handed back.
    struct Verdict {
        bool judged = false;
        bool accepted = false;
        bool ranUnread = false;
        bool written = false;
    };
    auto judgeOn = [](std::shared_ptr<KeyValueStore::RemovalLines> lines, quint64 position, std::shared_ptr<Verdict> verdict) {
        return [lines = std::move(lines), position, verdict = std::move(verdict)](const HttpResponse& reply) {
            verdict->judged = true;
            verdict->accepted = _isSuccessfulResponse(reply);
            if (!verdict->accepted && _ranWithUnreadableAnswer(reply))
                verdict->accepted = verdict->ranUnread = true;
            if (verdict->accepted) {
                verdict->written = lines->write(position);
                if (!verdict->written)
                    return false; // not noted: nothing more goes
            }
            return lines->canTake();
        };
    };
    // The next entry's request, handed to the network layer behind the current one.
    struct Staged {
        size_t index = 0;
        Prepared prepared; // its request is `copy`, sent this thread's way when the relay stops
        HttpRequest copy;
        std::shared_ptr<HttpRelay> after; // the relay it waits on
        std::shared_ptr<HttpRelay> relay; // its own
        std::shared_ptr<Verdict> verdict;
        std::optional<QCoro::Task<std::optional<HttpResponse>>> sending;
    };
    std::optional<Staged> staged;
    // An entry's request built ahead and not handed over: sent this thread's way in its turn.
    std::optional<std::pair<size_t, std::optional<Prepared>>> built;
    auto sendNow = [](HttpRequest request) -> QCoro::Task<std::optional<HttpResponse>> {
        co_return co_await HttpClient::send(std::move(request));
    };
    for (size_t index = 0; index < positions.size(); ++index) {
        const quint64 position = positions[index];
        std::optional<Prepared> prepared;
        std::optional<QCoro::Task<std::optional<HttpResponse>>> sending;
        std::shared_ptr<HttpRelay> relay;
        std::shared_ptr<Verdict> verdict;
        if (prefetchError)
            std::rethrow_exception(prefetchError);
        if (staged && staged->index == index) {
            Staged next = std::move(*staged);
            staged.reset();
            // The answer before it has been handed back, so its relay has settled; one that had
            // not is stopped here, so that the request handed over can never go beside the copy
            // sent below.
            next.after->stopIfWaiting();
            if (next.after->state() == HttpRelay::State::GoingOn) {
                prepared = std::move(next.prepared);
                sending = std::move(next.sending);
                relay = std::move(next.relay);
                verdict = std::move(next.verdict);
            } else {
                // Not sent: it goes this thread's way (its handing over ends by itself).
                prepared = std::move(next.prepared);
                prepared->request = std::move(next.copy);
            }
        } else if (built && built->first == index) {
            prepared = std::move(built->second);
            built.reset();
        } else if (prefetched && prefetchedFor == index) {
            // Prepared while the previous request uploaded (the first one while the documents
            // were counted).
            QCoro::Task<std::optional<Prepared>> building = std::move(*prefetched);
            prefetched.reset();
            prepared = co_await std::move(building);
            if (!self)
                co_return;
        } else {
            prepared = co_await prepare(lookUp(position));
            if (!self)
                co_return;
        }
        // The list may have been rewritten while a request not yet sent was built.
        if (prepared && !sending && !stillQueued(position))
            prepared.reset();
        if (rewritten)
            break; // the queue was rewritten meanwhile: what is left waits for the next replay
        if (!prepared) {
            prefetch(index + 1);
            continue;
        }

        if (!sending) {
            // The sent marks are flushed together while the requests go on; the next request
            // waits for them only when kMaxUnflushedRemovals accepted entries are not yet on the
            // disk, so a power cut re-sends at most that many and the one in flight.
            if (store.removalsNotYetFlushed() >= kMaxUnflushedRemovals) {
                co_await store.waitForFlushesToEnd();
                if (!self)
                    co_return;
            }
            // Nothing goes before its acceptance can be noted: a store that cannot be written
            // would have the entry sent again at every replay. While it cannot, nothing is sent,
            // the queue stays as it is, and the user is told once.
            endLines();
            try {
                store.ensureRemovalCanBeNoted(key, epoch);
                m_notWritableTold = false;
            } catch (const PlatformError& e) {
                notWritable(e);
                break;
            } catch (const AppError&) {
                rewritten = true; // the list was rewritten under the replay
                break;
            }
            // An entry copied to the secondary after its acceptance is noted this thread's way.
            if (!prepared->mirrorBody || prepared->secondaryMayHoldIt) {
                lines = store.beginRemovalLines(key, epoch);
                if (lines) {
                    relay = std::make_shared<HttpRelay>();
                    verdict = std::make_shared<Verdict>();
                    prepared->request.relay = relay;
                    prepared->request.judge = judgeOn(lines, position, verdict);
                }
            }
            prepared->request.connectionGroup = connections;
            sending.emplace(sendNow(std::move(prepared->request)));
        }
        if (!(staged && staged->index == index + 1) && !(built && built->first == index + 1))
            prefetch(index + 1);
        // The next entry handed over behind this one, once built (while this one is under way),
        // when it can be: still queued, its acceptance noted the same way, and room under the
        // bound for this one's line too.
        // The one after it is built meanwhile, so that it is ready to be handed over as soon as
        // this answer has come (this thread then takes no turn of the worker's first).
        if (relay && prefetched && prefetchedFor == index + 1) {
            QCoro::Task<std::optional<Prepared>> building = std::move(*prefetched);
            prefetched.reset();
            std::optional<Prepared> next = co_await std::move(building);
            if (!self)
                co_return;
            const size_t nextIndex = index + 1;
            const quint64 nextPosition = positions[nextIndex];
            if (next && stillQueued(nextPosition) && (!next->mirrorBody || next->secondaryMayHoldIt)
                && store.removalsNotYetFlushed() + 1 < kMaxUnflushedRemovals) {
                Staged handed;
                handed.index = nextIndex;
                handed.after = relay;
                handed.relay = std::make_shared<HttpRelay>();
                handed.verdict = std::make_shared<Verdict>();
                next->request.connectionGroup = connections;
                handed.copy = next->request;
                next->request.relay = handed.relay;
                next->request.judge = judgeOn(lines, nextPosition, handed.verdict);
                handed.sending.emplace(HttpClient::sendAfter(relay, std::move(next->request)));
                handed.prepared = std::move(*next);
                staged = std::move(handed);
            } else {
                built.emplace(nextIndex, std::move(next));
            }
            prefetch(nextIndex + 1);
        }

        bool accepted = false;
        bool silent = false;
        // The script ran (2xx) and its answer cannot be read: taken as sent, the user told.
        bool ranUnread = false;
        // The request was written and no whole answer came: the primary may hold the entry.
        bool unknown = false;
        // Its line was written on the network thread (verdict) or is to be noted here.
        bool judgedThere = false;
        bool notSent = false;
        try {
            const std::optional<HttpResponse> reply = co_await std::move(*sending);
            if (!reply) {
                notSent = true; // a relay that stopped: nothing went
            } else if (verdict && verdict->judged) {
                judgedThere = true;
                accepted = verdict->accepted;
                ranUnread = verdict->ranUnread;
            } else {
                accepted = _isSuccessfulResponse(*reply);
                if (!accepted && _ranWithUnreadableAnswer(*reply))
                    ranUnread = accepted = true;
            }
            if (ranUnread)
                qWarning().noquote() << QStringLiteral("Replay: %1 answered %2 for the queued %3 with an answer that cannot be read; "
                                                       "taken as sent, not posted again: %4")
                                            .arg(prepared->endpoint, QString::number(reply->status), prepared->label,
                                                 reply->body.isEmpty() ? QStringLiteral("(empty)") : reply->body.left(200));
        } catch (const TimeoutError& e) {
            qDebug() << "Replay of a queued submission got no answer:" << e.what();
            silent = true;
            unknown = e.outcomeUnknown();
        } catch (const NetworkError& e) {
            qDebug() << "Replay of a queued submission failed:" << e.what();
            unknown = e.outcomeUnknown();
        } catch (const std::exception& e) {
            qDebug() << "Replay of a queued submission failed:" << e.what();
        }
        if (!self)
            co_return;
        if (notSent)
            continue; // stays queued, untried
        if (unknown) {
            // Kept queued, never posted again by a replay: the user checks the server.
            qWarning().noquote() << QStringLiteral("Replay: %1 gave no whole answer for the queued %2; it may have arrived. "
                                                   "Kept queued and set aside, not posted again")
                                        .arg(prepared->endpoint, prepared->label);
            m_mayHaveArrived << prepared->label;
            endLines(); // its relay stopped: nothing goes behind it
            std::exception_ptr notNoted;
            try {
                marked = co_await keepAside(epoch, position) || marked;
            } catch (const PlatformError&) {
                notNoted = std::current_exception();
            }
            if (!self)
                co_return;
            emit entriesMayHaveArrived();
            if (notNoted) {
                try {
                    std::rethrow_exception(notNoted);
                } catch (const PlatformError& e) {
                    notWritable(e);
                }
                break;
            }
        }
        if (silent && scope == ReplayScope::UntilSilence)
            break; // what is left waits for the next replay
        if (!accepted)
            continue;
        // Written before the next request goes (into the room set aside above): on the network
        // thread as the answer came, or else here, on the store's disk thread while this thread
        // goes on; flushed to the disk while the next uploads.
        std::exception_ptr notNoted;
        try {
            if (judgedThere) {
                store.noteRemovalLines(*lines);
                if (!verdict->written)
                    throw PlatformError(QStringLiteral("Cannot write the sent log"));
            } else {
                endLines(); // its relay stopped (a redirect): nothing went behind it
                co_await store.noteRemoval(key, epoch, position);
            }
        } catch (const PlatformError&) {
            notNoted = std::current_exception();
        }
        if (!self)
            co_return;
        if (notNoted) {
            try {
                std::rethrow_exception(notNoted);
            } catch (const PlatformError& e) {
                notWritable(e); // the disk failed in between: this entry will be sent again
            }
            break;
        }
        anySent = true;
        if (ranUnread) {
            m_sentUnread << prepared->label;
            emit sentWithUnreadableAnswers();
        }
        emit queueChanged();
        setProgress(++sentCount, total);
        if (prepared->mirrorBody && prepared->secondaryMayHoldIt) {
            qWarning().noquote() << QStringLiteral("Replay: the queued %1 is not copied to the secondary server, which may hold it already")
                                        .arg(prepared->label);
        } else if (prepared->mirrorBody) {
            try {
                co_await DualServerApi::mirrorJsonToSecondary(*prepared->mirrorBody, prepared->endpoint, connections);
            } catch (const std::exception& e) {
                qDebug() << "Copy to the secondary server failed:" << e.what();
            }
            if (!self)
                co_return;
        }
    }
    staged.reset();
    built.reset();
    endLines();
    prefetched.reset();
    releaseFiles.dismiss();
    store.releaseFiles();
    try {
        co_await store.waitForFlush();
    } catch (const std::exception& e) {
        // The list is written back whole and flushed below, which notes that entry once more.
        qWarning() << "The sent log could not be flushed:" << e.what();
    }
    if (!self)
        co_return;
    if (anySent || marked) {
        // The kept entries in their order, then those queued while the replay ran, written back
        // into the store in one atomic write (after any append under way), on the store's disk
        // thread: this thread does not wait for the disk.
        co_await store.foldListInBackground(key);
        if (!self)
            co_return;
        emit queueChanged();
    }
    if (storeFailure)
        std::rethrow_exception(storeFailure);
}

bool OfflineSyncService::isKeptAside(const Json& entry) const
{
    return std::any_of(m_keptAside.begin(), m_keptAside.end(), [&entry](const HeldKey& key) { return matches(key, entry); });
}

QCoro::Task<bool> OfflineSyncService::keepAside(quint64 epoch, quint64 position)
{
    // The store rewrites no entry in place: the entry is queued again with the mark, and only
    // once that copy is on the disk is the entry itself noted as removed. A program ended in
    // between keeps both (the unmarked one is sent again at most once, as an entry in flight
    // at a kill is).
    KeyValueStore& store = KeyValueStore::instance();
    const QString key = QString::fromLatin1(kStoreKey);
    Json entry;
    std::optional<KeyValueStore::ItemFile> file;
    {
        const auto& now = stored();
        if (now.epoch != epoch)
            co_return false;
        const auto it = std::lower_bound(now.positions.begin(), now.positions.end(), position);
        if (it == now.positions.end() || *it != position)
            co_return false;
        entry = now.items[size_t(it - now.positions.begin())];
        file = store.itemFile(entry);
    }
    const Json& kind = json::field(entry, "kind");
    HeldKey id{kind.is_null() ? std::string("json") : json::text(kind).toStdString(), json::text(json::field(entry, "endpoint")).toStdString(),
               json::text(json::field(entry, "type")).toStdString(), json::text(json::field(entry, "created_at")).toStdString()};
    // Until the mark is on the disk this program sends it no more either.
    m_keptAside.push_back(id);
    Json servers = Json::array();
    if (const Json& mayHold = json::field(entry, "may_hold"); mayHold.is_array())
        for (const Json& server : mayHold)
            if (server.is_string() && server.get_ref<const std::string&>() != AddressWalk::kPrimary)
                servers.push_back(server);
    servers.push_back(AddressWalk::kPrimary);
    entry["may_hold"] = std::move(servers);
    QPointer<OfflineSyncService> self = this;
    try {
        if (file) {
            // The document goes into the copy's own file, read from the entry's on the worker.
            entry.erase("#file");
            entry[file->field] = nullptr;
            std::function<KeyValueStore::NewItem()> make = [entry = std::move(entry), file = *file]() mutable {
                QFile f(file.path);
                if (!f.open(QIODevice::ReadOnly))
                    throw PlatformError(QStringLiteral("The document of a queued submission cannot be read: ") + f.errorString());
                KeyValueStore::NewItem made;
                made.item = std::move(entry);
                made.field = file.field;
                made.bytes = f.readAll();
                if (made.bytes->size() != file.size)
                    throw PlatformError(QStringLiteral("The document of a queued submission is incomplete: ") + file.path);
                return made;
            };
            co_await store.appendToListInBackground(key, std::move(make));
        } else {
            std::function<Json()> make = [entry = std::move(entry)]() mutable { return std::move(entry); };
            co_await store.appendToListInBackground(key, std::move(make));
        }
    } catch (const std::exception& e) {
        // The entry stays queued as it was; this program does not send it again.
        qWarning() << "A queued submission the primary may hold could not be marked:" << e.what();
        co_return false;
    }
    if (!self)
        co_return false;
    co_await store.noteRemoval(key, epoch, position);
    co_return true;
}
