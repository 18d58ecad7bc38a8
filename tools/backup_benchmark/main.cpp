// Measures the database tools screen:
//  1. a backup of SIZE bytes (1 GiB by default) downloaded and saved: the time taken, the
//     process's peak resident memory above its figure with the screen open and idle, and the
//     page faults it took; then `curl -s -o` of the same bytes from the same server, timed the
//     same way, and the ratio of the two (`… x curl`), RUNS times in turn;
//  2. a page of a wide table (50 columns x 200 rows): the time from the server's answer to the
//     rows request to the table drawn on screen, over several loads (none with 0).
//   kelmo_backup_benchmark [backup-bytes=1073741824] [page-loads=15] [runs=1]
//   kelmo_backup_benchmark --serve [backup-bytes=1073741824]
// The backup is served by a small streaming server on loopback, this program started again as
// a process of its own (--serve, which prints the address it serves on), so that curl reaches
// the same server and the figures are the client's alone. The server makes the body up as it
// goes (a few MiB at a time).
#include "admin/database_backup_page.h"
#include "admin/database_rows_view.h"
#include "core/reply_caps.h"
#include "core/server_config.h"
#include "support/fake_file_dialogs.h"
#include "support/test_helpers.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Page faults that took no disk read, of this process (RUSAGE_SELF) or of its ended children.
long minorFaults(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_minflt;
}

