#include "key_value_store.h"

#include "app_error.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <set>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The epoch of the journaled list, kept in the store file itself so that it changes in the
// same atomic write as the list.
constexpr const char* kEpochKey = "#list_epoch";

QString& overridePath()
{
    static QString p;
    return p;
}

std::function<void()>& diskStepHook()
{
    static std::function<void()> hook;
    return hook;
}

void diskStep()
{
    if (diskStepHook())
        diskStepHook()();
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

[[noreturn]] void fail(const char* what, int err)
{
    throw PlatformError(QStringLiteral("Cannot write the store: %1 (%2)")
                       .arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(err))));
}

void writeAll(int fd, const char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("write", errno);
        }
        done += n;
    }
}

// Flushes the folder, so that a rename or a new file in it survives a power cut.
void syncFolder(const QString& filePath)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(filePath).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail("open folder", errno);
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        fail("flush folder", err);
    }
    if (::close(fd) != 0)
        fail("close folder", errno);
}

// Writes `pieces` to a new file beside `target` readable by its owner only, flushes it and
// renames it over `target`, then flushes the folder. Complete only when every step succeeded.
void replaceFile(const QString& target, std::initializer_list<QByteArrayView> pieces)
{
    KeyValueStore::makeOwnerOnlyFolder(QFileInfo(target).absolutePath());
    const QByteArray tmp = QFile::encodeName(target + QStringLiteral(".tmp"));
    const QByteArray dest = QFile::encodeName(target);
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("open", errno);
    try {
        ::fchmod(fd, 0600);
        for (const QByteArrayView piece : pieces)
            writeAll(fd, piece.data(), piece.size());
        if (::fsync(fd) != 0)
            fail("flush", errno);
    } catch (...) {
        ::close(fd);
        ::unlink(tmp.constData());
        throw;
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.constData());
        fail("close", err);
    }
    if (::rename(tmp.constData(), dest.constData()) != 0) {
        const int err = errno;
        ::unlink(tmp.constData());
        fail("rename", err);
    }
    syncFolder(target);
}

void replaceFile(const QString& target, const QByteArray& data)
{
    replaceFile(target, {QByteArrayView(data)});
}

