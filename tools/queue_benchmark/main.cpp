// Measures the offline queue: queueing N multipart entries of SIZE bytes each, and replaying
// them to a server on loopback.
//
//   kelmo_queue_benchmark [entries=100] [bytes-per-entry=1048576]
//       everything in one process, with the server inside it; prints both figures.
//
// The same steps as separate processes, for timing each as a whole against curl:
//   kelmo_queue_benchmark serve PORT
//       a loopback server that accepts every entry (runs until killed).
//   kelmo_queue_benchmark enqueue STORE_DIR URL [entries] [bytes]
//       queues the entries for URL into a new store in STORE_DIR; also writes the same bodies
//       for curl beside it (STORE_DIR.curl/document.bin and STORE_DIR.curl/requests.cfg, to run
//       as `curl -s -K requests.cfg` from that folder).
//   kelmo_queue_benchmark replay STORE_DIR
//       a client's start-up replay of that store.
//   kelmo_queue_benchmark idle STORE_DIR
//       the same client start without the replay (the base line for memory).
//   kelmo_queue_benchmark fold STORE_DIR
//       writes the queue of that store back into the store file, entries kept (as a replay
//       does when entries stay queued).
//   kelmo_queue_benchmark count STORE_DIR
//       a client start that reads the queue (its pending count) without replaying it.
//   kelmo_queue_benchmark earlier STORE_DIR URL [entries] [bytes]
//       writes a new store in STORE_DIR as an earlier version left it with the entries queued
//       and folded: the documents inline, in Base64, in the queue's text inside the store.
//   kelmo_queue_benchmark window
//       the start-up's progress window (shown during a long replay) built, shown and first
//       painted: each step's time and the longest stall of the thread (QT_QPA_PLATFORM=xcb
//       under an X server for a real window system; offscreen otherwise).
//
// A folder STORE_DIR (and STORE_DIR.curl) that enqueue and earlier write is new or empty, or one
// that an earlier run of theirs made (it carries the file .kelmo_queue_benchmark; its contents are
// replaced); any other folder is refused and left as it is, as is any unknown argument. replay,
// idle, fold and count take only such a folder.
//
// Every mode runs in a QApplication, as the client does. With `--core` first (e.g.
// `kelmo_queue_benchmark --core replay STORE_DIR`) it runs in a QCoreApplication instead: the
// replay's code (queue, store, uploads) uses nothing of Qt Gui or Widgets, so this times the
// replay itself without the start of a GUI process (platform plug-in, fonts).
#include "core/app_theme.h"
#include "core/offline_sync_service.h"
#include "core/startup_progress_window.h"
#include "core/server_config.h"
#include "platform/key_value_store.h"
#include "stall_probe/stall_probe.h"
#include "support/test_helpers.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

QByteArray document(int bytes)
{
    QByteArray doc(bytes, Qt::Uninitialized);
    QRandomGenerator rng(42);
    rng.fillRange(reinterpret_cast<quint32*>(doc.data()), bytes / 4);
    return doc;
}

// Queues the entries; returns the bytes queued (the entries' stored size).
qint64 enqueue(const QString& url, int entries, int bytes)
{
    const QString base64 = QString::fromLatin1(document(bytes).toBase64());
    OfflineSyncService& queue = OfflineSyncService::instance();
    KeyValueStore::instance().resetBytesWritten();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < entries; ++i)
        testing_support::runTask(queue.enqueueMultipartPost(url, Json{{"jina_tawi", "TAWI " + std::to_string(i)}}, base64,
                                                            QStringLiteral("hati.pdf"), QStringLiteral("mali_tawi")),
                                 600 * 1000);
    const qint64 ms = timer.elapsed();
    const qint64 written = KeyValueStore::instance().bytesWritten();
    const qint64 queued = qint64(entries) * (base64.size() + 200);
    std::printf("queued %d entries of %d bytes in %.2f s; %.1f MiB written to the store and its side files (%.2f x the %.1f MiB queued)\n",
                entries, bytes, double(ms) / 1000.0, double(written) / (1024.0 * 1024.0), double(written) / double(queued),
                double(queued) / (1024.0 * 1024.0));
    return queued;
}

