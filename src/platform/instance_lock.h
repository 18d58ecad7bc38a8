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
    // What an attempt to take the lock gave: the lock, or why there is none.
    struct Attempt {
        enum class State {
            Taken,
            HeldByAnother, // another holder has it
            Unavailable,   // the file cannot be made or opened, or the system cannot lock it
        };
        State state = State::Unavailable;
        std::unique_ptr<InstanceLock> lock;
        QString reason; // Unavailable: the system's reason
        explicit operator bool() const { return bool(lock); }
    };
    // The lock on `path` (the file is made when missing).
    static Attempt tryTake(const QString& path);
    ~InstanceLock();

    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    InstanceLock() = default;
    struct Held;
    std::unique_ptr<Held> m_held;
};
