#include "key_value_store.h"

#include "app_error.h"
#include "store_list_format.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QStandardPaths>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>

#include <set>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The epoch of the journaled list, kept in the store file itself so that it changes in the
// same atomic write as the list.
constexpr const char* kEpochKey = "#list_epoch";

QString& overridePath()
{
    static QString p;
    return p;
}

QString defaultPath()
{
    if (!overridePath().isEmpty())
        return overridePath();
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share/kelmo");
    return dir + QStringLiteral("/kelmo_store.json");
}

// The store's disk thread: appends, the fold's write and the removals after it, one at a time,
// so they reach the disk in their order.
QThreadPool& diskThread()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}
} // namespace

using durable::stampOf;

KeyValueStore& KeyValueStore::instance()
{
    static KeyValueStore store(defaultPath());
    return store;
}

KeyValueStore::KeyValueStore(QString path)
    : m_path(std::move(path))
    , m_journal(std::make_unique<QueueJournal>(m_path, m_bytesWritten, m_generation))
{
}

KeyValueStore::~KeyValueStore()
{
    settleAll();
}

void KeyValueStore::settleAll()
{
    settleAppend();
    settleStoreWrite();
    try {
        settleFlush();
    } catch (const std::exception& e) {
        qWarning() << "A removal could not be flushed:" << e.what();
    }
    settleDiskWork();
}

void KeyValueStore::setStorePathForTesting(const QString& path)
{
    overridePath() = path;
    KeyValueStore& s = instance();
    // The store on the earlier file closes: what it left to its threads lands first.
    s.settleAll();
    const quint64 generation = s.m_generation;
    s.m_path = path;
    s.m_loaded = false;
    s.m_values = Json::object();
    s.m_refuseWrites = false;
    s.m_movedAside.reset();
    s.m_storeStamp = durable::FileStamp{};
    s.m_list.reset();
    s.m_listKey.clear();
    s.m_bytesWritten = 0;
    s.m_append.reset();
    s.m_storeWrite.reset();
    s.m_diskWork = QFuture<void>();
    s.m_listVersion = 0;
    s.m_journal = std::make_unique<QueueJournal>(path, s.m_bytesWritten, s.m_generation);
    s.m_generation = generation + 1;
}

void KeyValueStore::setDiskStepHookForTesting(std::function<void()> hook)
{
    durable::setDiskStepHook(std::move(hook));
}

std::optional<QString> KeyValueStore::makeOwnerOnlyFolder(const QString& folder)
{
    return durable::makeOwnerOnlyFolder(folder);
}

void KeyValueStore::recordStamps(bool keepJournalStamp) const
{
    m_storeStamp = stampOf(m_path);
    m_journal->recordStamps(keepJournalStamp);
}

void KeyValueStore::moveAside(const QString& why) const
{
    const QString aside = durable::asideName(m_path);
    qWarning().noquote() << QStringLiteral("The store %1 %2; moving it aside to %3").arg(m_path, why, aside);
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData()) != 0) {
        // Bytes that could not be read are never written over: refuse every write instead.
        qWarning().noquote() << QStringLiteral("The store could not be moved aside: ") + QString::fromLocal8Bit(std::strerror(errno));
        m_refuseWrites = true;
        return;
    }
    // The side files belong to the list of the moved store; they go with it.
    for (const QString& side : {journalPath(), sentLogPath(), filesPath()})
        if (QFile::exists(side))
            ::rename(QFile::encodeName(side).constData(), QFile::encodeName(aside + side.mid(m_path.size())).constData());
    m_movedAside = aside;
}

void KeyValueStore::load() const
{
    if (m_loaded)
        return;
    // Removals left to the disk thread end first: item files written below must not meet them.
    settleDiskWork();
    m_loaded = true;
    m_values = Json::object();
    m_list.reset();
    m_journal->closeOpenLog();
    m_refuseWrites = false;
    ++m_generation;
    QFile file(m_path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            moveAside(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
        } else {
            const QByteArray data = file.readAll();
            const bool readFailed = file.error() != QFileDevice::NoError;
            file.close();
            if (readFailed) {
                moveAside(QStringLiteral("cannot be read"));
            } else if (!data.isEmpty() && !moveInlineDocumentsOut(data)) {
                Json doc = Json::parse(data.constData(), data.constData() + data.size(), nullptr, false);
                if (doc.is_object())
                    m_values = std::move(doc);
                else
                    moveAside(QStringLiteral("is not a JSON object"));
            }
        }
    }
    recordStamps();
}