int replay()
{
    OfflineSyncService& queue = OfflineSyncService::instance();
    QElapsedTimer timer;
    timer.start();
    const int before = testing_support::runTask(queue.pendingCount(), 600 * 1000);
    // The thread that runs the replay is the window's thread in the client. From the replay's
    // start (the client reads its queue for the count shown at start-up).
    StallProbe probe;
    probe.start();
    testing_support::runTask(queue.syncPending(), 3600 * 1000);
    const qint64 ms = timer.elapsed();
    // What the replay left to the store's threads runs on beside the window's thread: the probe
    // keeps watching until it has ended.
    testing_support::runTask(KeyValueStore::instance().waitForDiskWork(), 600 * 1000);
    const qint64 allMs = timer.elapsed();
    const double stall = probe.stopMs();
    const int left = testing_support::runTask(queue.pendingCount());
    std::printf("replayed %d entries in %.3f s; %d left; longest stall of the replaying thread %.1f ms "
                "(until the store's removals ended, %.3f s)\n  longest stall: %s\n",
                before, double(ms) / 1000.0, left, stall, double(allMs) / 1000.0, qPrintable(probe.describeLongest()));
    return left == 0 ? 0 : 1;
}

// The start-up's progress window as a long replay shows it (the replay waits for a server that
// takes the request and never answers): the longest stall of the window's thread from the
// replay's start until the window has been painted, and when it was built, shown and painted.
// Runs the event loop until `condition` holds (looked at every millisecond) or `timeoutMs` has
// passed. Unlike QTest::qWaitFor, it never sleeps between its looks: the thread's stalls stay
// those of the code measured.
template <typename F>
bool runLoopUntil(F condition, int timeoutMs)
{
    QEventLoop loop;
    QTimer look;
    QElapsedTimer since;
    since.start();
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (condition() || since.elapsed() > timeoutMs)
            loop.quit();
    });
    look.start(1);
    if (!condition())
        loop.exec();
    return condition();
}

int progressWindow()
{
    QTcpServer silent;
    if (!silent.listen(QHostAddress::LocalHost))
        return 2;
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = silent.nextPendingConnection())
            held << s;
    });
    QTemporaryDir dir;
    KeyValueStore::setStorePathForTesting(dir.filePath(QStringLiteral("store.json")));
    enqueue(QStringLiteral("http://127.0.0.1:%1/add_mali_tawi.php").arg(silent.serverPort()), 3, 4096);
    OfflineSyncService& queue = OfflineSyncService::instance();
    queue.setReplayTimeout(std::chrono::seconds(30));
    StallProbe probe;
    probe.start();
    QElapsedTimer clock;
    clock.start();
    double paintedMs = -1;
    struct FirstPaint : QObject {
        std::function<void()> done;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && done)
                QTimer::singleShot(0, this, std::exchange(done, {}));
            return QObject::eventFilter(o, e);
        }
    } firstPaint;
    firstPaint.done = [&] { paintedMs = double(clock.nsecsElapsed()) / 1e6; };
    std::optional<QCoro::Task<void>> replaying;
    replaying.emplace(queue.syncPending());
    StartupReplayIndicator indicator;
    runLoopUntil([&] { return indicator.window() != nullptr; }, 10000);
    const double builtMs = double(clock.nsecsElapsed()) / 1e6;
    if (indicator.window())
        indicator.window()->installEventFilter(&firstPaint);
    runLoopUntil([&] { return paintedMs >= 0; }, 10000);
    // A little longer: what the first frame left to the event loop counts too.
    QElapsedTimer after;
    after.start();
    runLoopUntil([&] { return after.elapsed() > 100; }, 1000);
    const double stall = probe.stopMs();
    std::printf("progress window: built by %.1f ms, first painted at %.1f ms; longest stall %.1f ms (%s)\n", builtMs,
                paintedMs, stall, qPrintable(probe.describeLongest()));
    qDeleteAll(held);
    held.clear();
    runLoopUntil([&] { return !queue.isReplaying(); }, 35000);
    return paintedMs >= 0 ? 0 : 1;
}

void writeCurlRequests(const QString& folder, const QString& url, int entries, int bytes)
{
    QDir().mkpath(folder);
    QFile doc(folder + QStringLiteral("/document.bin"));
    doc.open(QIODevice::WriteOnly | QIODevice::Truncate);
    doc.write(document(bytes));
    doc.close();
    QFile cfg(folder + QStringLiteral("/requests.cfg"));
    cfg.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (int i = 0; i < entries; ++i) {
        if (i > 0)
            cfg.write("next\n");
        cfg.write(QStringLiteral("url = \"%1\"\nform = \"jina_tawi=TAWI %2\"\nform = \"document=@document.bin;filename=hati.pdf;type=application/octet-stream\"\nheader = \"Expect:\"\noutput = /dev/null\n")
                      .arg(url).arg(i).toUtf8());
    }
}

