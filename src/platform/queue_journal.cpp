#include "queue_journal.h"

#include "app_error.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QRandomGenerator>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using durable::fail;
using durable::syncFolder;
using durable::writeAll;

namespace {

// The thread that flushes lines left to flush later (one: they end in their order).
QThreadPool& flushThread()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

// Room a sent-log line takes at most: a position (up to 20 digits) and its end.
constexpr qint64 kSentLineRoom = 32;
// Room set aside at once past a sent log's end, so that noting a removal cannot meet a full disk
// and the disk is asked for room only once every couple of thousand lines.
constexpr qint64 kSentLogReserve = 64 * 1024;

// Makes sure room for the next line is set aside past `size`, the log's end. File systems that
// cannot set room aside are written as they are.
void reserveSentLogRoom(int fd, qint64 size, qint64& reservedEnd)
{
    if (reservedEnd >= size + kSentLineRoom)
        return;
#ifdef FALLOC_FL_KEEP_SIZE
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, size, kSentLogReserve) != 0) {
        if (errno != EOPNOTSUPP && errno != ENOSYS)
            fail("set aside room in", errno);
        reservedEnd = std::numeric_limits<qint64>::max();
        return;
    }
    reservedEnd = size + kSentLogReserve;
#else
    reservedEnd = std::numeric_limits<qint64>::max();
#endif
}

// A sent log started anew in place, holding `bytes` (its header line, perhaps a line after it).
std::shared_ptr<QueueJournal::OpenLog> startSentLog(const QString& path, const QByteArray& bytes)
{
    auto open = std::make_shared<QueueJournal::OpenLog>(); // closes the descriptor should a step fail
    open->fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (open->fd < 0)
        fail("open", errno);
    writeAll(open->fd, bytes.constData(), bytes.size());
    return open;
}

// A sent log started anew in place with its header line, flushed with its folder (a kill
// mid-write leaves a line no list owns, written over next time).
std::shared_ptr<QueueJournal::OpenLog> startFlushedSentLog(const QString& path, const QByteArray& header)
{
    std::shared_ptr<QueueJournal::OpenLog> open = startSentLog(path, header + '\n');
    durable::flushFile(open->fd, path);
    syncFolder(path);
    return open;
}

// The sent log there already, opened to write at its end.
std::shared_ptr<QueueJournal::OpenLog> openSentLogAtEnd(const QString& path)
{
    auto open = std::make_shared<QueueJournal::OpenLog>();
    open->fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (open->fd < 0)
        fail("open", errno);
    return open;
}

// Whether the file open on `fd`, of `size` bytes, ends with a whole line.
bool endsWithWholeLine(int fd, qint64 size)
{
    char last = '\n';
    if (size > 0 && ::pread(fd, &last, 1, size - 1) != 1)
        fail("read", errno);
    return last == '\n';
}

} // namespace

QueueJournal::OpenLog::~OpenLog()
{
    if (fd >= 0 && ::close(fd) != 0)
        qWarning() << "The sent log could not be closed:" << std::strerror(errno);
}

QueueJournal::QueueJournal(QString storePath, qint64& bytesWritten, quint64& generation)
    : m_storePath(std::move(storePath))
    , m_bytesWritten(bytesWritten)
    , m_generation(generation)
{
}

std::optional<QueueJournal::Header> QueueJournal::readHeader(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = file.readLine(4096);
    if (!line.endsWith('\n'))
        return std::nullopt;
    const auto doc = json::tryParse(line.chopped(1));
    if (!doc || !doc->is_object())
        return std::nullopt;
    const Json& key = json::field(*doc, "key");
    const Json& epoch = json::field(*doc, "epoch");
    if (!key.is_string() || !epoch.is_number_unsigned())
        return std::nullopt;
    return Header{key.get<std::string>(), epoch.get<quint64>()};
}

bool QueueJournal::appliesTo(const std::string& key, quint64 epoch) const
{
    for (const QString& side : {journalPath(), sentLogPath()}) {
        const auto header = readHeader(side);
        if (header && header->key == key && header->epoch == epoch)
            return true;
    }
    return false;
}

