#pragma once
// Putting a finished file in place: the file at the target path is at every moment either what
// was there before or the whole new file, never a part of it.
#include <QString>
#include <qcoro/qcorotask.h>

namespace file_placement {

// Moves the complete file `source` to `target`, replacing any file there. On the same file
// system it is renamed (one step, its mode kept); otherwise it is copied into a private
// (0600) temporary file beside `target`, a piece at a time with the event loop running in
// between, flushed to disk and renamed over `target`. `source` is removed once the target
// holds it. Throws AppError on failure; `target` is then as it was and no temporary file is
// left beside it.
QCoro::Task<> moveReplacing(QString source, QString target);

// Flushes a file's bytes to the disk (fsync). Returns false when that fails.
bool syncToDisk(int fd);

} // namespace file_placement