constexpr const char* kUsage =
    "usage: kelmo_queue_benchmark [--core] [ENTRIES [BYTES]]\n"
    "       kelmo_queue_benchmark [--core] serve PORT\n"
    "       kelmo_queue_benchmark [--core] enqueue|earlier STORE_DIR URL [ENTRIES [BYTES]]\n"
    "       kelmo_queue_benchmark [--core] replay|idle|fold|count STORE_DIR\n"
    "       kelmo_queue_benchmark window\n";

// The file that marks a folder as made by this benchmark: only such a folder (or a new or empty
// one) is ever emptied or written.
const QString kFolderMarker = QStringLiteral(".kelmo_queue_benchmark");

bool madeHere(const QString& folder)
{
    return QFileInfo(folder).isDir() && QFileInfo::exists(folder + QLatin1Char('/') + kFolderMarker);
}

// Why FOLDER may not be written (empty when it may): it is new, empty, or made here.
QString refusalToWrite(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink())
        return {};
    if (!info.isDir())
        return QStringLiteral("%1 is not a folder").arg(folder);
    if (madeHere(folder) || QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        return {};
    return QStringLiteral("%1 holds files this benchmark did not write (no %2 in it): give a new or empty folder")
        .arg(folder, kFolderMarker);
}

// Makes FOLDER empty but for its marker (refusalToWrite said it may be written).
bool takeFolder(const QString& folder)
{
    if (madeHere(folder) && !QDir(folder).removeRecursively())
        return false;
    QFile marker(folder + QLatin1Char('/') + kFolderMarker);
    return QDir().mkpath(folder) && marker.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

int refuse(const QString& why)
{
    if (!why.isEmpty())
        std::fprintf(stderr, "kelmo_queue_benchmark: %s\n", qPrintable(why));
    std::fputs(kUsage, stderr);
    return 2;
}

// A count given on the command line: a whole number above zero, or nothing.
std::optional<int> count(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value > 0 ? std::optional<int>(value) : std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    // Offscreen unless a window system is asked for (the progress window under an X server).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qgetenv("QT_QPA_PLATFORM") != "xcb")
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool core = argc > 1 && std::strcmp(argv[1], "--core") == 0;
    std::unique_ptr<QCoreApplication> application;
    if (core)
        application = std::make_unique<QCoreApplication>(argc, argv);
    else
        application = std::make_unique<QApplication>(argc, argv);
    QCoreApplication& app = *application;
    const QStringList args = app.arguments().mid(core ? 2 : 1);
    const QString mode = args.value(0);
    for (const QString& arg : args)
        if (arg.startsWith(QLatin1Char('-')))
            return refuse(QStringLiteral("unknown option %1").arg(arg));
    const auto counts = [&](qsizetype from, int& entries, int& bytes) {
        entries = 100;
        bytes = 1 << 20;
        if (args.size() > from) {
            const auto given = count(args[from]);
            if (!given)
                return false;
            entries = *given;
        }
        if (args.size() > from + 1) {
            const auto given = count(args[from + 1]);
            if (!given)
                return false;
            bytes = *given;
        }
        return true;
    };
    const bool storeMode = mode == QLatin1String("replay") || mode == QLatin1String("idle") || mode == QLatin1String("fold") ||
                           mode == QLatin1String("count");
    const bool writeMode = mode == QLatin1String("enqueue") || mode == QLatin1String("earlier");
    int entries = 0;
    int bytes = 0;
    if (mode == QLatin1String("serve")) {
        bool ok = false;
        const uint port = args.value(1).toUInt(&ok);
        if (args.size() != 2 || !ok || port > 65535)
            return refuse(QStringLiteral("serve takes a port (0 for any free one)"));
    } else if (writeMode) {
        if (args.size() < 3 || args.size() > 5 || args[1].isEmpty() || !counts(3, entries, bytes))
            return refuse(QStringLiteral("%1 takes a folder, an address and up to two counts above zero").arg(mode));
        for (const QString& folder : {args[1], args[1] + QStringLiteral(".curl")})
            if (const QString why = refusalToWrite(folder); !why.isEmpty())
                return refuse(why);
        for (const QString& folder : {args[1], args[1] + QStringLiteral(".curl")})
            if (!takeFolder(folder))
                return refuse(QStringLiteral("cannot make %1").arg(folder));
    } else if (storeMode) {
        if (args.size() != 2)
            return refuse(QStringLiteral("%1 takes one folder").arg(mode));
        if (!madeHere(args[1]))
            return refuse(QStringLiteral("%1 is not a folder that enqueue or earlier made (no %2 in it)").arg(args[1], kFolderMarker));
    } else if (mode == QLatin1String("window")) {
        if (args.size() != 1)
            return refuse(QStringLiteral("window takes nothing more"));
    } else if (args.size() > 2 || !counts(0, entries, bytes)) {
        return refuse(mode.isEmpty() || count(mode) ? QStringLiteral("the counts are whole numbers above zero")
                                                    : QStringLiteral("unknown mode %1").arg(mode));
    }

    if (mode == QLatin1String("serve")) {
        FakeServer server;
        server.route(QStringLiteral("add_mali_tawi.php"), FakeReply::json(Json{{"success", true}}));
        if (!server.listen(quint16(args.value(1).toUInt())))
            return 2;
        // Forget what was received, so a long run does not fill the memory.
        QTimer forget;
        QObject::connect(&forget, &QTimer::timeout, &server, &FakeServer::clearRequests);
        forget.start(200);
        std::printf("serving on %s\n", qPrintable(server.url()));
        std::fflush(stdout);
        return app.exec();
    }
    if (mode == QLatin1String("enqueue")) {
        const QString folder = args.value(1);
        const QString url = args.value(2);
        KeyValueStore::setStorePathForTesting(folder + QStringLiteral("/store.json"));
        enqueue(url, entries, bytes);
        writeCurlRequests(folder + QStringLiteral(".curl"), url, entries, bytes);
        return 0;
    }
    if (mode == QLatin1String("earlier")) {
        const QString folder = args.value(1);
        const QString url = args.value(2);
        const std::string base64 = document(bytes).toBase64().toStdString();
        std::string list = "[";
        for (int i = 0; i < entries; ++i) {
            const Json entry{{"kind", "multipart"}, {"endpoint", url.toStdString()}, {"method", "POST"},
                             {"fields", {{"jina_tawi", "TAWI " + std::to_string(i)}}}, {"file_field_name", "document"},
                             {"file_name", "hati.pdf"}, {"file_base64", base64}, {"type", "mali_tawi"},
                             {"created_at", "2026-12-01T10:00:00.000"}};
            list += (i > 0 ? "," : "") + entry.dump();
        }
        list += "]";
        QFile store(folder + QStringLiteral("/store.json"));
        if (!store.open(QIODevice::WriteOnly))
            return 2;
        store.write(json::dumpUtf8(Json{{"pending_submissions", std::move(list)}}));
        store.close();
        std::printf("store of an earlier version: %d entries, %.1f MiB\n", entries, double(store.size()) / (1024.0 * 1024.0));
        writeCurlRequests(folder + QStringLiteral(".curl"), url, entries, bytes);
        return 0;
    }
    if (mode == QLatin1String("fold") || mode == QLatin1String("count")) {
        KeyValueStore::setStorePathForTesting(args.value(1) + QStringLiteral("/store.json"));
        const int pending = testing_support::runTask(OfflineSyncService::instance().pendingCount(), 600 * 1000);
        if (mode == QLatin1String("fold"))
            KeyValueStore::instance().foldList(QString::fromLatin1(OfflineSyncService::kStoreKey));
        std::printf("%d entries queued; store file %.1f MiB\n", pending,
                    double(QFileInfo(KeyValueStore::instance().path()).size()) / (1024.0 * 1024.0));
        return 0;
    }
    if (mode == QLatin1String("window"))
        return progressWindow();
    if (mode == QLatin1String("replay") || mode == QLatin1String("idle")) {
        KeyValueStore::setStorePathForTesting(args.value(1) + QStringLiteral("/store.json"));
        return mode == QLatin1String("replay") ? replay() : 0;
    }

    QTemporaryDir dir;
    KeyValueStore::setStorePathForTesting(dir.filePath(QStringLiteral("store.json")));
    testing_support::TwoServers servers;
    servers.primary.route(QStringLiteral("add_mali_tawi.php"), FakeReply::json(Json{{"success", true}}));
    enqueue(servers.primary.url(QStringLiteral("add_mali_tawi.php")), entries, bytes);
    KeyValueStore::instance().resetBytesWritten();
    const int result = replay();
    std::printf("%.1f MiB written to the store by the replay\n", double(KeyValueStore::instance().bytesWritten()) / (1024.0 * 1024.0));
    return result;
}
