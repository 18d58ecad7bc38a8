/*
 * Moves a finished file over a target by renaming, so that readers see the old file or the new
 * one. moveReplacing tries a direct rename first and, when the two lie on different file systems,
 * copies into a temporary file beside the target and renames that. Flushes run on a worker thread
 * while the coroutine waits, and the copy loop yields to the event loop after each piece. Tests
 * can replace the flush through one shared function object.
 */
#include "file_placement.h"

#include "app_error.h"
#include "background_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <filesystem>
#include <qcoro/qcorotimer.h>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace file_placement {

namespace {

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString errorText(const std::error_code& ec)
{
    return QString::fromLocal8Bit(ec.message().c_str());
}

std::function<bool(int)>& syncOverride()
{
    static std::function<bool(int)> sync;
    return sync;
}

// Makes the rename itself durable (the directory entry). The folder is opened by the system
// call: QFile opens no folder.
QCoro::Task<> syncDirectoryOf(QString path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        co_return;
    // The descriptor is closed only after the wait: closed earlier, its number could be reused for
    // another file while the worker still flushes it.
    co_await syncToDiskInBackground(fd);
    ::close(fd);
}

// A timer of zero length fires on a later pass of the event loop, so events already waiting get
// their turn before the copy goes on.
QCoro::Task<> yieldToEventLoop()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

} // namespace

bool syncToDisk(int fd)
{
    // A negative descriptor counts as a failure in both branches, so a test's function is never
    // called with one.
    if (const std::function<bool(int)>& sync = syncOverride())
        return fd >= 0 && sync(fd);
    return fd >= 0 && ::fsync(fd) == 0;
}

QCoro::Task<bool> syncToDiskInBackground(int fd)
{
    co_return co_await background::run([fd] { return syncToDisk(fd); });
}

void setSyncForTesting(std::function<bool(int)> sync)
{
    syncOverride() = std::move(sync);
}

QCoro::Task<> moveReplacing(QString source, QString target)
{
    // isDir follows symbolic links, so a link to a folder is refused as well; the rename would
    // replace the link itself.
    if (QFileInfo(target).isDir())
        throw AppError(QStringLiteral("Cannot write %1: it is a folder").arg(target));

    std::error_code ec;
    std::filesystem::rename(fsPath(source), fsPath(target), ec);
    if (!ec) {
        co_await syncDirectoryOf(target);
        co_return;
    }
    // Only the error for crossing file systems leads to the copy; any other one, such as a missing
    // source, is final.
    if (ec != std::errc::cross_device_link)
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(target, errorText(ec)));

    // Another file system: copy beside the target, then rename over it.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()));
    const QFileInfo targetInfo(target);
    // For a target "a.pdf" the name is ".a.pdf.XXXXXX.part" with the X's replaced. Being in the
    // target's folder lets the last rename stay on one file system.
    QTemporaryFile out(targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName() + QStringLiteral(".XXXXXX.part"));
    if (!out.open())
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(target, out.errorString()));
    constexpr qint64 kPiece = 4 * 1024 * 1024;
    QByteArray piece(kPiece, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(piece.data(), kPiece);
        if (n < 0)
            throw AppError(QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()));
        if (n == 0)
            break;
        if (out.write(piece.constData(), n) != n)
            throw AppError(QStringLiteral("Cannot write %1: %2").arg(target, out.errorString()));
        co_await yieldToEventLoop();
    }
    // This hands Qt's own buffer to the system; the fsync below covers only bytes that have
    // arrived there.
    if (!out.flush())
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(target, out.errorString()));
    const bool synced = co_await syncToDiskInBackground(out.handle());
    if (!synced)
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(target, out.errorString()));
    std::filesystem::rename(fsPath(out.fileName()), fsPath(target), ec);
    if (ec)
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(target, errorText(ec)));
    // Automatic removal stays on until the rename has succeeded, so every earlier throw deletes
    // the temporary file.
    out.setAutoRemove(false);
    co_await syncDirectoryOf(target);
    // The source goes last, after the target's folder was flushed, so an interruption before this
    // point leaves it in place.
    in.close();
    QFile::remove(source);
}

} // namespace file_placement
