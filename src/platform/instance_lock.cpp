/*
 * Takes an exclusive lock on a file without waiting for it, and reports it as taken, held by
 * another, or unavailable with a reason. tryTake makes the InstanceLock only once the lock is
 * held; that object owns a Held, whose destruction gives the lock up. Held wraps a flock
 * descriptor on Unix and a QLockFile elsewhere.
 */
#include "instance_lock.h"

#include <QFile>
#include <cstring>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#else
#include <QLockFile>
#endif

#ifdef Q_OS_UNIX
struct InstanceLock::Held {
    int fd = -1;
    ~Held()
    {
        if (fd >= 0)
            ::close(fd); // closing the only descriptor of the open file drops its lock
    }
};

InstanceLock::Attempt InstanceLock::tryTake(const QString& path)
{
    Attempt attempt;
    const QByteArray native = QFile::encodeName(path);
    int fd = -1;
    // O_CLOEXEC keeps the descriptor out of programs this process executes: one that inherited it
    // would hold the lock on after this process had ended.
    do
        fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        attempt.reason = QString::fromLocal8Bit(std::strerror(errno));
        return attempt;
    }
    int locked = -1;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // Saved first, since close may overwrite errno.
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            attempt.state = Attempt::State::HeldByAnother;
        else
            attempt.reason = QString::fromLocal8Bit(std::strerror(err)); // e.g. a file system without locks
        return attempt;
    }
    attempt.state = Attempt::State::Taken;
    attempt.lock.reset(new InstanceLock());
    attempt.lock->m_held = std::make_unique<Held>();
    attempt.lock->m_held->fd = fd;
    return attempt;
}
#else
struct InstanceLock::Held {
    explicit Held(const QString& path)
        : file(path)
    {
    }
    QLockFile file;
};

InstanceLock::Attempt InstanceLock::tryTake(const QString& path)
{
    Attempt attempt;
    auto held = std::make_unique<Held>(path);
    held->file.setStaleLockTime(0); // a lock whose program has ended is taken over; a running one never
    if (!held->file.tryLock(0)) {
        if (held->file.error() == QLockFile::LockFailedError)
            attempt.state = Attempt::State::HeldByAnother;
        else
            attempt.reason = held->file.error() == QLockFile::PermissionError ? QStringLiteral("Permission denied")
                                                                                : QStringLiteral("Unknown error");
        return attempt;
    }
    attempt.state = Attempt::State::Taken;
    attempt.lock.reset(new InstanceLock());
    attempt.lock->m_held = std::move(held);
    return attempt;
}
#endif

// Defined here, where Held is complete: the unique_ptr to it cannot be destroyed from the header's
// forward declaration.
InstanceLock::~InstanceLock() = default;