bool KeyValueStore::moveInlineDocumentsOut(const QByteArray& data) const
{
    // A store written by an earlier version keeps the documents of its queued entries inline,
    // as Base64 in the list's JSON text, itself a string inside the store's JSON: read whole,
    // the text, the parser's copy of it and the decoded list would each hold them. Instead the
    // list is read straight from the file's bytes one entry at a time, and each document goes
    // into a file of its own as new entries' documents do; the store is then written again
    // naming those files (same list, same epoch, so the side files still apply to it).
    constexpr qsizetype kLargeValue = 4 * 1024 * 1024;
    constexpr size_t kLargeField = 4096;
    if (data.size() < kLargeValue || m_refuseWrites)
        return false;
    const auto found = store_list::findLargeListValue(data, kLargeValue);
    if (!found)
        return false;
    QElapsedTimer timer;
    timer.start();
    const QString folder = filesPath();
    Json items = Json::array();
    int moved = 0;
    qint64 movedBytes = 0;
    auto take = [&](Json&& item) -> bool {
        if (item.is_object() && !json::has(item, "#file")) {
            for (auto it = item.begin(); it != item.end(); ++it) {
                if (!it.value().is_string() || it.value().get_ref<const std::string&>().size() < kLargeField)
                    continue;
                const std::string& text = it.value().get_ref<const std::string&>();
                const QByteArray base64 = QByteArray::fromRawData(text.data(), qsizetype(text.size()));
                auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded || decoded.decoded.toBase64() != base64)
                    continue; // kept inline: it would not come back letter for letter
                const QString name = QueueJournal::writeItemFile(folder, decoded.decoded, false);
                const std::string field = it.key();
                it.value() = nullptr;
                item["#file"] = Json{{"field", field}, {"name", name.toStdString()}, {"size", quint64(decoded.decoded.size())}};
                ++moved;
                movedBytes += decoded.decoded.size();
                durable::diskStep();
                break; // one file an item
            }
        }
        items.push_back(std::move(item));
        return true;
    };
    try {
        if (!store_list::readListItems(data, *found, take) || moved == 0)
            throw std::runtime_error("not moved");
        // The rest of the store, with the list's text left out.
        QByteArray rest = data.left(found->start);
        rest += data.mid(found->end);
        Json doc = Json::parse(rest.constData(), rest.constData() + rest.size(), nullptr, false);
        const Json keyDoc = Json::parse(QByteArray('"' + data.mid(found->keyStart, found->keyEnd - found->keyStart) + '"').toStdString(), nullptr, false);
        if (!doc.is_object() || !keyDoc.is_string())
            throw std::runtime_error("not an object");
        const std::string key = keyDoc.get<std::string>();
        const Json& epoch = json::field(doc, kEpochKey);
        // A sent log of the earlier format is judged by the store file's age: taken over before
        // the store is written again.
        if (m_journal->migrateLegacySentLog(key, epoch.is_number_unsigned() ? epoch.get<quint64>() : 0, items.size()))
            durable::diskStep();
        doc[key] = items.dump(-1, ' ', false, Json::error_handler_t::replace);
        items = Json();
        durable::syncFolder(folder + QStringLiteral("/x")); // the files are on the disk before the store that names them
        const QByteArray text = json::dumpUtf8(doc);
        durable::replaceFile(m_path, text);
        m_bytesWritten += text.size() + movedBytes;
        m_values = std::move(doc);
        durable::diskStep();
    } catch (const std::exception& e) {
        if (qstrcmp(e.what(), "not moved") != 0)
            qWarning() << "The documents kept inline in the store could not be moved into files:" << e.what();
        // Files written for nothing are named by no entry: removed at the next rewrite.
        return false;
    }
    qInfo().noquote() << QStringLiteral("Store of an earlier version: %1 documents (%2 MiB) moved into files in %3 ms")
                             .arg(moved)
                             .arg(double(movedBytes) / (1024.0 * 1024.0), 0, 'f', 1)
                             .arg(timer.elapsed());
    return true;
}

void KeyValueStore::reloadIfChanged() const
{
    if (!m_loaded) {
        load();
        return;
    }
    // Our own write of the store is under way: what is in memory is what it writes.
    if (m_storeWrite)
        return;
    const bool look = m_filesHeld == 0;
    if (look && stampOf(m_path) != m_storeStamp) {
        m_loaded = false;
        load();
        return;
    }
    // While removals are under way the side files change under us by our own hand; their
    // stamps are taken again once they have ended.
    if (diskWorkUnderWay())
        return;
    if (m_diskWork.isValid())
        settleDiskWork();
    // While an append is under way the journal changes under us by our own hand; that line is
    // taken in when the append is settled.
    if (look && m_journal->changedSinceStamped(appendUnderWay())) {
        m_list.reset();
        ++m_generation;
        recordStamps(appendUnderWay());
    }
}

std::optional<QString> KeyValueStore::takeMovedAsideNotice()
{
    load();
    return std::exchange(m_movedAside, std::nullopt);
}

quint64 KeyValueStore::storedEpoch() const
{
    const Json& e = json::field(m_values, kEpochKey);
    return e.is_number_unsigned() ? e.get<quint64>() : 0;
}

bool KeyValueStore::sideFilesApplyTo(const QString& key) const
{
    return m_journal->appliesTo(key.toStdString(), storedEpoch());
}