QByteArray QueueJournal::newHeader(const QString& sidePath, const std::string& key, quint64 epoch)
{
    const auto header = readHeader(sidePath);
    if (header && header->key == key && header->epoch == epoch)
        return {};
    // A new side file for this epoch (an older one no longer applies).
    return json::dumpUtf8(Json{{"key", key}, {"epoch", epoch}});
}

bool QueueJournal::apply(const std::string& key, quint64 epoch, Json& items, std::vector<quint64>& positions,
                         quint64& nextPosition)
{
    bool added = false;
    // Appended items, one per line; a last line without its end was cut off mid-write and
    // does not count.
    if (const auto header = readHeader(journalPath()); header && header->key == key && header->epoch == epoch) {
        QFile file(journalPath());
        if (file.open(QIODevice::ReadOnly)) {
            file.readLine(4096);
            while (!file.atEnd()) {
                QByteArray line = file.readLine();
                if (!line.endsWith('\n'))
                    break;
                line.chop(1);
                Json item = Json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
                const quint64 position = nextPosition++;
                if (item.is_discarded()) {
                    m_journalDamaged = true;
                    qWarning() << "A journal line of the store could not be read; it is kept aside at the next fold";
                    continue;
                }
                items.push_back(std::move(item));
                positions.push_back(position);
                added = true;
            }
        }
    }
    // Removed positions.
    if (const auto header = readHeader(sentLogPath()); header && header->key == key && header->epoch == epoch) {
        QFile file(sentLogPath());
        std::vector<quint64> removed;
        if (file.open(QIODevice::ReadOnly)) {
            file.readLine(4096);
            while (!file.atEnd()) {
                const QByteArray line = file.readLine(64);
                if (!line.endsWith('\n'))
                    break;
                bool ok = false;
                const quint64 p = line.chopped(1).toULongLong(&ok);
                if (ok)
                    removed.push_back(p);
            }
        }
        std::sort(removed.begin(), removed.end());
        Json kept = Json::array();
        std::vector<quint64> keptPositions;
        for (size_t i = 0; i < positions.size(); ++i) {
            if (std::binary_search(removed.begin(), removed.end(), positions[i]))
                continue;
            kept.push_back(std::move(items[i]));
            keptPositions.push_back(positions[i]);
        }
        items = std::move(kept);
        positions = std::move(keptPositions);
    }
    return added;
}

bool QueueJournal::migrateLegacySentLog(const std::string& key, quint64 epoch, size_t storedLength)
{
    // The sent log of earlier versions: one JSON object {"queue_length": N, "sent": [i, ...]},
    // rewritten whole after each entry the primary accepted, applied to the first N entries of
    // the list and deleted after the list was written back. Left behind by a replay that was
    // cut off it still applies: those entries were accepted and must not be sent again. Left
    // behind after the list was written back (a kill before the delete, or a failed delete), it
    // has been applied already, and applying it again would drop entries never sent. The list
    // is written back after the log's last change and never during a replay, so the store
    // file being newer than the log tells the second case.
    const QString path = sentLogPath();
    if (epoch != 0 || !QFile::exists(path) || readHeader(path))
        return false;
    struct stat logStat {}, storeStat {};
    if (::stat(QFile::encodeName(path).constData(), &logStat) != 0 || !S_ISREG(logStat.st_mode))
        return false; // not a file this store wrote (a device would be read without end)
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 16 * 1024 * 1024)
        return false;
    const auto log = json::tryParse(file.readAll());
    file.close();
    if (!log || !log->is_object() || !json::has(*log, "queue_length") || !json::field(*log, "sent").is_array())
        return false;
    const bool storeExists = ::stat(QFile::encodeName(m_storePath).constData(), &storeStat) == 0;
    auto ns = [](const struct stat& st) { return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; };
    const bool applied = storeExists && ns(storeStat) >= ns(logStat);
    const qint64 length = json::wholeNumber(json::field(*log, "queue_length"), -1);
    std::vector<quint64> positions;
    if (!applied && length >= 0 && quint64(length) <= storedLength) {
        for (const Json& i : json::field(*log, "sent"))
            if (i.is_number_unsigned() && i.get<quint64>() < quint64(length))
                positions.push_back(i.get<quint64>());
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    }
    // Rewritten in the present format (header, one position a line), so the decision is taken
    // once and applying it again changes nothing.
    QByteArray data = json::dumpUtf8(Json{{"key", key}, {"epoch", epoch}}) + '\n';
    for (const quint64 p : positions)
        data += QByteArray::number(p) + '\n';
    try {
        durable::replaceFile(path, data);
    } catch (const std::exception& e) {
        qWarning() << "The sent log of an earlier version could not be rewritten:" << e.what();
        return false;
    }
    qInfo().noquote() << QStringLiteral("Sent log of an earlier version %1: %2 entries noted as sent")
                             .arg(applied ? QStringLiteral("already applied") : QStringLiteral("taken over"))
                             .arg(positions.size());
    return true;
}

