/*
 * Writes files so that a crash leaves either the old content or the new, and creates folders only
 * their owner can enter. replaceFile() is the main path: it prepares the folder, writes and
 * flushes a temporary file, renames it over the target and flushes the folder. System call
 * failures there go through fail(), which throws, while makeOwnerOnlyFolder() and tryFlushFile()
 * hand the error back. The stamps let a caller notice that a file has changed or been replaced.
 * The hooks are plain statics without a lock, so they should be set before other threads use these
 * functions.
 */
#include "durable_file.h"

#include "app_error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace durable {

namespace {

std::function<void()>& diskStepHook()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void(const QString&)>& flushHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

} // namespace

// Takes the error number as an argument because clean-up calls made before it may overwrite errno.
// It does not return.
void fail(const char* what, int err)
{
    throw PlatformError(QStringLiteral("Cannot write the store: %1 (%2)")
                       .arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(err))));
}

void writeAll(int fd, const char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        // write() may store only part of the data: if 4096 of 10000 bytes go out, the next round
        // starts at offset 4096 with 5904 left. An interrupted call is repeated from the same
        // place.
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("write", errno);
        }
        done += n;
    }
}

// Returns 0 or the errno value instead of throwing. The hook runs only after a successful flush.
int tryFlushFile(int fd, const QString& path)
{
    if (::fsync(fd) != 0)
        return errno;
    if (flushHook())
        flushHook()(path);
    return 0;
}

void flushFile(int fd, const QString& path)
{
    if (const int err = tryFlushFile(fd, path))
        fail("flush", err);
}

// Flushing a file does not make its name in the folder durable; after a rename the folder itself
// has to be flushed.
void syncFolder(const QString& filePath)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    const QByteArray dir = QFile::encodeName(folder);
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
    if (flushHook())
        flushHook()(folder);
}

// The target is untouched until the rename, so a failure before that leaves the old content in
// place. Calls for the same target must not overlap, because they share one temporary name.
void replaceFile(const QString& target, std::initializer_list<QByteArrayView> pieces)
{
    makeOwnerOnlyFolder(QFileInfo(target).absolutePath());
    // Lies in the target's folder, since rename() replaces a file atomically only within one file
    // system.
    const QString tmpPath = target + QStringLiteral(".tmp");
    const QByteArray tmp = QFile::encodeName(tmpPath);
    const QByteArray dest = QFile::encodeName(target);
    // The mode given here applies only to a newly created file; the fchmod() below covers a
    // leftover temporary file, which is truncated and reused.
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("open", errno);
    try {
        ::fchmod(fd, 0600);
        for (const QByteArrayView piece : pieces)
            writeAll(fd, piece.data(), piece.size());
        // Must come before the rename, or a crash could leave the target's name on incomplete
        // data. The hook gets the target's path, not the temporary one.
        flushFile(fd, target);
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
    // If this throws, the new content is already under the target's name; only its durability is
    // uncertain.
    syncFolder(target);
}

void replaceFile(const QString& target, const QByteArray& data)
{
    replaceFile(target, {QByteArrayView(data)});
}

// Returns nothing on success, else the system's error text; it does not throw for a failed system
// call.
std::optional<QString> makeOwnerOnlyFolder(const QString& folder)
{
    const QString target = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // The folders that are missing, outermost first.
    QStringList missing;
    // Walks up until something exists. For /a/b/c with only /a present the list becomes /a/b,
    // /a/b/c, the order mkdir() needs. The root is its own parent, which ends the loop.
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
            // Someone else may have created the folder since the check; that is accepted, and the
            // last one is examined below.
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

// If the name with the time stamp is taken, "-2", "-3" and so on are tried. Nothing reserves the
// name that is returned.
QString asideName(const QString& path)
{
    const QString base = path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    for (int i = 2; QFile::exists(name); ++i)
        name = base + QLatin1Char('-') + QString::number(i);
    return name;
}

namespace {
std::function<void(const QString&)>& stampHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

FileStamp stampFrom(const struct stat& st)
{
    // The time is in nanoseconds: 5 s and 7 ns give 5000000007. The inode number tells a file put
    // in place by rename from the one before it, even at equal size.
    return {true, quint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}
} // namespace

FileStamp stampOf(const QString& path)
{
    // Runs before stat(), so a test can change the file just ahead of the look at it.
    if (stampHook())
        stampHook()(path);
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return stampFrom(st);
}

// Describes the file behind the descriptor, even if its path has since been given to another file.
FileStamp stampOfOpen(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {};
    return stampFrom(st);
}

void setStampHookForTesting(std::function<void(const QString& path)> hook)
{
    stampHook() = std::move(hook);
}

void diskStep()
{
    if (diskStepHook())
        diskStepHook()();
}

void setDiskStepHook(std::function<void()> hook)
{
    diskStepHook() = std::move(hook);
}

void setFlushHookForTesting(std::function<void(const QString&)> hook)
{
    flushHook() = std::move(hook);
}

} // namespace durable