// Serves every request with `size` bytes of SQL-looking text, written as the socket drains.
class StreamingServer : public QTcpServer {
public:
    explicit StreamingServer(qint64 size) : m_size(size) {}

protected:
    void incomingConnection(qintptr handle) override
    {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        auto sent = std::make_shared<qint64>(-1);
        static const QByteArray line = "INSERT INTO wanachama VALUES (1,'Amina Mwakyusa','0712345678','KATI','TAWI LA 1');\n";
        auto chunk = std::make_shared<QByteArray>();
        while (chunk->size() < (1 << 20))
            *chunk += line;
        auto pump = [this, socket, sent, chunk] {
            if (*sent < 0)
                return;
            while (socket->bytesToWrite() < (4 << 20) && *sent < m_size) {
                const qint64 n = std::min<qint64>(chunk->size(), m_size - *sent);
                socket->write(chunk->constData(), n);
                *sent += n;
            }
            if (*sent >= m_size && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::readyRead, socket, [socket, sent, pump, this] {
            socket->readAll();
            if (*sent >= 0)
                return;
            *sent = 0;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/sql\r\nContent-Disposition: attachment; "
                          "filename=\"kelmo_benchmark.sql\"\r\nContent-Length: "
                          + QByteArray::number(m_size) + "\r\nConnection: close\r\n\r\n");
            pump();
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    qint64 m_size;
};

Json widePage()
{
    Json columns = Json::array();
    for (int c = 0; c < 50; ++c)
        columns.push_back("column_" + std::to_string(c));
    Json rows = Json::array();
    for (int r = 0; r < 200; ++r) {
        Json row = Json::object();
        for (int c = 0; c < 50; ++c) {
            const std::string key = "column_" + std::to_string(c);
            if (c == 0)
                row[key] = r + 1;
            else if (c % 7 == 3)
                row[key] = nullptr;
            else if (c % 5 == 1)
                row[key] = 1234.5 + r;
            else
                row[key] = "thamani " + std::to_string(r) + "/" + std::to_string(c);
        }
        rows.push_back(std::move(row));
    }
    return Json{{"success", true}, {"columns", columns}, {"rows", rows}, {"primary_key", "column_0"}, {"total", 200}, {"offset", 0}};
}

} // namespace

// Serves backups of `bytes` bytes on loopback until its input closes (the benchmark that started
// it ended) and prints the address it serves on.
int serve(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 bytes = argc > 2 ? QString::fromLocal8Bit(argv[2]).toLongLong() : (qint64(1) << 30);
    StreamingServer server(bytes);
    if (!server.listen(QHostAddress::LocalHost)) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        return 1;
    }
    std::printf("serving on http://127.0.0.1:%d/\n", int(server.serverPort()));
    std::fflush(stdout);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] {
        char bytes[256];
        if (::read(0, bytes, sizeof bytes) <= 0)
            QCoreApplication::quit();
    });
    return app.exec();
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--serve") == 0)
        return serve(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The reply caps of the scripts that answer with pages of records, as the program has them.
    reply_caps::install();
    const qint64 backupBytes = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : (qint64(1) << 30);
    const int pageLoads = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 15;
    const int runs = std::max(1, argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 1);

    testing_support::TwoServers servers;
    servers.primary.route(QStringLiteral("db_list_tables.php"), FakeReply::json(Json{{"success", true}, {"tables", {"wide"}}}));
    // The rows request's own answer starts the clock of a page load (the server answers on the
    // spot, on this thread: the reply's bytes are on the loopback socket as the handler returns).
    QElapsedTimer clock;
    clock.start();
    qint64 replyAt = 0;
    const FakeReply pageReply = FakeReply::json(widePage());
    servers.primary.route(QStringLiteral("db_get_table_rows.php"), [&](const RecordedRequest&) {
        replyAt = clock.nsecsElapsed();
        return pageReply;
    });
    FakeFileDialogs dialogs;
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/kelmo-benchmark-XXXXXX"));

    Navigator nav;
    nav.resize(1280, 900);
    nav.push(new QWidget());
    auto* page = new DatabaseBackupPage(Json{{"id", 1}, {"role", "admin"}});
    nav.push(page);
    nav.show();
    auto* view = page->findChild<DatabaseRowsView*>(QStringLiteral("rowsTable"));
    auto* loadRows = page->findChild<QPushButton*>(QStringLiteral("loadRowsButton"));
    if (!testing_support::waitUntil([&] { return view->rowsModel()->rowCount() == 200 && loadRows->isEnabled(); }, 20000)) {
        std::fprintf(stderr, "the first page of the table was not shown within 20 s\n");
        return 1;
    }

    // 2. Wide pages: from the server's answer to the table drawn.
    QList<double> timings;
    for (int i = 0; i < pageLoads; ++i) {
        replyAt = 0;
        view->showPage({}, {}); // an empty table first, so every load draws a new page
        loadRows->click();
        if (!testing_support::waitUntil(
                [&] { return replyAt != 0 && view->rowsModel()->rowCount() == 200 && loadRows->isEnabled(); }, 20000)) {
            std::fprintf(stderr, "page load %d: the table was not shown within 20 s\n", i + 1);
            return 1;
        }
        view->viewport()->repaint();
        timings << double(clock.nsecsElapsed() - replyAt) / 1e6;
    }
    std::sort(timings.begin(), timings.end());
    if (!timings.isEmpty())
        std::printf("wide page (50 columns x 200 rows): reply to drawn table: median %.1f ms, max %.1f ms over %d loads\n",
                    timings[timings.size() / 2], timings.last(), int(timings.size()));

    // 1. The backup, and curl beside it.
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve"), QString::number(backupBytes)});
    QString root;
    if (server.waitForStarted(10000) && server.waitForReadyRead(10000))
        root = QString::fromLatin1(server.readLine().trimmed()).section(QLatin1Char(' '), 2);
    if (!root.startsWith(QLatin1String("http://"))) {
        std::fprintf(stderr, "the backup server did not start\n");
        return 1;
    }
    const auto stopServer = qScopeGuard([&server] {
        server.closeWriteChannel();
        if (!server.waitForFinished(5000))
            server.kill();
        server.waitForFinished(5000);
    });
    ServerConfig::setForTesting(root, servers.secondary.url(QStringLiteral("kdt/new/api/")));
    DatabaseBackupPage::setBackupTimeoutForTesting(std::chrono::minutes(30));
    const QString target = dir.filePath(QStringLiteral("kelmo_benchmark.sql"));
    const QString curlTarget = dir.filePath(QStringLiteral("curl.sql"));
    auto* backup = page->findChild<QPushButton*>(QStringLiteral("backupButton"));
    QList<double> ratios;
    bool whole = true;
    for (int run = 0; run < runs; ++run) {
        dialogs.answerPath(target);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const qint64 idle = residentKiB();
        qint64 peak = idle;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentKiB()); });
        sampler.start(20);
        const long faultsBefore = minorFaults(RUSAGE_SELF);
        QElapsedTimer took;
        took.start();
        backup->click();
        testing_support::waitUntil([&] { return backup->isEnabled(); }, 30 * 60 * 1000);
        const double seconds = double(took.nsecsElapsed()) / 1e9;
        const long faults = minorFaults(RUSAGE_SELF) - faultsBefore;
        sampler.stop();
        peak = std::max(peak, residentKiB());
        const qint64 written = QFileInfo(target).size();
        QFile::remove(target);

        // curl -o of the same bytes from the same server, a process started and waited for as
        // the backup is clicked and waited for.
        const long curlFaultsBefore = minorFaults(RUSAGE_CHILDREN);
        QProcess curl;
        QElapsedTimer curlTook;
        curlTook.start();
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), curlTarget, root + QStringLiteral("backup_database.php")});
        const bool curlRan = curl.waitForFinished(30 * 60 * 1000) && curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0;
        const double curlSeconds = double(curlTook.nsecsElapsed()) / 1e9;
        const long curlFaults = minorFaults(RUSAGE_CHILDREN) - curlFaultsBefore;
        const qint64 curlWritten = QFileInfo(curlTarget).size();
        QFile::remove(curlTarget);
        if (!curlRan || curlWritten != backupBytes) {
            std::fprintf(stderr, "curl did not fetch the backup (%lld bytes)\n", static_cast<long long>(curlWritten));
            return 1;
        }
        whole = whole && written == backupBytes;
        ratios << seconds / curlSeconds;
        std::printf("backup of %.2f GiB: saved %lld bytes in %.2f s; resident memory idle %.1f MiB, peak %.1f MiB, +%.1f MiB; "
                    "%ld page faults; curl -o: %.2f s, %ld page faults; %.2f x curl\n",
                    double(backupBytes) / double(1 << 30), static_cast<long long>(written), seconds, double(idle) / 1024.0,
                    double(peak) / 1024.0, double(peak - idle) / 1024.0, faults, curlSeconds, curlFaults, seconds / curlSeconds);
        std::fflush(stdout);
    }
    if (runs > 1) {
        std::sort(ratios.begin(), ratios.end());
        std::printf("median of %d runs: %.2f x curl\n", runs, ratios[ratios.size() / 2]);
    }
    return whole ? 0 : 1;
}