void QueueJournal::retire()
{
    // After a fold the side files no longer apply (their epoch is past); removing them only
    // saves reading them. A journal with lines that could not be read is kept aside instead.
    if (m_journalDamaged && QFile::exists(journalPath())) {
        ::rename(QFile::encodeName(journalPath()).constData(), QFile::encodeName(durable::asideName(journalPath())).constData());
        m_journalDamaged = false;
    }
    m_openSentLog.reset();
}

void QueueJournal::removeSideFiles(const QString& journalPath, const QString& sentLogPath)
{
    for (const QString& side : {journalPath, sentLogPath})
        ::unlink(QFile::encodeName(side).constData());
}

void QueueJournal::recordStamps(bool keepJournalStamp)
{
    if (!keepJournalStamp)
        restampJournal();
    restampSentLog();
}

bool QueueJournal::changedSinceStamped(bool journalBeingWritten) const
{
    return (!journalBeingWritten && durable::stampOf(journalPath()) != m_journalStamp)
        || durable::stampOf(sentLogPath()) != m_sentStamp;
}

qint64 QueueJournal::writeSideLine(const QString& sidePath, const QByteArray& header, const QByteArray& line, bool flush)
{
    if (!header.isEmpty()) {
        durable::replaceFile(sidePath, {QByteArrayView(header), QByteArrayView("\n"), QByteArrayView(line), QByteArrayView("\n")});
        return header.size() + line.size() + 2;
    }
    const int fd = ::open(QFile::encodeName(sidePath).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        fail("open", errno);
    try {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        if (!endsWithWholeLine(fd, size)) {
            off_t end = size;
            char buf[65536];
            off_t keep = 0;
            while (end > 0 && keep == 0) {
                const off_t from = std::max<off_t>(0, end - off_t(sizeof buf));
                const ssize_t n = ::pread(fd, buf, size_t(end - from), from);
                if (n <= 0)
                    fail("read", errno);
                for (ssize_t i = n - 1; i >= 0; --i)
                    if (buf[i] == '\n') {
                        keep = from + i + 1;
                        break;
                    }
                end = from;
            }
            if (::ftruncate(fd, keep) != 0)
                fail("truncate", errno);
        }
        if (::lseek(fd, 0, SEEK_END) < 0)
            fail("seek", errno);
        writeAll(fd, line.constData(), line.size());
        writeAll(fd, "\n", 1);
        if (flush)
            durable::flushFile(fd, sidePath);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        fail("close", errno);
    return line.size() + 1;
}

void QueueJournal::appendLine(const QString& sidePath, const std::string& key, quint64 epoch, const QByteArray& line, bool later)
{
    if (!later)
        settleFlush(); // what was left to flush later is on the disk before this line
    const bool sentLog = sidePath == sentLogPath();
    // Taken out of the journal while it is written to: a write that fails half way leaves it
    // closed, and the next line goes through the path that drops a cut-off last line.
    std::shared_ptr<OpenLog> open = std::exchange(m_openSentLog, nullptr);
    if (open && sentLog && later && open->key == key && open->epoch == epoch && open->stamp == m_sentStamp) {
        // The log as this journal left it (it ends with a whole line): the line goes at its end.
        const QByteArray bytes = line + '\n';
        writeAll(open->fd, bytes.constData(), bytes.size());
        m_bytesWritten += bytes.size();
    } else {
        open.reset();
    }
    QByteArray header;
    if (!open) {
        header = newHeader(sidePath, key, epoch);
        if (later && !header.isEmpty()) {
            // A new log written in place (the header and the line in one write, so a kill of the
            // program leaves both or neither: a log of an older list or none before it); the
            // file and the folder are flushed with the line below.
            const QByteArray bytes = header + '\n' + line + '\n';
            open = startSentLog(sidePath, bytes); // on a failure the log is closed as `open` goes
            m_bytesWritten += bytes.size();
        } else {
            m_bytesWritten += writeSideLine(sidePath, header, line, !later);
            if (later && sentLog) {
                const int fd = ::open(QFile::encodeName(sidePath).constData(), O_RDWR | O_APPEND | O_CLOEXEC);
                if (fd >= 0) {
                    open = std::make_shared<OpenLog>();
                    open->fd = fd;
                }
            }
        }
    }
    if (later)
        queueFlush(open, sidePath, !header.isEmpty());
    ++m_generation;
    if (sidePath == journalPath())
        restampJournal();
    else
        restampSentLog();
    if (open && sentLog) {
        open->key = key;
        open->epoch = epoch;
        open->stamp = m_sentStamp;
        m_openSentLog = std::move(open);
    }
    durable::diskStep();
}

void QueueJournal::prepareSentLog(const std::string& key, quint64 epoch)
{
    const QString log = sentLogPath();
    std::shared_ptr<OpenLog> open = m_openSentLog;
    if (open && open->key == key && open->epoch == epoch && open->stamp == m_sentStamp
        && open->reservedEnd >= m_sentStamp.size + kSentLineRoom)
        return; // the log as this journal left it (ending with a whole line), its room set aside
    if (!open || open->key != key || open->epoch != epoch || open->stamp != m_sentStamp) {
        m_openSentLog.reset();
        const QByteArray header = newHeader(log, key, epoch);
        if (!header.isEmpty()) {
            // The log of this list starts with its header line.
            open = startFlushedSentLog(log, header);
            m_bytesWritten += header.size() + 1;
            ++m_generation;
            durable::diskStep();
        } else {
            open = openSentLogAtEnd(log);
        }
    }
    // Room for the next line, taken on the disk now (64 KiB at a time: see reserveSentLogRoom),
    // so that noting the removal cannot meet a full disk.
    struct stat st {};
    if (::fstat(open->fd, &st) != 0)
        fail("read", errno);
    reserveSentLogRoom(open->fd, st.st_size, open->reservedEnd);
    const bool whole = endsWithWholeLine(open->fd, st.st_size);
    restampSentLog();
    if (!whole) {
        // A last line cut off mid-write (a kill): the removal goes through the path that drops it.
        m_openSentLog.reset();
        return;
    }
    keepOpen(std::move(open), key, epoch);
}

std::shared_ptr<QueueJournal::OpenLog> QueueJournal::takeOpenLog(const std::string& key, quint64 epoch)
{
    const std::shared_ptr<OpenLog>& open = m_openSentLog;
    if (!open || open->key != key || open->epoch != epoch || open->stamp != m_sentStamp
        || open->reservedEnd < m_sentStamp.size + kSentLineRoom)
        return nullptr;
    return std::exchange(m_openSentLog, nullptr);
}

void QueueJournal::keepOpen(std::shared_ptr<OpenLog> open, const std::string& key, quint64 epoch)
{
    open->key = key;
    open->epoch = epoch;
    open->stamp = m_sentStamp;
    m_openSentLog = std::move(open);
}

std::shared_ptr<QueueJournal::OpenLog> QueueJournal::openSentLog(const QString& path, const QByteArray& header,
                                                                  bool flushNew)
{
    std::shared_ptr<OpenLog> open;
    qint64 size = 0;
    if (!header.isEmpty()) {
        open = flushNew ? startFlushedSentLog(path, header) : startSentLog(path, header + '\n');
        size = header.size() + 1;
    } else {
        open = openSentLogAtEnd(path);
        struct stat st {};
        if (::fstat(open->fd, &st) != 0)
            fail("read", errno);
        size = st.st_size;
        if (!endsWithWholeLine(open->fd, size))
            throw PlatformError(QStringLiteral("cut off")); // dropped by the removal's own path
    }
    reserveSentLogRoom(open->fd, size, open->reservedEnd);
    return open;
}

void QueueJournal::writeRemoval(OpenLog& open, const QByteArray& bytes, bool& written)
{
    writeAll(open.fd, bytes.constData(), bytes.size());
    written = true;
    reserveSentLogRoom(open.fd, open.stamp.size + bytes.size(), open.reservedEnd);
}

bool QueueJournal::hasRoomForLine(const OpenLog& open)
{
    return open.reservedEnd >= open.stamp.size + kSentLineRoom;
}

void QueueJournal::queueFlush(const std::shared_ptr<OpenLog>& open, const QString& sidePath, bool newFile, bool isLine)
{
    if (!m_flush)
        m_flush = std::make_shared<PendingFlush>();
    const std::shared_ptr<PendingFlush> state = m_flush;
    bool start = false;
    bool enough = false;
    {
        const std::lock_guard lock(state->mutex);
        if (isLine)
            ++state->written;
        enough = state->queued && state->written - state->taken == kFlushGroup;
        auto same = std::find_if(state->waiting.begin(), state->waiting.end(), [&](const PendingFlush::Target& t) {
            return open ? t.open == open : (!t.open && t.path == sidePath);
        });
        if (same == state->waiting.end())
            state->waiting.push_back({open, sidePath, newFile});
        else
            same->newFile = same->newFile || newFile;
        start = !std::exchange(state->queued, true);
        if (start)
            state->firstWaiting = std::chrono::steady_clock::now();
    }
    if (enough)
        state->wake.notify_one();
    if (start) {
        auto promise = std::make_shared<QPromise<void>>();
        state->last = promise->future();
        promise->start();
        flushThread().start([state, promise] {
            std::vector<PendingFlush::Target> targets;
            quint64 upTo = 0;
            {
                // A group of lines, or those of the last kFlushDelay (a flush that ended late
                // finds them waiting longer already and starts at once); lines written from
                // then on wait for the next flush.
                std::unique_lock lock(state->mutex);
                state->wake.wait_until(lock, state->firstWaiting + kFlushDelay, [&] {
                    return state->hurry || state->written - state->taken >= kFlushGroup;
                });
                targets.swap(state->waiting);
                state->queued = false;
                state->hurry = false;
                upTo = state->taken = state->written;
            }
            for (const PendingFlush::Target& target : targets) {
                // fsync takes what any descriptor of the file wrote; the log's own one when it
                // is kept open, else one of its own. A file removed meanwhile (the list was
                // written back) needs no flush.
                const int fd = target.open ? target.open->fd : ::open(QFile::encodeName(target.path).constData(), O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    continue;
                if (const int err = durable::tryFlushFile(fd, target.path))
                    state->error = err;
                if (!target.open)
                    ::close(fd);
                if (target.newFile) {
                    try {
                        syncFolder(target.path);
                    } catch (const std::exception&) {
                        state->error = EIO;
                    }
                }
            }
            state->flushed = upTo;
            promise->finish();
        });
    }
}

QFuture<void> QueueJournal::flushNow()
{
    if (!m_flush)
        return {};
    {
        const std::lock_guard lock(m_flush->mutex);
        if (m_flush->queued)
            m_flush->hurry = true;
    }
    m_flush->wake.notify_one();
    return m_flush->last;
}

void QueueJournal::settleFlush()
{
    flushNow();
    const std::shared_ptr<PendingFlush> job = std::exchange(m_flush, nullptr);
    if (!job)
        return;
    job->last.waitForFinished();
    if (const int error = job->error.load())
        fail("flush", error);
}

quint64 QueueJournal::notYetFlushed() const
{
    if (!m_flush)
        return 0;
    const std::lock_guard lock(m_flush->mutex);
    return m_flush->written - m_flush->flushed.load();
}

QString QueueJournal::writeItemFile(const QString& folder, const QByteArray& bytes, bool flushFolder)
{
    durable::makeOwnerOnlyFolder(QFileInfo(folder).absolutePath());
    const QByteArray dir = QFile::encodeName(folder);
    if (::mkdir(dir.constData(), 0700) == 0)
        syncFolder(folder);
    else if (errno != EEXIST)
        fail("make the folder of item files", errno);
    QString name;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        name = QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, QLatin1Char('0'))
            + QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, QLatin1Char('0'))
            + QStringLiteral(".bin");
        fd = ::open(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && (errno != EEXIST || attempt > 8))
            fail("open", errno);
    }
    const QString path = folder + QLatin1Char('/') + name;
    try {
        writeAll(fd, bytes.constData(), bytes.size());
        durable::flushFile(fd, path);
    } catch (...) {
        ::close(fd);
        ::unlink(QFile::encodeName(path).constData());
        throw;
    }
    if (::close(fd) != 0)
        fail("close", errno);
    if (flushFolder)
        syncFolder(folder + QStringLiteral("/x"));
    return name;
}