std::optional<QString> KeyValueStore::getString(const QString& key) const
{
    reloadIfChanged();
    const Json& v = json::field(m_values, key);
    const bool namesFiles = v.is_string() && v.get_ref<const std::string&>().find("\"#file\"") != std::string::npos;
    const bool beingWritten = m_storeWrite && m_storeWrite->key == key;
    if (sideFilesApplyTo(key) || namesFiles || beingWritten) {
        const StoredList& l = list(key);
        if (l.state == StoredList::State::List) {
            // The layout of the list: each item's file put back inline.
            Json items = Json::array();
            for (const Json& item : l.items) {
                try {
                    items.push_back(withFileInline(item));
                } catch (const std::exception& e) {
                    qWarning() << "A file of the stored list cannot be read:" << e.what();
                    Json without = item;
                    if (const auto file = itemFile(item))
                        without[file->field] = nullptr;
                    without.erase("#file");
                    items.push_back(std::move(without));
                }
            }
            return QString::fromUtf8(json::dumpUtf8(items));
        }
    }
    if (!v.is_string())
        return std::nullopt;
    return json::text(v);
}

std::optional<QStringList> KeyValueStore::getStringList(const QString& key) const
{
    reloadIfChanged();
    const Json& v = json::field(m_values, key);
    if (!v.is_array())
        return std::nullopt;
    return json::stringList(v);
}

void KeyValueStore::setString(const QString& key, const QString& value)
{
    put(key, Json(value.toStdString()));
}

void KeyValueStore::setStrings(const QList<std::pair<QString, QString>>& values)
{
    std::vector<std::pair<std::string, Json>> all;
    for (const auto& [key, value] : values)
        all.emplace_back(key.toStdString(), Json(value.toStdString()));
    putMany(std::move(all));
}

void KeyValueStore::setStringList(const QString& key, const QStringList& value)
{
    Json list = Json::array();
    for (const QString& item : value)
        list.push_back(item.toStdString());
    put(key, std::move(list));
}

void KeyValueStore::put(const QString& key, Json value)
{
    std::vector<std::pair<std::string, Json>> one;
    one.emplace_back(key.toStdString(), std::move(value));
    putMany(std::move(one));
}

void KeyValueStore::remove(const QString& key)
{
    reloadIfChanged();
    if (!json::has(m_values, key.toStdString().c_str()) && !sideFilesApplyTo(key))
        return;
    std::vector<std::pair<std::string, Json>> one;
    one.emplace_back(key.toStdString(), Json()); // null: removed
    putMany(std::move(one));
}

void KeyValueStore::putMany(std::vector<std::pair<std::string, Json>> values)
{
    // A fold written on the disk thread is applied first: this write starts from it.
    settleStoreWrite();
    // Read again first when the file changed under us, so only these keys change.
    reloadIfChanged();
    bool folds = false;
    bool touchesList = false;
    for (const auto& [key, value] : values) {
        folds = folds || sideFilesApplyTo(QString::fromStdString(key));
        touchesList = touchesList || QString::fromStdString(key) == m_listKey;
    }
    if ((folds || touchesList) && appendUnderWay()) {
        // The list is rewritten: an append under way must reach it first.
        settleAppend();
        return putMany(std::move(values));
    }
    if (folds || touchesList) {
        // The list is written whole and flushed below: a removal whose flush failed is in it.
        try {
            settleFlush();
        } catch (const std::exception& e) {
            qWarning() << "Before rewriting the list:" << e.what();
        }
    }
    // What is in memory always matches the file: values that could not be written are undone.
    std::vector<std::pair<std::string, std::optional<Json>>> previous;
    auto setValue = [this](const std::string& key, std::optional<Json> v) {
        if (v && !v->is_null())
            m_values[key] = std::move(*v);
        else
            m_values.erase(key);
    };
    if (folds)
        values.emplace_back(kEpochKey, Json(storedEpoch() + 1));
    for (auto& [key, value] : values) {
        std::optional<Json> before;
        if (auto it = m_values.find(key); it != m_values.end())
            before = std::move(*it);
        previous.emplace_back(key, std::move(before));
        setValue(key, std::move(value));
    }
    try {
        save();
    } catch (...) {
        for (auto it = previous.rbegin(); it != previous.rend(); ++it)
            setValue(it->first, std::move(it->second));
        throw;
    }
    if (folds || touchesList)
        m_list.reset();
    if (folds)
        dropSideFiles();
    for (const auto& [key, value] : values)
        if (key != kEpochKey && (folds || QString::fromStdString(key) == m_listKey))
            pruneItemFiles(QString::fromStdString(key));
}

void KeyValueStore::pruneItemFiles(const QString& key)
{
    std::set<QString> named;
    try {
        const StoredList& l = list(key);
        if (l.state == StoredList::State::NotList)
            return; // not read as a list: nothing is taken as unnamed
        named = m_journal->namedFiles(l.items);
    } catch (const std::exception&) {
        return;
    }
    // On the disk thread, where appends write their files: one queued after this is written
    // after the folder was read there, so a file no item names yet is never taken for unnamed.
    // Not flushed after: a file that comes back after a power cut is named by no item again.
    queueDiskWork([folder = filesPath(), named = std::move(named)] { QueueJournal::removeUnnamedItemFiles(folder, named); });
}

