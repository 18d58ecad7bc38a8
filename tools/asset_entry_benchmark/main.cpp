// Measures an asset entry with a 10 MiB document and a 10 MiB site photo, on the branch
// screen as a user sends it: posted to a server on loopback, and queued while offline. A timer
// probe ticking every 2 ms records the longest stall of the event loop from the press of
// "TUMA TAARIFA" to the message that ends the submission; the queued entry's size on disk
// (the store, its journal and sent log, and the document's own file in the store's files
// folder) is compared with the two files' bytes. The loopback server runs
// on a thread of its own, so its reading of the upload is not counted as the client's stall.
//
//   kelmo_asset_entry_benchmark [runs=3] [post|queue]   (both by default)
//
// Each run starts from an empty queue whose earlier entry's files are gone from the disk (the
// store removes them on its disk thread, after the queue is emptied), and its entry is measured
// once the store's writes have landed: a removal or write left over from one run would otherwise
// be counted in the next.
#include "asset_registers/mali_tawi_page.h"
#include "core/offline_sync_service.h"
#include "core/server_config.h"
#include "platform/key_value_store.h"
#include "stall_probe/stall_probe.h"
#include "support/app_fixture.h"
#include "support/fake_file_dialogs.h"
#include "support/fake_location_service.h"
#include "support/test_helpers.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QThread>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>

