// The one-client-per-user lock: held while its object lives, refused to a second taker (also in
// the same process and in another process), free again once released or once its holder's
// process has ended, and not blocked by a lock file that a client left behind.
#include "platform/instance_lock.h"
#include "support/test_registry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

class TestInstanceLock : public QObject {
    Q_OBJECT

private slots:
    void heldUntilReleased()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kelmo.lock"));
        auto first = InstanceLock::tryTake(path);
        QVERIFY(first);
        QCOMPARE(first.state, InstanceLock::Attempt::State::Taken);
        QVERIFY(QFile::exists(path));
        const auto second = InstanceLock::tryTake(path);
        QVERIFY(!second);
        QCOMPARE(second.state, InstanceLock::Attempt::State::HeldByAnother);
        first.lock.reset();
        auto again = InstanceLock::tryTake(path);
        QVERIFY(again);
    }

    void aFileLeftBehindDoesNotBlock()
    {
        // What a client that crashed leaves: the file, with an owner's lines in it.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kelmo.lock"));
        QFile left(path);
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.write("4242\nkelmo\nvm\n");
        left.close();
        QVERIFY(InstanceLock::tryTake(path));
    }

    // A lock file that cannot be made is told apart from one another client holds.
    void aFileThatCannotBeMadeIsNotAnotherHolder_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("missing folder") << QStringLiteral("missing/folder/kelmo.lock");
        QTest::newRow("folder is a file") << QStringLiteral("plain/kelmo.lock");
    }
    void aFileThatCannotBeMadeIsNotAnotherHolder()
    {
        QFETCH(QString, where);
        QTemporaryDir dir;
        QFile plain(dir.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        const auto attempt = InstanceLock::tryTake(dir.filePath(where));
        QVERIFY(!attempt);
        QCOMPARE(attempt.state, InstanceLock::Attempt::State::Unavailable);
        QVERIFY(!attempt.reason.isEmpty());
    }

#ifdef Q_OS_UNIX
    void anotherProcessHoldsItUntilItEnds()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kelmo.lock"));
        const QByteArray native = QFile::encodeName(path);
        int ready[2];
        int release[2];
        QCOMPARE(::pipe(ready), 0);
        QCOMPARE(::pipe(release), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The other client: takes the lock, says so, and holds it until told to end.
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(native.constData(), O_RDWR | O_CREAT, 0600);
            const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            char byte = 0;
            (void)!::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        char ok = 0;
        QCOMPARE(::read(ready[0], &ok, 1), ssize_t(1));
        QCOMPARE(ok, 'y');
        QCOMPARE(InstanceLock::tryTake(path).state, InstanceLock::Attempt::State::HeldByAnother);
        // The holder ends without releasing anything itself: the system drops its lock.
        ::close(release[1]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(InstanceLock::tryTake(path));
        ::close(ready[0]);
    }
#endif
};

KELMO_TEST(TestInstanceLock)
#include "tst_instance_lock.moc"