void KeyValueStore::queueDiskWork(std::function<void()> work)
{
    auto promise = std::make_shared<QPromise<void>>();
    m_diskWork = promise->future();
    ++m_diskWorkQueued;
    promise->start();
    diskThread().start([work = std::move(work), promise] {
        work();
        promise->finish();
    });
}

void KeyValueStore::settleDiskWork() const
{
    if (!m_diskWork.isValid())
        return;
    m_diskWork.waitForFinished();
    m_diskWork = QFuture<void>();
    if (!appendUnderWay())
        m_journal->restampJournal();
    m_journal->restampSentLog();
}

QCoro::Task<void> KeyValueStore::waitForDiskWork()
{
    while (diskWorkUnderWay()) {
        const QFuture<void> done = m_diskWork;
        co_await done;
    }
    settleDiskWork();
}

std::optional<KeyValueStore::ItemFile> KeyValueStore::itemFile(const Json& item) const
{
    return m_journal->itemFile(item);
}

Json KeyValueStore::withFileInline(const Json& item) const
{
    return m_journal->withFileInline(item);
}

void KeyValueStore::save()
{
    if (m_refuseWrites)
        throw PlatformError(QStringLiteral("Cannot write the store: the file %1 could not be read and is kept as it is").arg(m_path));
    const QByteArray data = json::dumpUtf8(m_values);
    durable::replaceFile(m_path, data);
    m_bytesWritten += data.size();
    ++m_generation;
    m_storeStamp = stampOf(m_path);
    durable::diskStep();
}

void KeyValueStore::dropSideFiles()
{
    m_journal->retire();
    // Removed on the disk thread, in order with later appends (a new journal is written after
    // the old one went). The folder is not flushed after: side files that come back after a
    // power cut are of an older epoch and ignored.
    queueDiskWork([journal = journalPath(), sent = sentLogPath()] { QueueJournal::removeSideFiles(journal, sent); });
    m_storeStamp = stampOf(m_path);
}

void KeyValueStore::decodeList(const QString& key) const
{
    m_list.reset();
    StoredList result;
    const Json& v = json::field(m_values, key);
    if (v.is_string() && !v.get_ref<const std::string&>().empty()) {
        const std::string& text = v.get_ref<const std::string&>();
        // Text that does not decode is no list either: like any other value that is not one, it
        // is kept aside rather than left to refuse every later submission.
        try {
            result.items = Json::parse(text);
        } catch (const Json::parse_error& e) {
            qWarning().noquote() << QStringLiteral("The stored value of %1 does not decode: %2").arg(key, QString::fromUtf8(e.what()));
            result.items = nullptr;
        }
        result.state = result.items.is_array() ? StoredList::State::List : StoredList::State::NotList;
        if (!result.items.is_array())
            result.items = Json::array();
    } else if (!v.is_null() && !v.is_string()) {
        // A number, an object or a list stored as such rather than as the list's JSON text:
        // not a list as this store keeps one.
        result.state = StoredList::State::NotList;
    }
    result.epoch = storedEpoch();
    for (quint64 i = 0; i < result.items.size(); ++i)
        result.positions.push_back(i);
    result.nextPosition = result.items.size();
    if (result.state == StoredList::State::List && !m_refuseWrites
        && m_journal->migrateLegacySentLog(key.toStdString(), result.epoch, result.items.size())) {
        ++m_generation;
        m_journal->restampSentLog();
        durable::diskStep();
    }

    if (result.state != StoredList::State::NotList)
        applySideFiles(key, result);
    m_list = std::move(result);
    m_listKey = key;
    ++m_listVersion;
}

void KeyValueStore::applySideFiles(const QString& key, StoredList& result) const
{
    if (m_journal->apply(key.toStdString(), result.epoch, result.items, result.positions, result.nextPosition))
        result.state = StoredList::State::List;
}