namespace {

constexpr qint64 kFileBytes = 10LL * 1024 * 1024;

QString writeRandomFile(const QString& path, quint32 seed)
{
    QByteArray bytes(kFileBytes, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    rng.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

template <typename T>
T* named(QWidget* root, const char* name)
{
    for (T* w : root->findChildren<T*>(QString::fromLatin1(name)))
        if (w->isVisible())
            return w;
    return root->findChild<T*>(QString::fromLatin1(name));
}

void choose(QWidget* root, const char* name, const QString& text)
{
    auto* box = named<QComboBox>(root, name);
    box->setCurrentIndex(box->findText(text));
}

struct Run {
    double stallMs = 0;
    double totalMs = 0;
    QString message;
};

// A loopback server on a thread of its own that accepts every entry.
class ServerThread {
public:
    ServerThread()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(&m_context, [this] {
            m_server = new FakeServer();
            m_server->route(QStringLiteral("add_mali_tawi.php"), FakeReply::json({{"success", true}, {"message", "sawa"}}));
            if (!m_server->listen())
                qFatal("cannot listen on loopback");
        }, Qt::BlockingQueuedConnection);
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(&m_context, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QString url() const { return m_server->url(); }

private:
    QThread m_thread;
    QObject m_context;
    FakeServer* m_server = nullptr;
};

Run runOnce(bool online, const QString& photo, const QString& document)
{
    testing_support::TwoServers servers;
    ServerThread primary;
    ServerConfig::setForTesting(primary.url(), servers.secondary.url(QStringLiteral("kdt/new/api/")));
    servers.connectivity.setKindsQuietly({online ? ConnectionKind::Wifi : ConnectionKind::None});
    FakeFileDialogs dialogs;
    FakeLocationService location;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* nav = new Navigator(&window);
    layout->addWidget(nav);
    QList<ShownMessage> messages;
    testing_support::recordMessages(nav, messages);
    auto* page = new MaliTawiPage();
    nav->push(page);
    window.resize(1000, 900);
    window.show();

    choose(page, "maliZisizohamishikaModeField", QStringLiteral("Moja"));
    choose(page, "maliHamishikaModeField", QStringLiteral("Hakuna"));
    choose(page, "mifugoModeField", QStringLiteral("Hakuna"));
    named<QLineEdit>(page, "jina_tawiField")->setText(QStringLiteral("Mwanjelwa"));
    choose(page, "mkoaField", QStringLiteral("MBEYA"));
    named<QComboBox>(page, "wilayaField")->setCurrentIndex(0);
    for (const char* key : {"kataField", "kijijiField", "kitongojiField", "jina_maliField", "ukubwaField"})
        named<QLineEdit>(page, key)->setText(QStringLiteral("Sampuli"));
    named<QPushButton>(page, "captureGpsButton")->click();
    testing_support::waitForMessages(messages, 1);
    choose(page, "inatambulikaField", QStringLiteral("Ndio"));
    choose(page, "hali_usajiliField", QStringLiteral("Imesajiliwa"));
    named<QLineEdit>(page, "namba_usajili_mali_tawiField")->setText(QStringLiteral("REG-1"));
    dialogs.answerPath(photo);
    named<QPushButton>(page, "galleryPhotoButton")->click();
    dialogs.answerPath(document);
    testing_support::waitUntil([&] { return dialogs.openCalls.size() == 1; });
    QCoreApplication::processEvents();
    named<QPushButton>(page, "chooseFileButton")->click();
    testing_support::waitUntil([&] { return dialogs.openCalls.size() == 2; });
    QCoreApplication::processEvents();

    StallProbe probe;
    QElapsedTimer total;
    const int before = int(messages.size());
    probe.start();
    total.start();
    named<QPushButton>(page, "submitButton")->click();
    testing_support::waitForMessages(messages, before + 1, 120000);
    Run run;
    run.stallMs = probe.stopMs();
    run.totalMs = double(total.nsecsElapsed()) / 1e6;
    run.message = messages.isEmpty() ? QString() : messages.last().text;
    return run;
}

// Every file the store keeps: the store itself, its journal and sent log, and the files of
// queued documents in its files folder.
qint64 storeBytesOnDisk()
{
    const KeyValueStore& store = KeyValueStore::instance();
    qint64 bytes = 0;
    for (const QString& p : {store.path(), store.journalPath(), store.sentLogPath()})
        bytes += QFileInfo(p).size();
    QDirIterator files(store.filesPath(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext())
        bytes += files.nextFileInfo().size();
    return bytes;
}

} // namespace

// The store with nothing left on its threads: what a run wrote or removed is on the disk.
void settleStore()
{
    testing_support::runTask(KeyValueStore::instance().waitForDiskWork(), 600 * 1000);
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    bool runsOk = true;
    const int runs = args.isEmpty() ? 3 : args[0].toInt(&runsOk);
    const QString only = args.value(1);
    if (!runsOk || runs < 1 || args.size() > 2 || (args.size() == 2 && only != QLatin1String("post") && only != QLatin1String("queue"))) {
        std::fputs("usage: kelmo_asset_entry_benchmark [RUNS [post|queue]]\n", stderr);
        return 2;
    }
    QTemporaryDir dir;
    KeyValueStore::setStorePathForTesting(dir.filePath(QStringLiteral("store.json")));
    const QString photo = writeRandomFile(dir.filePath(QStringLiteral("picha_ya_eneo.jpg")), 1);
    const QString document = writeRandomFile(dir.filePath(QStringLiteral("hati_ya_kiwanja.pdf")), 2);

    for (bool online : {true, false}) {
        if (!only.isEmpty() && only != QLatin1String(online ? "post" : "queue"))
            continue;
        for (int i = 0; i < runs; ++i) {
            testing_support::resetApplicationState();
            settleStore();
            if (const int left = testing_support::runTask(OfflineSyncService::instance().pendingCount()); left != 0) {
                std::fprintf(stderr, "%d entries still queued before a run\n", left);
                return 1;
            }
            const qint64 storeBefore = storeBytesOnDisk();
            const Run r = runOnce(online, photo, document);
            settleStore();
            const qint64 queued = storeBytesOnDisk() - storeBefore;
            std::printf("%s run %d: longest event-loop stall %.1f ms, whole submission %.0f ms, \"%s\"", online ? "post " : "queue",
                        i + 1, r.stallMs, r.totalMs, qPrintable(r.message));
            if (!online)
                std::printf(", entry on disk %.2f MiB = %.3f x the two files' %.0f MiB", double(queued) / 1048576.0,
                            double(queued) / double(2 * kFileBytes), double(2 * kFileBytes) / 1048576.0);
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
