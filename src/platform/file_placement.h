#pragma once
// Putting a finished file in place: the file at the target path is at every moment either what
// was there before or the whole new file, never a part of it.
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace file_placement {

// Moves the complete file `source` to `target`, replacing any file there. On the same file
// system it is renamed (one step, its mode kept); otherwise it is copied into a private
// (0600) temporary file beside `target`, a piece at a time with the event loop running in
// between, flushed to disk and renamed over `target`. `source` is removed once the target
// holds it. Throws AppError on failure; `target` is then as it was and no temporary file is
// left beside it. Its flushes to disk run on a worker thread (see syncToDiskInBackground).
QCoro::Task<> moveReplacing(QString source, QString target);

// Flushes a file's bytes to the disk (fsync). Returns false when that fails. It waits for
// the disk, seconds on a busy one: the window's thread awaits syncToDiskInBackground instead.
bool syncToDisk(int fd);

// syncToDisk on a worker thread, awaited. The file must stay open until it returns.
QCoro::Task<bool> syncToDiskInBackground(int fd);

// Tests put a stand-in for the disk's flush here (it may run on any thread); unset: fsync.
void setSyncForTesting(std::function<bool(int)> sync);

} // namespace file_placement