// Adds one line to a side file and flushes it; returns the bytes written. With a header, the
// file is started anew (header line, then the line) by an atomic replace; otherwise the line
// is appended, after dropping a last line that a crash cut off mid-write. The line counts only
// once its end is on disk. Touches nothing but the file, so it may run on any thread.
qint64 writeSideLine(const QString& sidePath, const QByteArray& header, const QByteArray& line, bool flush = true)
{
    if (!header.isEmpty()) {
        replaceFile(sidePath, {QByteArrayView(header), QByteArrayView("\n"), QByteArrayView(line), QByteArrayView("\n")});
        return header.size() + line.size() + 2;
    }
    const int fd = ::open(QFile::encodeName(sidePath).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        fail("open", errno);
    try {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        char last = '\n';
        if (size > 0 && ::pread(fd, &last, 1, size - 1) != 1)
            fail("read", errno);
        if (last != '\n') {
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
        if (flush && ::fsync(fd) != 0)
            fail("flush", errno);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        fail("close", errno);
    return line.size() + 1;
}

// Writes the bytes of a list item into a new file of the item-file folder, flushed (the file and
// the folder) before it returns; returns the file's name. The folder is made, readable by its
// owner only, when it is missing. A kill before the line naming the file is written leaves a
// file no item names, removed at the next rewrite of the list.
QString writeItemFile(const QString& folder, const QByteArray& bytes, bool flushFolder = true)
{
    KeyValueStore::makeOwnerOnlyFolder(QFileInfo(folder).absolutePath());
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
    try {
        writeAll(fd, bytes.constData(), bytes.size());
        if (::fsync(fd) != 0)
            fail("flush", errno);
    } catch (...) {
        ::close(fd);
        ::unlink(QFile::encodeName(folder + QLatin1Char('/') + name).constData());
        throw;
    }
    if (::close(fd) != 0)
        fail("close", errno);
    if (flushFolder)
        syncFolder(folder + QStringLiteral("/x"));
    return name;
}

// Only names the store makes itself: a changed store file cannot point at another file.
bool isItemFileName(const QString& name)
{
    if (name.size() != 36 || !name.endsWith(QLatin1String(".bin")))
        return false;
    for (int i = 0; i < 32; ++i)
        if (!((name[i] >= QLatin1Char('0') && name[i] <= QLatin1Char('9')) || (name[i] >= QLatin1Char('a') && name[i] <= QLatin1Char('f'))))
            return false;
    return true;
}

// Removes the item files in `folder` that are not `named`.
void removeUnnamedItemFiles(const QString& folder, const std::set<QString>& named)
{
    const QDir files(folder);
    if (!files.exists())
        return;
    for (const QString& name : files.entryList(QDir::Files | QDir::Hidden))
        if (isItemFileName(name) && !named.count(name))
            ::unlink(QFile::encodeName(files.filePath(name)).constData());
}

// The thread that flushes removals left to flush later (one: they end in their order).
QThreadPool& flushThread()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

// The thread that writes appended entries: one, so appends reach the disk in their order.
QThreadPool& appendThread()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

struct SideHeader {
    std::string key;
    quint64 epoch = 0;
};

// The first line of a side file: {"key":..., "epoch":...}; none when absent or unreadable.
std::optional<SideHeader> readHeader(const QString& path)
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
    return SideHeader{key.get<std::string>(), epoch.get<quint64>()};
}

QString asideName(const QString& path)
{
    const QString base = path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    for (int i = 2; QFile::exists(name); ++i)
        name = base + QLatin1Char('-') + QString::number(i);
    return name;
}

// Returns whether the side file was rewritten.
bool migrateLegacySentLog(const QString& path, const QString& storePath, const QString& key, quint64 epoch,
                          size_t storedLength)
{
    // The sent log of earlier versions: one JSON object {"queue_length": N, "sent": [i, ...]},
    // rewritten whole after each entry the primary accepted, applied to the first N entries of
    // the list and deleted after the list was written back. Left behind by a replay that was
    // cut off it still applies: those entries were accepted and must not be sent again. Left
    // behind after the list was written back (a kill before the delete, or a failed delete), it
    // has been applied already, and applying it again would drop entries never sent. The list
    // is written back after the log's last change and never during a replay, so the store
    // file being newer than the log tells the second case.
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
    const bool storeExists = ::stat(QFile::encodeName(storePath).constData(), &storeStat) == 0;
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
    QByteArray data = json::dumpUtf8(Json{{"key", key.toStdString()}, {"epoch", epoch}}) + '\n';
    for (const quint64 p : positions)
        data += QByteArray::number(p) + '\n';
    try {
        replaceFile(path, data);
    } catch (const std::exception& e) {
        qWarning() << "The sent log of an earlier version could not be rewritten:" << e.what();
        return false;
    }
    qInfo().noquote() << QStringLiteral("Sent log of an earlier version %1: %2 entries noted as sent")
                             .arg(applied ? QStringLiteral("already applied") : QStringLiteral("taken over"))
                             .arg(positions.size());
    return true;
}


// The content of a JSON string (the bytes between its quotes, as written) read with its escapes
// undone, one byte at a time as it is asked for: a list kept as the JSON text inside the store's
// JSON is parsed from the store's bytes with no unescaped copy of the whole text.
class StoreUnescapingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    StoreUnescapingIterator(const char* at, const char* end, bool* bad)
        : m_at(at)
        , m_end(end)
        , m_bad(bad)
    {
        next();
    }
    const char& operator*() const { return m_out[m_pos]; }
    StoreUnescapingIterator& operator++()
    {
        if (++m_pos >= m_count)
            next();
        return *this;
    }
    bool operator==(const StoreUnescapingIterator& other) const
    {
        return m_at == other.m_at && m_count == other.m_count && m_pos == other.m_pos;
    }

private:
    int hex4(const char* at) const
    {
        if (m_end - at < 4)
            return -1;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = at[i];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= c - '0';
            else if (c >= 'a' && c <= 'f')
                v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v |= c - 'A' + 10;
            else
                return -1;
        }
        return v;
    }
    void next()
    {
        m_pos = 0;
        m_count = 0;
        if (m_at >= m_end)
            return;
        const char c = *m_at;
        if (c != '\\') {
            m_out[0] = c;
            m_count = 1;
            ++m_at;
            return;
        }
        if (m_end - m_at < 2) {
            *m_bad = true;
            m_at = m_end;
            return;
        }
        const char e = m_at[1];
        m_at += 2;
        char simple = 0;
        switch (e) {
        case '"': simple = '"'; break;
        case '\\': simple = '\\'; break;
        case '/': simple = '/'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u': break;
        default:
            *m_bad = true;
            m_at = m_end;
            return;
        }
        if (simple) {
            m_out[0] = simple;
            m_count = 1;
            return;
        }
        int code = hex4(m_at);
        if (code < 0) {
            *m_bad = true;
            m_at = m_end;
            return;
        }
        m_at += 4;
        if (code >= 0xD800 && code <= 0xDBFF) {
            const int low = (m_end - m_at >= 6 && m_at[0] == '\\' && m_at[1] == 'u') ? hex4(m_at + 2) : -1;
            if (low < 0xDC00 || low > 0xDFFF) {
                *m_bad = true;
                m_at = m_end;
                return;
            }
            m_at += 6;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            *m_bad = true;
            m_at = m_end;
            return;
        }
        if (code < 0x80) {
            m_out[m_count++] = char(code);
        } else if (code < 0x800) {
            m_out[m_count++] = char(0xC0 | (code >> 6));
            m_out[m_count++] = char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            m_out[m_count++] = char(0xE0 | (code >> 12));
            m_out[m_count++] = char(0x80 | ((code >> 6) & 0x3F));
            m_out[m_count++] = char(0x80 | (code & 0x3F));
        } else {
            m_out[m_count++] = char(0xF0 | (code >> 18));
            m_out[m_count++] = char(0x80 | ((code >> 12) & 0x3F));
            m_out[m_count++] = char(0x80 | ((code >> 6) & 0x3F));
            m_out[m_count++] = char(0x80 | (code & 0x3F));
        }
    }

    const char* m_at;
    const char* m_end;
    bool* m_bad;
    char m_out[4] = {};
    int m_count = 0;
    int m_pos = 0;
};