std::optional<QString> KeyValueStore::keepNonListAside(const QString& key)
{
    settleAppend();
    if (list(key).state != StoredList::State::NotList)
        return std::nullopt;
    if (m_refuseWrites)
        throw PlatformError(QStringLiteral("Cannot write the store: the file %1 could not be read and is kept as it is").arg(m_path));
    // The store's bytes as they are, in a file of their own beside it (named as an unreadable
    // store is when it is moved aside), flushed before the store is written again.
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(QStringLiteral("Cannot keep the store aside: %1").arg(file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw PlatformError(QStringLiteral("Cannot keep the store aside: %1").arg(file.errorString()));
    file.close();
    const QString aside = durable::asideName(m_path);
    durable::replaceFile(aside, bytes);
    m_bytesWritten += bytes.size();
    durable::diskStep();
    qWarning().noquote() << QStringLiteral("The value of %1 in the store %2 is not a list; the store is kept as %3 and the list starts anew")
                                .arg(key, m_path, aside);

    // The new list: what was appended to this one (its own side files), nothing else. When
    // there are such files, the write folds them (a new epoch, the files dropped).
    StoredList appended;
    appended.epoch = storedEpoch();
    applySideFiles(key, appended);
    std::string text = appended.items.dump(-1, ' ', false, Json::error_handler_t::replace);
    appended = StoredList();
    std::vector<std::pair<std::string, Json>> one;
    one.emplace_back(key.toStdString(), Json(std::move(text)));
    putMany(std::move(one));
    m_list.reset();
    return aside;
}

const KeyValueStore::StoredList& KeyValueStore::list(const QString& key) const
{
    reloadIfChanged();
    if (m_storeWrite && m_storeWrite->key == key)
        return *m_storeWrite->list; // being written: the values hold its old text meanwhile
    if (!m_list || m_listKey != key)
        decodeList(key);
    return *m_list;
}

QByteArray KeyValueStore::newSideHeader(const QString& sidePath, const QString& key) const
{
    return QueueJournal::newHeader(sidePath, key.toStdString(), storedEpoch());
}

void KeyValueStore::settleFlush()
{
    m_journal->settleFlush();
}

quint64 KeyValueStore::removalsNotYetFlushed() const
{
    quint64 unnoted = 0;
    if (m_removalLines) {
        const std::lock_guard lock(m_removalLines->m_mutex);
        unnoted = m_removalLines->m_unnoted.size();
    }
    return m_journal->notYetFlushed() + unnoted;
}

QCoro::Task<void> KeyValueStore::waitForFlushesToEnd()
{
    if (const QFuture<void> done = m_journal->flushNow(); done.isValid())
        co_await done;
}

QCoro::Task<void> KeyValueStore::waitForFlush()
{
    if (const QFuture<void> done = m_journal->flushNow(); done.isValid())
        co_await done;
    settleFlush();
}

QCoro::Task<void> KeyValueStore::prepareRemovalLog(QString key, quint64 epoch)
{
    co_await waitForDiskWork();
    if (m_refuseWrites || m_storeWrite)
        co_return;
    reloadIfChanged();
    if (epoch != storedEpoch())
        co_return;
    const QString log = sentLogPath();
    const QByteArray header = newSideHeader(log, key);
    // A new log is written in place, its header line in one write; the log of this list that is
    // there already is opened. Room for the next lines is set aside in both. The new log's flush
    // (with its folder) is the first of the flushes that take the removals' lines: the first
    // request need not wait for it, as a removal's line does not wait for its own.
    auto made = std::make_shared<std::shared_ptr<QueueJournal::OpenLog>>();
    auto promise = std::make_shared<QPromise<void>>();
    const QFuture<void> done = promise->future();
    promise->start();
    m_diskWork = done; // a write that needs the disk state waits for it, as for a removal
    ++m_diskWorkQueued;
    diskThread().start([made, promise, log, header] {
        try {
            *made = QueueJournal::openSentLog(log, header, false);
        } catch (const std::exception&) {
            // Made again, and its failure told, by ensureRemovalCanBeNoted.
        }
        promise->finish();
    });
    co_await done;
    settleDiskWork();
    if (!*made || epoch != storedEpoch())
        co_return;
    if (!header.isEmpty()) {
        m_bytesWritten += header.size() + 1;
        ++m_generation;
        durable::diskStep();
    }
    m_journal->closeOpenLog();
    const std::shared_ptr<QueueJournal::OpenLog> open = *made;
    m_journal->keepOpen(std::move(*made), key.toStdString(), epoch);
    if (!header.isEmpty())
        m_journal->queueFlush(open, log, true, false);
}

void KeyValueStore::ensureRemovalCanBeNoted(const QString& key, quint64 epoch)
{
    if (m_refuseWrites)
        throw PlatformError(QStringLiteral("Cannot write the store: the file %1 could not be read and is kept as it is").arg(m_path));
    // The sent log may be made anew below: the removal of an older one goes first.
    settleStoreWrite();
    settleDiskWork();
    reloadIfChanged();
    if (epoch != storedEpoch())
        throw AppError(QStringLiteral("The stored list of %1 was rewritten meanwhile").arg(key));
    // A removal whose flush has ended with an error may not be on the disk: that is told now,
    // before anything else is acted on. A flush still running is not waited for.
    if (m_journal->flushFailed())
        settleFlush();
    m_journal->prepareSentLog(key.toStdString(), epoch);
}

void KeyValueStore::appendLine(const QString& sidePath, const QString& key, const QByteArray& line, Flush flush)
{
    if (m_refuseWrites)
        throw PlatformError(QStringLiteral("Cannot write the store: the file %1 could not be read and is kept as it is").arg(m_path));
    settleStoreWrite();
    settleDiskWork(); // a side file made anew below must not meet the removal of an older one
    m_journal->appendLine(sidePath, key.toStdString(), storedEpoch(), line, flush == Flush::Later);
}

void KeyValueStore::appendToList(const QString& key, Json item)
{
    settleAppend();
    reloadIfChanged();
    const StoredList& current = list(key);
    if (current.state == StoredList::State::NotList)
        throw AppError(QStringLiteral("The stored value of %1 is not a list").arg(key));
    appendLine(journalPath(), key, json::dumpUtf8(item));
    if (m_list && m_listKey == key) {
        m_list->items.push_back(std::move(item));
        m_list->positions.push_back(m_list->nextPosition++);
        m_list->state = StoredList::State::List;
    }
}

void KeyValueStore::removeFromList(const QString& key, quint64 epoch, quint64 position, Flush flush)
{
    reloadIfChanged();
    if (epoch != storedEpoch())
        throw AppError(QStringLiteral("The stored list of %1 was rewritten meanwhile").arg(key));
    if (m_removalLines && m_removalLines->m_key == key.toStdString() && m_removalLines->m_epoch == epoch) {
        // The log is another thread's to write during a run: the line goes in order with its
        // lines, through it.
        if (!m_removalLines->write(position)) {
            const std::lock_guard lock(m_removalLines->m_mutex);
            m_removalLines->m_lineLost = false; // told here, not again by the run
            if (m_removalLines->m_error)
                std::rethrow_exception(m_removalLines->m_error);
            throw PlatformError(QStringLiteral("Cannot write the sent log"));
        }
        noteRemovalLines(*m_removalLines);
        if (flush == Flush::Now)
            settleFlush();
        return;
    }
    appendLine(sentLogPath(), key, QByteArray::number(position), flush);
    dropFromDecodedList(key, position);
}

void KeyValueStore::dropFromDecodedList(const QString& key, quint64 position)
{
    if (m_list && m_listKey == key) {
        auto it = std::lower_bound(m_list->positions.begin(), m_list->positions.end(), position);
        if (it != m_list->positions.end() && *it == position) {
            const auto index = it - m_list->positions.begin();
            m_list->items.erase(m_list->items.begin() + index);
            m_list->positions.erase(it);
        }
    }
}

QCoro::Task<void> KeyValueStore::noteRemoval(QString key, quint64 epoch, quint64 position)
{
    reloadIfChanged();
    if (epoch != storedEpoch())
        throw AppError(QStringLiteral("The stored list of %1 was rewritten meanwhile").arg(key));
    // Taken out of the journal while the line is written: a write that fails half way leaves the
    // log closed, and the next line goes through the path that drops a cut-off last line.
    std::shared_ptr<QueueJournal::OpenLog> open;
    if (!m_refuseWrites && !m_storeWrite && !diskWorkUnderWay())
        open = m_journal->takeOpenLog(key.toStdString(), epoch);
    if (!open) {
        removeFromList(key, epoch, position, Flush::Later);
        co_return;
    }
    struct Written {
        bool line = false;
        durable::FileStamp stamp; // the log's, once the line is written
        std::exception_ptr error;
    };
    auto written = std::make_shared<Written>();
    auto promise = std::make_shared<QPromise<void>>();
    const QFuture<void> done = promise->future();
    promise->start();
    m_diskWork = done; // what needs the log as it is on the disk waits for the line
    const quint64 ticket = ++m_diskWorkQueued;
    const QByteArray bytes = QByteArray::number(position) + '\n';
    diskThread().start([open, written, promise, bytes] {
        try {
            QueueJournal::writeRemoval(*open, bytes, written->line);
        } catch (const std::exception&) {
            written->error = std::current_exception();
        }
        if (written->line)
            written->stamp = durable::stampOfOpen(open->fd);
        promise->finish();
    });
    co_await done;
    if (m_diskWorkQueued == ticket && m_diskWork.isValid() && written->stamp.exists) {
        // The log's stamp as the disk thread saw it after the line: this thread looks at no file
        // (the journal is not touched by a removal).
        m_diskWork = QFuture<void>();
        m_journal->setSentStamp(written->stamp);
    } else {
        settleDiskWork(); // takes the log's stamp again
    }
    if (written->line) {
        m_bytesWritten += bytes.size();
        m_journal->queueFlush(open, sentLogPath(), false);
        ++m_generation;
        if (!written->error)
            m_journal->keepOpen(open, key.toStdString(), epoch);
        dropFromDecodedList(key, position);
        durable::diskStep();
    }
    if (written->error && !written->line)
        std::rethrow_exception(written->error);
    // Room that could not be set aside for the next line: ensureRemovalCanBeNoted tells it then.
}

bool KeyValueStore::RemovalLines::write(quint64 position)
{
    const std::lock_guard lock(m_mutex);
    if (!m_open || m_error)
        return false;
    const QByteArray bytes = QByteArray::number(position) + '\n';
    bool written = false;
    try {
        QueueJournal::writeRemoval(*m_open, bytes, written);
    } catch (const std::exception&) {
        m_error = std::current_exception();
    }
    if (!written) {
        m_lineLost = true;
        return false;
    }
    // The log's size, from which the room for the next line is reckoned.
    m_open->stamp = durable::stampOfOpen(m_open->fd);
    m_unnoted.push_back(position);
    m_unnotedBytes += bytes.size();
    return true;
}

bool KeyValueStore::RemovalLines::canTake() const
{
    const std::lock_guard lock(m_mutex);
    return m_open && !m_error && !m_stopped && QueueJournal::hasRoomForLine(*m_open);
}

std::shared_ptr<KeyValueStore::RemovalLines> KeyValueStore::beginRemovalLines(const QString& key, quint64 epoch)
{
    if (m_refuseWrites || m_storeWrite || diskWorkUnderWay() || m_removalLines || epoch != storedEpoch())
        return nullptr;
    std::shared_ptr<QueueJournal::OpenLog> open = m_journal->takeOpenLog(key.toStdString(), epoch);
    if (!open)
        return nullptr;
    auto lines = std::make_shared<RemovalLines>();
    lines->m_open = std::move(open);
    lines->m_key = key.toStdString();
    lines->m_epoch = epoch;
    m_removalLines = lines;
    return lines;
}

void KeyValueStore::noteRemovalLines(RemovalLines& lines)
{
    std::vector<quint64> positions;
    qint64 bytes = 0;
    std::shared_ptr<QueueJournal::OpenLog> open;
    std::exception_ptr lost;
    {
        const std::lock_guard lock(lines.m_mutex);
        positions.swap(lines.m_unnoted);
        bytes = std::exchange(lines.m_unnotedBytes, 0);
        open = lines.m_open;
        if (std::exchange(lines.m_lineLost, false))
            lost = lines.m_error ? lines.m_error : std::make_exception_ptr(PlatformError(QStringLiteral("Cannot write the sent log")));
    }
    const QString key = QString::fromStdString(lines.m_key);
    m_bytesWritten += bytes;
    for (const quint64 position : positions) {
        // As noteRemoval notes its line: flushed with the next group, the item's memory released.
        m_journal->queueFlush(open, sentLogPath(), false);
        ++m_generation;
        dropFromDecodedList(key, position);
        durable::diskStep();
    }
    if (m_journal->flushFailed()) {
        const std::lock_guard lock(lines.m_mutex);
        lines.m_stopped = true; // told by the next ensureRemovalCanBeNoted
    }
    if (lost)
        std::rethrow_exception(lost);
}

void KeyValueStore::endRemovalLines(const std::shared_ptr<RemovalLines>& lines)
{
    if (!lines)
        return;
    std::exception_ptr error;
    try {
        noteRemovalLines(*lines);
    } catch (const std::exception&) {
        error = std::current_exception();
    }
    std::shared_ptr<QueueJournal::OpenLog> open;
    {
        const std::lock_guard lock(lines->m_mutex);
        open = std::exchange(lines->m_open, nullptr); // no line is taken after this
        error = error ? error : lines->m_error;
    }
    if (m_removalLines == lines)
        m_removalLines.reset();
    if (open && !error) {
        // The log's stamp as the last line left it: this thread looks at no file.
        m_journal->setSentStamp(open->stamp);
        m_journal->keepOpen(std::move(open), lines->m_key, lines->m_epoch);
    } else {
        // A write that failed half way leaves the log closed: the next line goes through the path
        // that drops a cut-off last line.
        m_journal->closeOpenLog();
        m_journal->restampSentLog();
    }
}

void KeyValueStore::foldList(const QString& key)
{
    settleAppend();
    const StoredList& current = list(key);
    if (current.state != StoredList::State::List)
        return;
    std::string text = current.items.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::vector<std::pair<std::string, Json>> one;
    one.emplace_back(key.toStdString(), Json(std::move(text)));
    putMany(std::move(one));
}

QCoro::Task<void> KeyValueStore::foldListInBackground(QString key)
{
    // Until nothing is under way any more: an append that started while this waited would write
    // its line into the journal the fold drops.
    do {
        co_await waitForAppends();
        while (m_storeWrite) {
            const QFuture<void> other = m_storeWrite->done;
            co_await other;
            settleStoreWrite();
        }
        try {
            co_await waitForFlush();
        } catch (const std::exception& e) {
            // The list is written whole and flushed below: a removal whose flush failed is in it.
            qWarning() << "Before rewriting the list:" << e.what();
        }
    } while (appendUnderWay() || m_storeWrite);
    reloadIfChanged();
    if (m_refuseWrites)
        throw PlatformError(QStringLiteral("Cannot write the store: the file %1 could not be read and is kept as it is").arg(m_path));
    const StoredList& current = list(key);
    if (current.state != StoredList::State::List)
        co_return;
    std::set<QString> named = m_journal->namedFiles(current.items);
    auto job = std::make_shared<PendingStoreWrite>();
    job->key = key;
    // The decoded list goes with the write: it is encoded on the disk thread and read here
    // meanwhile, and nothing changes it (every change of the list or the values waits for the
    // write first). The old list text stays in the values until the write has ended.
    job->list = std::make_shared<const StoredList>(std::move(*m_list));
    m_list.reset();
    const std::string k = key.toStdString();
    job->keyWasThere = m_values.contains(k);
    if (const auto it = m_values.find(kEpochKey); it != m_values.end())
        job->previousEpoch = *it;
    const quint64 epoch = storedEpoch() + 1;
    // The new epoch at once: a removal noted against the old list is refused from now on.
    if (!job->keyWasThere)
        m_values[k] = nullptr;
    m_values[kEpochKey] = epoch;
    auto promise = std::make_shared<QPromise<void>>();
    job->done = promise->future();
    promise->start();
    m_storeWrite = job;
    diskThread().start([job, promise, path = m_path, values = &m_values, k] {
        try {
            job->data = store_list::encodeWithList(*values, k, job->list->items, job->listText);
            durable::replaceFile(path, job->data);
        } catch (...) {
            job->error = std::current_exception();
        }
        promise->finish();
    });
    co_await job->done;
    if (m_storeWrite == job)
        settleStoreWrite();
    if (job->error)
        std::rethrow_exception(job->error);
    // The store now holds the list under the new epoch: the side files and the files no item
    // names go, on the disk thread.
    if (storedEpoch() == epoch) {
        dropSideFiles();
        queueDiskWork([folder = filesPath(), named = std::move(named)] { QueueJournal::removeUnnamedItemFiles(folder, named); });
    }
}

void KeyValueStore::settleStoreWrite()
{
    const std::shared_ptr<PendingStoreWrite> job = std::exchange(m_storeWrite, nullptr);
    if (!job || job->settled)
        return;
    job->done.waitForFinished();
    job->settled = true;
    const std::string k = job->key.toStdString();
    if (job->error) {
        // What is in memory always matches the file: the values that could not be written are
        // put back, and the decoded list with them.
        if (job->previousEpoch)
            m_values[kEpochKey] = std::move(*job->previousEpoch);
        else
            m_values.erase(kEpochKey);
        if (!job->keyWasThere)
            m_values.erase(k);
        if (!m_list) {
            m_list = *job->list;
            m_listKey = job->key;
        }
        return;
    }
    m_values[k] = std::move(job->listText);
    m_bytesWritten += job->data.size();
    job->data.clear();
    ++m_generation;
    m_storeStamp = stampOf(m_path);
    m_list.reset();
    durable::diskStep();
}

QCoro::Task<void> KeyValueStore::appendToListInBackground(QString key, std::function<Json()> make)
{
    // A plain function, not a coroutine: the builder is handed on as it is.
    std::function<NewItem()> withoutFile = [make = std::move(make)] { return NewItem{make(), {}, std::nullopt}; };
    return appendToListInBackground(std::move(key), std::move(withoutFile));
}

QCoro::Task<void> KeyValueStore::appendToListInBackground(QString key, std::function<NewItem()> make)
{
    // After a fold being written: the journal is of the new list.
    while (m_storeWrite) {
        const QFuture<void> other = m_storeWrite->done;
        co_await other;
        settleStoreWrite();
    }
    // One append at a time: the lines of two would mix in the journal.
    while (appendUnderWay()) {
        const QFuture<void> other = m_append->done;
        co_await other;
        settleAppend();
    }
    reloadIfChanged();
    if (list(key).state == StoredList::State::NotList)
        throw AppError(QStringLiteral("The stored value of %1 is not a list").arg(key));
    if (m_refuseWrites)
        throw PlatformError(QStringLiteral("Cannot write the store: the file %1 could not be read and is kept as it is").arg(m_path));

    auto job = std::make_shared<PendingAppend>();
    job->key = key;
    job->path = journalPath();
    job->header = newSideHeader(job->path, key);
    job->make = std::move(make);
    job->filesPath = filesPath();
    job->listVersion = m_listVersion;
    auto promise = std::make_shared<QPromise<void>>();
    job->done = promise->future();
    promise->start();
    m_append = job;
    diskThread().start([job, promise] {
        try {
            NewItem made = job->make();
            job->make = {};
            job->bytes += QueueJournal::writeAppend(job->path, job->filesPath, job->header, made);
            job->item = std::move(made.item);
        } catch (...) {
            job->error = std::current_exception();
        }
        promise->finish();
    });
    co_await job->done;
    if (m_append == job)
        settleAppend();
    if (job->error)
        std::rethrow_exception(job->error);
}

QCoro::Task<void> KeyValueStore::waitForAppends()
{
    while (appendUnderWay()) {
        const QFuture<void> other = m_append->done;
        co_await other;
        settleAppend();
    }
}

void KeyValueStore::settleAppend()
{
    const std::shared_ptr<PendingAppend> job = m_append;
    if (!job || job->settled)
        return;
    // At once when the worker is done; a write that must not overtake the append waits here.
    job->done.waitForFinished();
    job->settled = true;
    m_append.reset();
    ++m_generation;
    m_journal->restampJournal();
    if (job->error) {
        // What reached the file is read again from it (a cut-off line does not count).
        m_list.reset();
        return;
    }
    m_bytesWritten += job->bytes;
    if (m_list && m_listKey == job->key && m_listVersion == job->listVersion) {
        m_list->items.push_back(std::move(job->item));
        m_list->positions.push_back(m_list->nextPosition++);
        m_list->state = StoredList::State::List;
    } else {
        // The list was read from the files while the line was being written: read it again.
        m_list.reset();
    }
    job->item = Json();
    durable::diskStep();
}