bool QueueJournal::isItemFileName(const QString& name)
{
    if (name.size() != 36 || !name.endsWith(QLatin1String(".bin")))
        return false;
    for (int i = 0; i < 32; ++i)
        if (!((name[i] >= QLatin1Char('0') && name[i] <= QLatin1Char('9')) || (name[i] >= QLatin1Char('a') && name[i] <= QLatin1Char('f'))))
            return false;
    return true;
}

void QueueJournal::removeUnnamedItemFiles(const QString& folder, const std::set<QString>& named)
{
    const QDir files(folder);
    if (!files.exists())
        return;
    for (const QString& name : files.entryList(QDir::Files | QDir::Hidden))
        if (isItemFileName(name) && !named.count(name))
            ::unlink(QFile::encodeName(files.filePath(name)).constData());
}

qint64 QueueJournal::writeAppend(const QString& journalPath, const QString& filesFolder, const QByteArray& header, NewItem& made)
{
    qint64 bytes = 0;
    if (made.bytes) {
        // The bytes reach the disk before the line that names their file.
        const QString name = writeItemFile(filesFolder, *made.bytes);
        bytes += made.bytes->size();
        made.item["#file"] = Json{{"field", made.field}, {"name", name.toStdString()}, {"size", quint64(made.bytes->size())}};
        made.bytes.reset();
    }
    return bytes + writeSideLine(journalPath, header, json::dumpUtf8(made.item));
}