// Reads a JSON list one element at a time: each element is built whole, then handed to
// `take`, so only one element is held at once besides what `take` keeps.
class StoreListItemReader {
public:
    explicit StoreListItemReader(std::function<bool(Json&&)> take)
        : m_take(std::move(take))
    {
    }
    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
    bool string(Json::string_t& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(Json::string_t& k)
    {
        m_stack.back().key = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t)
    {
        if (!m_inList) {
            if (m_started)
                return false;
            m_started = m_inList = true;
            return true;
        }
        return open(Json::array());
    }
    bool end_array()
    {
        if (m_stack.empty()) {
            m_inList = false;
            return true;
        }
        return close();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    struct Open {
        Json value;
        std::string key;
    };
    bool put(Json value)
    {
        if (m_stack.empty()) {
            if (!m_inList)
                return false; // not a list
            return m_take(std::move(value));
        }
        Open& top = m_stack.back();
        if (top.value.is_object())
            top.value[top.key] = std::move(value);
        else
            top.value.push_back(std::move(value));
        return true;
    }
    bool open(Json container)
    {
        if (!m_inList)
            return false;
        m_stack.push_back({std::move(container), {}});
        return true;
    }
    bool close()
    {
        Json done = std::move(m_stack.back().value);
        m_stack.pop_back();
        return put(std::move(done));
    }

    std::function<bool(Json&&)> m_take;
    std::vector<Open> m_stack;
    bool m_started = false;
    bool m_inList = false;
};

// Where, in a store file's bytes, the first top-level string value of at least `minBytes` that
// holds a JSON list starts and ends (its content, between the quotes); the key's bytes as
// written. None when there is no such value or the bytes are not laid out as a JSON object.
struct StoreLargeValue {
    qsizetype keyStart = 0, keyEnd = 0, start = 0, end = 0;
};
std::optional<StoreLargeValue> findLargeListValue(const QByteArray& data, qsizetype minBytes)
{
    const char* d = data.constData();
    const qsizetype n = data.size();
    int depth = 0;
    bool expectKey = false;
    qsizetype keyStart = -1, keyEnd = -1;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = d[i];
        if (c == '"') {
            const qsizetype start = i + 1;
            qsizetype j = start;
            while (j < n && d[j] != '"')
                j += d[j] == '\\' ? 2 : 1;
            if (j >= n)
                return std::nullopt;
            if (depth == 1 && expectKey) {
                keyStart = start;
                keyEnd = j;
                expectKey = false;
            } else if (depth == 1 && keyStart >= 0 && j - start >= minBytes && d[start] == '[') {
                return StoreLargeValue{keyStart, keyEnd, start, j};
            }
            i = j;
        } else if (c == '{' || c == '[') {
            ++depth;
            expectKey = depth == 1 && c == '{';
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            expectKey = true;
        }
    }
    return std::nullopt;
}
} // namespace

KeyValueStore::OpenLog::~OpenLog()
{
    if (fd >= 0 && ::close(fd) != 0)
        qWarning() << "The sent log could not be closed:" << std::strerror(errno);
}

KeyValueStore& KeyValueStore::instance()
{
    static KeyValueStore store(defaultPath());
    return store;
}

