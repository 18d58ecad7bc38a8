#pragma once
// A lock that one process at a time holds on a file, for as long as the object lives. On Unix
// it is the system's advisory lock on the open file (flock): the system drops it when the
// process ends however it ends, so a lock left by a client that crashed never blocks the next
// one, and taking it writes nothing to the file and waits for no disk flush (a QLockFile writes
// its owner into the file and flushes it to disk, which costs start-up a disk round trip).
// Two opens of the same file conflict even within one process. Elsewhere it is a QLockFile.
#include <QString>
#include <memory>

class InstanceLock {
public:
    // The lock on `path` (the file is made when missing), or null when another holder has it
    // or the file cannot be opened.
    static std::unique_ptr<InstanceLock> tryTake(const QString& path);
    ~InstanceLock();

    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    InstanceLock() = default;
    struct Held;
    std::unique_ptr<Held> m_held;
};
