// Putting a finished file in place, on the same file system (a rename) and across file
// systems (a copy beside the target, then a rename): the target is whole or untouched, and
// the new file is private to its owner.
#include "platform/app_error.h"
#include "platform/file_placement.h"
#include "platform/http_download.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using testing_support::runTask;

namespace {

// Returns the path of a new file that only its owner may read or write. The file is closed, and so
// flushed, when f goes out of scope, before the caller can move it.
QString makeSource(const QString& dir, const QByteArray& bytes)
{
    QFile f(dir + QStringLiteral("/source.part"));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return f.fileName();
}

// The marker keeps a file that can't be opened apart from an empty one in a failed comparison.
QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// Runs the move on real temporary folders and the download against a local fake server, with
// in-memory buffers as the devices.
class TestFilePlacement : public QObject {
    Q_OBJECT

private slots:
    void movesAndReplaces_data()
    {
        QTest::addColumn<bool>("acrossFileSystems");
        QTest::addColumn<bool>("existing");
        QTest::newRow("same file system, new") << false << false;
        QTest::newRow("same file system, replacing") << false << true;
        QTest::newRow("across file systems, new") << true << false;
        QTest::newRow("across file systems, replacing") << true << true;
    }
    void movesAndReplaces()
    {
        QFETCH(bool, acrossFileSystems);
        QFETCH(bool, existing);
        QTemporaryDir sourceDir;
        // /dev/shm is a memory file system on Linux, apart from the temporary folder's disk.
        std::unique_ptr<QTemporaryDir> shm;
        // The second folder is made only when needed, so the rows on one file system still run
        // where /dev/shm is missing or not writable.
        if (acrossFileSystems) {
            if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable())
                QSKIP("no second file system to copy across");
            shm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/kelmo-XXXXXX"));
        }
        QTemporaryDir sameDir;
        const QString targetDir = acrossFileSystems ? shm->path() : sameDir.path();
        const QString target = targetDir + QStringLiteral("/backup.sql");
        if (existing) {
            QFile old(target);
            old.open(QIODevice::WriteOnly);
            old.write("old");
            // The old file is readable by others, so a replacement that took over its permissions
            // would fail the check below.
            old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        }
        QByteArray bytes(9 * 1024 * 1024 + 17, Qt::Uninitialized); // more than two copy pieces
        // The pattern repeats every 251 bytes, which doesn't divide a power of two, so a lost or
        // swapped piece of such a size changes the content. The 17 extra bytes leave a short last
        // piece.
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 31 % 251);
        const QString source = makeSource(sourceDir.path(), bytes);
        runTask(file_placement::moveReplacing(source, target));
        QCOMPARE(read(target), bytes);
        // On Unix, Qt also reports what the current user may do: mode 0600 reads as owner plus
        // user bits. The user bits are masked out, and what remains must be exactly read and write
        // for the owner.
        QCOMPARE(QFile::permissions(target) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The source must be gone in the copying case as well, where no rename takes it away by
        // itself.
        QVERIFY(!QFileInfo::exists(source));
        // Hidden files are listed too, so a temporary copy left beside the target fails the test
        // even if its name starts with a dot.
        QCOMPARE(QDir(targetDir).entryList(QDir::Files | QDir::Hidden), QStringList{"backup.sql"});
    }

    void failureLeavesTheTargetAlone_data()
    {
        QTest::addColumn<QString>("target"); // relative to the folder; "" for the folder itself
        // The parent folder doesn't exist, and the move is expected to fail rather than create it.
        QTest::newRow("missing folder") << "missing/backup.sql";
        QTest::newRow("target is a folder") << "";
    }
    void failureLeavesTheTargetAlone()
    {
        QFETCH(QString, target);
        QTemporaryDir dir;
        const QString source = makeSource(dir.path(), "new");
        // An empty entry stands for the temporary folder itself, which also holds the source and
        // so isn't empty.
        const QString path = target.isEmpty() ? dir.path() : dir.filePath(target);
        QVERIFY_THROWS_EXCEPTION(AppError, runTask(file_placement::moveReplacing(source, path)));
        // After a failed move the source must still be there with its content, so that the caller
        // loses nothing and can try again.
        QCOMPARE(read(source), QByteArray("new"));
        // Only the source may remain among the files: no partial copy, hidden or not.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"source.part"});
    }

    void downloadGoesToTheDeviceAsItArrives()
    {
        FakeServer server;
        QVERIFY(server.listen());
        QByteArray body(3 * 1024 * 1024, 'q');
        FakeReply reply = FakeReply::text(body, 200, "application/sql");
        reply.headers.append(qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"a.sql\"")));
        server.route(QStringLiteral("big.php"), reply);
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        const HttpDownloadResult r = runTask(HttpDownload::toDevice(
            HttpRequest::get(QUrl(server.url(QStringLiteral("big.php"))), std::chrono::seconds(20)), sink));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.bytesWritten, body.size());
        QCOMPARE(sink.data(), body);
        // The name is looked up in lower case though the server sends it capitalised, as header
        // names are case-insensitive.
        QCOMPARE(r.header("content-disposition"), QByteArray("attachment; filename=\"a.sql\""));

        // A redirect is followed; only the body of the reply it leads to reaches the device.
        FakeReply moved = FakeReply::text("moved", 302);
        moved.headers.append(qMakePair(QByteArray("Location"), server.url(QStringLiteral("big.php")).toUtf8()));
        server.route(QStringLiteral("old.php"), moved);
        QBuffer followed;
        followed.open(QIODevice::WriteOnly);
        const HttpDownloadResult r2 = runTask(HttpDownload::toDevice(
            HttpRequest::get(QUrl(server.url(QStringLiteral("old.php"))), std::chrono::seconds(20)), followed));
        QCOMPARE(r2.status, 200);
        // The count covers the final body alone: 3145728 bytes, without the 5 bytes of "moved".
        QCOMPARE(r2.bytesWritten, body.size());
        QCOMPARE(followed.data(), body);

        // Cut off half way: a network error, not a reply.
        FakeReply cut = reply;
        cut.cutAfterBytes = 1000;
        server.route(QStringLiteral("cut.php"), cut);
        QBuffer partial;
        partial.open(QIODevice::WriteOnly);
        // The content of the buffer isn't checked, since bytes that came before the cut may
        // already have been written to it.
        QVERIFY_THROWS_EXCEPTION(NetworkError, runTask(HttpDownload::toDevice(
            HttpRequest::get(QUrl(server.url(QStringLiteral("cut.php"))), std::chrono::seconds(20)), partial)));

        // A sink that cannot be written ends the download with the sink's error.
        QBuffer closed;
        // The buffer is never opened, so writing to it fails. The route is the one that succeeded
        // above, which leaves the sink as the only cause of the error.
        QVERIFY_THROWS_EXCEPTION(AppError, runTask(HttpDownload::toDevice(
            HttpRequest::get(QUrl(server.url(QStringLiteral("big.php"))), std::chrono::seconds(20)), closed)));
    }
};

KELMO_TEST(TestFilePlacement)
#include "tst_file_placement.moc"
