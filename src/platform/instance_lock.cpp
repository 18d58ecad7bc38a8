#include "instance_lock.h"

#include <QFile>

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

std::unique_ptr<InstanceLock> InstanceLock::tryTake(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    int fd = -1;
    do
        fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    int locked = -1;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<InstanceLock> lock(new InstanceLock());
    lock->m_held = std::make_unique<Held>();
    lock->m_held->fd = fd;
    return lock;
}
#else
struct InstanceLock::Held {
    explicit Held(const QString& path)
        : file(path)
    {
    }
    QLockFile file;
};

std::unique_ptr<InstanceLock> InstanceLock::tryTake(const QString& path)
{
    auto held = std::make_unique<Held>(path);
    held->file.setStaleLockTime(0); // a lock whose program has ended is taken over; a running one never
    if (!held->file.tryLock(0))
        return nullptr;
    std::unique_ptr<InstanceLock> lock(new InstanceLock());
    lock->m_held = std::move(held);
    return lock;
}
#endif

InstanceLock::~InstanceLock() = default;