std::optional<QueueJournal::ItemFile> QueueJournal::itemFile(const Json& item) const
{
    if (!item.is_object())
        return std::nullopt;
    const Json& file = json::field(item, "#file");
    if (!file.is_object())
        return std::nullopt;
    const Json& field = json::field(file, "field");
    const Json& name = json::field(file, "name");
    const Json& size = json::field(file, "size");
    if (!field.is_string() || !name.is_string() || !size.is_number_unsigned())
        return std::nullopt;
    const QString fileName = json::text(name);
    if (!isItemFileName(fileName))
        return std::nullopt;
    return ItemFile{field.get<std::string>(), filesPath() + QLatin1Char('/') + fileName, qint64(size.get<quint64>())};
}

Json QueueJournal::withFileInline(const Json& item) const
{
    const auto file = itemFile(item);
    if (!file)
        return item;
    QFile f(file->path);
    if (!f.open(QIODevice::ReadOnly))
        throw PlatformError(QStringLiteral("Cannot read %1: %2").arg(file->path, f.errorString()));
    const QByteArray bytes = f.readAll();
    if (bytes.size() != file->size)
        throw PlatformError(QStringLiteral("Cannot read %1: %2 bytes instead of %3").arg(file->path).arg(bytes.size()).arg(file->size));
    Json result = item;
    result.erase("#file");
    const QByteArray base64 = bytes.toBase64();
    result[file->field] = std::string(base64.constData(), size_t(base64.size()));
    return result;
}

std::set<QString> QueueJournal::namedFiles(const Json& items) const
{
    std::set<QString> named;
    for (const Json& item : items)
        if (const auto file = itemFile(item))
            named.insert(QFileInfo(file->path).fileName());
    return named;
}
