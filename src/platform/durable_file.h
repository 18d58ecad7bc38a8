#pragma once
// Writes of the store and its side files that survive a crash or a power cut.
//
// `replaceFile` writes a new file beside its target (readable by its owner only), flushes it,
// renames it over the target and flushes the folder, so a crash leaves the old file or the new
// one, never half of either. The other helpers are the steps the side files are written with:
// every write whole (`writeAll`), each file and folder flushed (`flushFile`, `syncFolder`).
// They throw PlatformError ("Cannot write the store: ...") on any failure and touch nothing but
// their files, so they may run on any thread.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <initializer_list>
#include <optional>

namespace durable {

[[noreturn]] void fail(const char* what, int err);

// Writes all of `size` bytes (a write cut short by a signal goes on).
void writeAll(int fd, const char* data, qint64 size);
// Flushes the file open on `fd` (its path tells the test hook which file it is).
void flushFile(int fd, const QString& path);
// The same flush, returning errno when it failed (0 when it succeeded) instead of throwing.
int tryFlushFile(int fd, const QString& path);
// Flushes the folder of `filePath`, so that a rename or a new file in it survives a power cut.
void syncFolder(const QString& filePath);
// Writes `pieces` into a new file beside `target`, flushes it, renames it over `target` and
// flushes the folder. Complete only when every step succeeded.
void replaceFile(const QString& target, std::initializer_list<QByteArrayView> pieces);
void replaceFile(const QString& target, const QByteArray& data);

// Makes `folder` readable by its owner only (0700), and the folders above it that are missing
// (those that exist are left as they are); an existing `folder` of its owner is set back to that
// mode. Returns why, when it cannot be made or is not a folder.
std::optional<QString> makeOwnerOnlyFolder(const QString& folder);

// A free name beside `path` for a file kept aside: `<path>.damaged-<date>-<time>`.
QString asideName(const QString& path);

// What tells that a file changed: its inode, size and time of change.
struct FileStamp {
    bool exists = false;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp stampOf(const QString& path);
// The same stamp of a file open on `fd` (no look-up of its name); none when it cannot be read.
FileStamp stampOfOpen(int fd);
// Tests: told the path of each file whose stamp `stampOf` looks up, on the thread that looks.
void setStampHookForTesting(std::function<void(const QString& path)> hook);

// Called after each step that changes what is on disk (tests: a kill after any of them leaves
// the files as they are at that call).
void diskStep();
void setDiskStepHook(std::function<void()> hook);
// Tests: told the path of each file flushed by `flushFile` and of each folder flushed by
// `syncFolder`, on the thread that flushed it.
void setFlushHookForTesting(std::function<void(const QString& path)> hook);

} // namespace durable