KeyValueStore::KeyValueStore(QString path)
    : m_path(std::move(path))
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
    s.m_storeStamp = s.m_journalStamp = s.m_sentStamp = FileStamp{};
    s.m_list.reset();
    s.m_listKey.clear();
    s.m_journalDamaged = false;
    s.m_bytesWritten = 0;
    s.m_append.reset();
    s.m_storeWrite.reset();
    s.m_diskWork = QFuture<void>();
    s.m_flush.reset();
    s.m_listVersion = 0;
    s.m_openSentLog.reset();
    s.m_generation = generation + 1;
}

void KeyValueStore::setDiskStepHookForTesting(std::function<void()> hook)
{
    diskStepHook() = std::move(hook);
}

std::optional<QString> KeyValueStore::makeOwnerOnlyFolder(const QString& folder)
{
    const QString target = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // The folders that are missing, outermost first.
    QStringList missing;
    for (QString at = target; !QFileInfo(at).exists();) {
        missing.prepend(at);
        const QString up = QFileInfo(at).absolutePath();
        if (up == at)
            break;
        at = up;
    }
    for (const QString& dir : missing) {
        const QByteArray path = QFile::encodeName(dir);
        if (::mkdir(path.constData(), 0700) != 0) {
            if (errno != EEXIST)
                return QString::fromLocal8Bit(std::strerror(errno));
        } else if (::chmod(path.constData(), 0700) != 0) { // the umask may have taken more away
            return QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    const QByteArray path = QFile::encodeName(target);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return QString::fromLocal8Bit(std::strerror(ENOTDIR));
    // A folder made by an earlier version with the umask's mode.
    if ((st.st_mode & 07777) != 0700 && st.st_uid == ::geteuid() && ::chmod(path.constData(), 0700) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return std::nullopt;
}

KeyValueStore::FileStamp KeyValueStore::stampOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, quint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void KeyValueStore::recordStamps() const
{
    m_storeStamp = stampOf(m_path);
    m_journalStamp = stampOf(journalPath());
    m_sentStamp = stampOf(sentLogPath());
}

void KeyValueStore::moveAside(const QString& why) const
{
    const QString aside = asideName(m_path);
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
    m_openSentLog.reset();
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
    const auto found = findLargeListValue(data, kLargeValue);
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
                const QString name = writeItemFile(folder, decoded.decoded, false);
                const std::string field = it.key();
                it.value() = nullptr;
                item["#file"] = Json{{"field", field}, {"name", name.toStdString()}, {"size", quint64(decoded.decoded.size())}};
                ++moved;
                movedBytes += decoded.decoded.size();
                diskStep();
                break; // one file an item
            }
        }
        items.push_back(std::move(item));
        return true;
    };
    try {
        bool bad = false;
        StoreListItemReader reader(take);
        const StoreUnescapingIterator first(data.constData() + found->start, data.constData() + found->end, &bad);
        const StoreUnescapingIterator last(data.constData() + found->end, data.constData() + found->end, &bad);
        if (!Json::sax_parse(first, last, &reader) || bad || moved == 0)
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
        if (migrateLegacySentLog(sentLogPath(), m_path, QString::fromStdString(key), epoch.is_number_unsigned() ? epoch.get<quint64>() : 0,
                                 items.size()))
            diskStep();
        doc[key] = items.dump(-1, ' ', false, Json::error_handler_t::replace);
        items = Json();
        syncFolder(folder + QStringLiteral("/x")); // the files are on the disk before the store that names them
        const QByteArray text = json::dumpUtf8(doc);
        replaceFile(m_path, text);
        m_bytesWritten += text.size() + movedBytes;
        m_values = std::move(doc);
        diskStep();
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
    if (stampOf(m_path) != m_storeStamp) {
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
    const bool journalChanged = !appendUnderWay() && stampOf(journalPath()) != m_journalStamp;
    if (journalChanged || stampOf(sentLogPath()) != m_sentStamp) {
        m_list.reset();
        ++m_generation;
        const FileStamp journal = m_journalStamp;
        recordStamps();
        if (appendUnderWay())
            m_journalStamp = journal;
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
    const std::string k = key.toStdString();
    for (const QString& side : {journalPath(), sentLogPath()}) {
        const auto header = readHeader(side);
        if (header && header->key == k && header->epoch == storedEpoch())
            return true;
    }
    return false;
}

std::optional<QString> KeyValueStore::getString(const QString& key) const
{
    reloadIfChanged();
    const Json& v = json::field(m_values, key);
    const bool namesFiles = v.is_string() && v.get_ref<const std::string&>().find("\"#file\"") != std::string::npos;
    if (sideFilesApplyTo(key) || namesFiles) {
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
        for (const Json& item : l.items)
            if (const auto file = itemFile(item))
                named.insert(QFileInfo(file->path).fileName());
    } catch (const std::exception&) {
        return;
    }
    // On the disk thread, where appends write their files: one queued after this is written
    // after the folder was read there, so a file no item names yet is never taken for unnamed.
    // Not flushed after: a file that comes back after a power cut is named by no item again.
    queueDiskWork([folder = filesPath(), named = std::move(named)] { removeUnnamedItemFiles(folder, named); });
}

void KeyValueStore::queueDiskWork(std::function<void()> work)
{
    auto promise = std::make_shared<QPromise<void>>();
    m_diskWork = promise->future();
    promise->start();
    appendThread().start([work = std::move(work), promise] {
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
        m_journalStamp = stampOf(journalPath());
    m_sentStamp = stampOf(sentLogPath());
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

Json KeyValueStore::withFileInline(const Json& item) const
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

void KeyValueStore::save()
{
    if (m_refuseWrites)
        throw PlatformError(QStringLiteral("Cannot write the store: the file %1 could not be read and is kept as it is").arg(m_path));
    const QByteArray data = json::dumpUtf8(m_values);
    replaceFile(m_path, data);
    m_bytesWritten += data.size();
    ++m_generation;
    m_storeStamp = stampOf(m_path);
    diskStep();
}

void KeyValueStore::dropSideFiles()
{
    // After a fold the side files no longer apply (their epoch is past); removing them only
    // saves reading them. A journal with lines that could not be read is kept aside instead.
    if (m_journalDamaged && QFile::exists(journalPath())) {
        ::rename(QFile::encodeName(journalPath()).constData(), QFile::encodeName(asideName(journalPath())).constData());
        m_journalDamaged = false;
    }
    // Removed on the disk thread, in order with later appends (a new journal is written after
    // the old one went). The folder is not flushed after: side files that come back after a
    // power cut are of an older epoch and ignored.
    m_openSentLog.reset();
    queueDiskWork([journal = journalPath(), sent = sentLogPath()] {
        for (const QString& side : {journal, sent})
            ::unlink(QFile::encodeName(side).constData());
    });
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
        && migrateLegacySentLog(sentLogPath(), m_path, key, result.epoch, result.items.size())) {
        ++m_generation;
        m_sentStamp = stampOf(sentLogPath());
        diskStep();
    }

    if (result.state != StoredList::State::NotList)
        applySideFiles(key, result);
    m_list = std::move(result);
    m_listKey = key;
    ++m_listVersion;
}

void KeyValueStore::applySideFiles(const QString& key, StoredList& result) const
{
    const std::string k = key.toStdString();
    // Appended items, one per line; a last line without its end was cut off mid-write and
    // does not count.
    if (const auto header = readHeader(journalPath()); header && header->key == k && header->epoch == result.epoch) {
        QFile file(journalPath());
        if (file.open(QIODevice::ReadOnly)) {
            file.readLine(4096);
            while (!file.atEnd()) {
                QByteArray line = file.readLine();
                if (!line.endsWith('\n'))
                    break;
                line.chop(1);
                Json item = Json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
                const quint64 position = result.nextPosition++;
                if (item.is_discarded()) {
                    m_journalDamaged = true;
                    qWarning() << "A journal line of the store could not be read; it is kept aside at the next fold";
                    continue;
                }
                result.items.push_back(std::move(item));
                result.positions.push_back(position);
                result.state = StoredList::State::List;
            }
        }
    }
    // Removed positions.
    if (const auto header = readHeader(sentLogPath()); header && header->key == k && header->epoch == result.epoch) {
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
        for (size_t i = 0; i < result.positions.size(); ++i) {
            if (std::binary_search(removed.begin(), removed.end(), result.positions[i]))
                continue;
            kept.push_back(std::move(result.items[i]));
            keptPositions.push_back(result.positions[i]);
        }
        result.items = std::move(kept);
        result.positions = std::move(keptPositions);
    }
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
    const QString aside = asideName(m_path);
    replaceFile(aside, bytes);
    m_bytesWritten += bytes.size();
    diskStep();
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
    if (!m_list || m_listKey != key)
        decodeList(key);
    return *m_list;
}

QByteArray KeyValueStore::newSideHeader(const QString& sidePath, const QString& key) const
{
    const quint64 epoch = storedEpoch();
    const auto header = readHeader(sidePath);
    if (header && header->key == key.toStdString() && header->epoch == epoch)
        return {};
    // A new side file for this epoch (an older one no longer applies).
    return json::dumpUtf8(Json{{"key", key.toStdString()}, {"epoch", epoch}});
}

void KeyValueStore::settleFlush()
{
    const std::shared_ptr<PendingFlush> job = std::exchange(m_flush, nullptr);
    if (!job)
        return;
    job->last.waitForFinished();
    if (const int error = job->error.load())
        fail("flush", error);
}

quint64 KeyValueStore::removalsNotYetFlushed() const
{
    if (!m_flush)
        return 0;
    const std::lock_guard lock(m_flush->mutex);
    return m_flush->written - m_flush->flushed.load();
}

QCoro::Task<void> KeyValueStore::waitForFlushesToEnd()
{
    if (m_flush) {
        const QFuture<void> done = m_flush->last;
        co_await done;
    }
}

QCoro::Task<void> KeyValueStore::waitForFlush()
{
    if (m_flush) {
        const QFuture<void> done = m_flush->last;
        co_await done;
    }
    settleFlush();
}

namespace {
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
} // namespace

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
    // A new log is written in place and flushed with the folder, as ensureRemovalCanBeNoted
    // writes it; the log of this list that is there already is opened. Room for the next lines
    // is set aside in both.
    struct Made {
        std::shared_ptr<OpenLog> open = std::make_shared<OpenLog>();
        bool ok = false;
    };
    auto made = std::make_shared<Made>();
    auto promise = std::make_shared<QPromise<void>>();
    const QFuture<void> done = promise->future();
    promise->start();
    m_diskWork = done; // a write that needs the disk state waits for it, as for a removal
    appendThread().start([made, promise, log, bytes = header.isEmpty() ? QByteArray() : header + '\n'] {
        try {
            const QByteArray name = QFile::encodeName(log);
            qint64 size = bytes.size();
            if (!bytes.isEmpty()) {
                made->open->fd = ::open(name.constData(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
                if (made->open->fd < 0)
                    fail("open", errno);
                writeAll(made->open->fd, bytes.constData(), bytes.size());
                if (::fsync(made->open->fd) != 0)
                    fail("flush", errno);
                syncFolder(log);
            } else {
                made->open->fd = ::open(name.constData(), O_RDWR | O_APPEND | O_CLOEXEC);
                if (made->open->fd < 0)
                    fail("open", errno);
                struct stat st {};
                if (::fstat(made->open->fd, &st) != 0)
                    fail("read", errno);
                size = st.st_size;
                char last = '\n';
                if (size > 0 && ::pread(made->open->fd, &last, 1, size - 1) != 1)
                    fail("read", errno);
                if (last != '\n')
                    throw PlatformError(QStringLiteral("cut off")); // dropped by the removal's own path
            }
            reserveSentLogRoom(made->open->fd, size, made->open->reservedEnd);
            made->ok = true;
        } catch (const std::exception&) {
            // Made again, and its failure told, by ensureRemovalCanBeNoted.
        }
        promise->finish();
    });
    co_await done;
    settleDiskWork();
    if (!made->ok || epoch != storedEpoch())
        co_return;
    if (!header.isEmpty()) {
        m_bytesWritten += header.size() + 1;
        ++m_generation;
        diskStep();
    }
    m_openSentLog.reset();
    made->open->key = key.toStdString();
    made->open->epoch = epoch;
    made->open->stamp = m_sentStamp;
    m_openSentLog = made->open;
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
    if (m_flush && m_flush->error.load())
        settleFlush();
    const QString log = sentLogPath();
    const QByteArray name = QFile::encodeName(log);
    std::shared_ptr<OpenLog> open = m_openSentLog;
    if (open && open->key == key.toStdString() && open->epoch == epoch && open->stamp == m_sentStamp
        && open->reservedEnd >= m_sentStamp.size + kSentLineRoom)
        return; // the log as this store left it (ending with a whole line), its room set aside
    if (!open || open->key != key.toStdString() || open->epoch != epoch || open->stamp != m_sentStamp) {
        m_openSentLog.reset();
        open = std::make_shared<OpenLog>(); // closes the descriptor should a step below fail
        const QByteArray header = newSideHeader(log, key);
        if (!header.isEmpty()) {
            // The log of this list starts with its header line, written in place and flushed with
            // the folder (a kill mid-write leaves a line no list owns, written over next time).
            open->fd = ::open(name.constData(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
            if (open->fd < 0)
                fail("open", errno);
            const QByteArray bytes = header + '\n';
            writeAll(open->fd, bytes.constData(), bytes.size());
            if (::fsync(open->fd) != 0)
                fail("flush", errno);
            syncFolder(log);
            m_bytesWritten += bytes.size();
            ++m_generation;
            diskStep();
        } else {
            open->fd = ::open(name.constData(), O_RDWR | O_APPEND | O_CLOEXEC);
            if (open->fd < 0)
                fail("open", errno);
        }
    }
    // Room for the next line, taken on the disk now (64 KiB at a time: see reserveSentLogRoom),
    // so that noting the removal cannot meet a full disk.
    struct stat st {};
    if (::fstat(open->fd, &st) != 0)
        fail("read", errno);
    reserveSentLogRoom(open->fd, st.st_size, open->reservedEnd);
    char last = '\n';
    if (st.st_size > 0 && ::pread(open->fd, &last, 1, st.st_size - 1) != 1)
        fail("read", errno);
    m_sentStamp = stampOf(log);
    if (last != '\n') {
        // A last line cut off mid-write (a kill): the removal goes through the path that drops it.
        m_openSentLog.reset();
        return;
    }
    open->key = key.toStdString();
    open->epoch = epoch;
    open->stamp = m_sentStamp;
    m_openSentLog = std::move(open);
}

void KeyValueStore::appendLine(const QString& sidePath, const QString& key, const QByteArray& line, Flush flush)
{
    if (m_refuseWrites)
        throw PlatformError(QStringLiteral("Cannot write the store: the file %1 could not be read and is kept as it is").arg(m_path));
    settleStoreWrite();
    settleDiskWork(); // a side file made anew below must not meet the removal of an older one
    if (flush == Flush::Now)
        settleFlush(); // what was left to flush later is on the disk before this line
    const bool later = flush == Flush::Later;
    const bool sentLog = sidePath == sentLogPath();
    // Taken out of the store while it is written to: a write that fails half way leaves it
    // closed, and the next line goes through the path that drops a cut-off last line.
    std::shared_ptr<OpenLog> open = std::exchange(m_openSentLog, nullptr);
    if (open && sentLog && later && open->key == key.toStdString() && open->epoch == storedEpoch() && open->stamp == m_sentStamp) {
        // The log as this store left it (it ends with a whole line): the line goes at its end.
        const QByteArray bytes = line + '\n';
        writeAll(open->fd, bytes.constData(), bytes.size());
        m_bytesWritten += bytes.size();
    } else {
        open.reset();
    }
    QByteArray header;
    if (!open) {
        header = newSideHeader(sidePath, key);
        if (later && !header.isEmpty()) {
            // A new log written in place (the header and the line in one write, so a kill of the
            // program leaves both or neither: a log of an older list or none before it); the
            // file and the folder are flushed with the line below.
            const QByteArray bytes = header + '\n' + line + '\n';
            const QByteArray name = QFile::encodeName(sidePath);
            const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
            if (fd < 0)
                fail("open", errno);
            open = std::make_shared<OpenLog>();
            open->fd = fd;
            writeAll(fd, bytes.constData(), bytes.size()); // on a failure the log is closed as `open` goes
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
        m_journalStamp = stampOf(sidePath);
    else
        m_sentStamp = stampOf(sidePath);
    if (open && sentLog) {
        open->key = key.toStdString();
        open->epoch = storedEpoch();
        open->stamp = m_sentStamp;
        m_openSentLog = std::move(open);
    }
    diskStep();
}

void KeyValueStore::queueFlush(const std::shared_ptr<OpenLog>& open, const QString& sidePath, bool newFile)
{
    if (!m_flush)
        m_flush = std::make_shared<PendingFlush>();
    const std::shared_ptr<PendingFlush> state = m_flush;
    bool start = false;
    {
        const std::lock_guard lock(state->mutex);
        ++state->written;
        auto same = std::find_if(state->waiting.begin(), state->waiting.end(), [&](const PendingFlush::Target& t) {
            return open ? t.open == open : (!t.open && t.path == sidePath);
        });
        if (same == state->waiting.end())
            state->waiting.push_back({open, sidePath, newFile});
        else
            same->newFile = same->newFile || newFile;
        start = !std::exchange(state->queued, true);
    }
    if (start) {
        auto promise = std::make_shared<QPromise<void>>();
        state->last = promise->future();
        promise->start();
        flushThread().start([state, promise] {
            std::vector<PendingFlush::Target> targets;
            quint64 upTo = 0;
            {
                // Lines written from now on wait for the next flush.
                const std::lock_guard lock(state->mutex);
                targets.swap(state->waiting);
                state->queued = false;
                upTo = state->written;
            }
            for (const PendingFlush::Target& target : targets) {
                // fsync takes what any descriptor of the file wrote; the log's own one when it
                // is kept open, else one of its own. A file removed meanwhile (the list was
                // written back) needs no flush.
                const int fd = target.open ? target.open->fd : ::open(QFile::encodeName(target.path).constData(), O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    continue;
                if (::fsync(fd) != 0)
                    state->error = errno;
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
    std::shared_ptr<OpenLog> open = m_openSentLog;
    if (m_refuseWrites || m_storeWrite || diskWorkUnderWay() || !open || open->key != key.toStdString()
        || open->epoch != epoch || open->stamp != m_sentStamp || open->reservedEnd < m_sentStamp.size + kSentLineRoom) {
        removeFromList(key, epoch, position, Flush::Later);
        co_return;
    }
    // Taken out of the store while the line is written: a write that fails half way leaves the
    // log closed, and the next line goes through the path that drops a cut-off last line.
    m_openSentLog.reset();
    struct Written {
        bool line = false;
        std::exception_ptr error;
    };
    auto written = std::make_shared<Written>();
    auto promise = std::make_shared<QPromise<void>>();
    const QFuture<void> done = promise->future();
    promise->start();
    m_diskWork = done; // what needs the log as it is on the disk waits for the line
    const QByteArray bytes = QByteArray::number(position) + '\n';
    appendThread().start([open, written, promise, bytes, size = m_sentStamp.size] {
        try {
            writeAll(open->fd, bytes.constData(), bytes.size());
            written->line = true;
            reserveSentLogRoom(open->fd, size + bytes.size(), open->reservedEnd);
        } catch (const std::exception&) {
            written->error = std::current_exception();
        }
        promise->finish();
    });
    co_await done;
    settleDiskWork(); // takes the log's stamp again
    if (written->line) {
        m_bytesWritten += bytes.size();
        queueFlush(open, sentLogPath(), false);
        ++m_generation;
        if (!written->error) {
            open->stamp = m_sentStamp;
            m_openSentLog = open;
        }
        dropFromDecodedList(key, position);
        diskStep();
    }
    if (written->error && !written->line)
        std::rethrow_exception(written->error);
    // Room that could not be set aside for the next line: ensureRemovalCanBeNoted tells it then.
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
    reloadIfChanged();
    if (m_refuseWrites)
        throw PlatformError(QStringLiteral("Cannot write the store: the file %1 could not be read and is kept as it is").arg(m_path));
    const StoredList& current = list(key);
    if (current.state != StoredList::State::List)
        co_return;
    std::set<QString> named;
    for (const Json& item : current.items)
        if (const auto file = itemFile(item))
            named.insert(QFileInfo(file->path).fileName());
    auto job = std::make_shared<PendingStoreWrite>();
    const std::string k = key.toStdString();
    for (const std::string& changed : {k, std::string(kEpochKey)}) {
        std::optional<Json> before;
        if (auto it = m_values.find(changed); it != m_values.end())
            before = *it;
        job->previous.emplace_back(changed, std::move(before));
    }
    const quint64 epoch = storedEpoch() + 1;
    m_values[k] = current.items.dump(-1, ' ', false, Json::error_handler_t::replace);
    m_values[kEpochKey] = epoch;
    job->data = json::dumpUtf8(m_values);
    auto promise = std::make_shared<QPromise<void>>();
    job->done = promise->future();
    promise->start();
    m_storeWrite = job;
    appendThread().start([job, promise, path = m_path] {
        try {
            replaceFile(path, job->data);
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
        queueDiskWork([folder = filesPath(), named = std::move(named)] { removeUnnamedItemFiles(folder, named); });
    }
}

void KeyValueStore::settleStoreWrite()
{
    const std::shared_ptr<PendingStoreWrite> job = std::exchange(m_storeWrite, nullptr);
    if (!job || job->settled)
        return;
    job->done.waitForFinished();
    job->settled = true;
    if (job->error) {
        // What is in memory always matches the file: the values that could not be written are
        // put back.
        for (auto it = job->previous.rbegin(); it != job->previous.rend(); ++it) {
            if (it->second)
                m_values[it->first] = std::move(*it->second);
            else
                m_values.erase(it->first);
        }
        return;
    }
    m_bytesWritten += job->data.size();
    job->data.clear();
    ++m_generation;
    m_storeStamp = stampOf(m_path);
    m_list.reset();
    diskStep();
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
    appendThread().start([job, promise] {
        try {
            NewItem made = job->make();
            job->make = {};
            if (made.bytes) {
                // The bytes reach the disk before the line that names their file.
                const QString name = writeItemFile(job->filesPath, *made.bytes);
                job->bytes += made.bytes->size();
                made.item["#file"] = Json{{"field", made.field}, {"name", name.toStdString()}, {"size", quint64(made.bytes->size())}};
                made.bytes.reset();
            }
            job->item = std::move(made.item);
            const QByteArray line = json::dumpUtf8(job->item);
            job->bytes += writeSideLine(job->path, job->header, line);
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
    m_journalStamp = stampOf(journalPath());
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
    diskStep();
}
