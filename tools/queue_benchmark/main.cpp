// Measures a replay of the offline queue: N multipart entries of SIZE bytes each, replayed to a
// fake server on loopback. Prints the time taken and the bytes written to the store.
//   kelmo_queue_benchmark [entries=100] [bytes-per-entry=1048576]
#include "core/offline_sync_service.h"
#include "core/server_config.h"
#include "platform/key_value_store.h"
#include "support/test_helpers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int entries = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100;
    const int bytes = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1 << 20;

    QTemporaryDir dir;
    KeyValueStore::setStorePathForTesting(dir.filePath(QStringLiteral("store.json")));
    testing_support::TwoServers servers;
    servers.primary.route(QStringLiteral("add_mali_tawi.php"), FakeReply::json(Json{{"success", true}}));

    QByteArray document(bytes, Qt::Uninitialized);
    QRandomGenerator rng(42);
    rng.fillRange(reinterpret_cast<quint32*>(document.data()), bytes / 4);
    const QString base64 = QString::fromLatin1(document.toBase64());
    OfflineSyncService& queue = OfflineSyncService::instance();
    for (int i = 0; i < entries; ++i)
        testing_support::runTask(queue.enqueueMultipartPost(servers.primary.url(QStringLiteral("add_mali_tawi.php")),
                                                            Json{{"jina_tawi", "TAWI " + std::to_string(i)}}, base64,
                                                            QStringLiteral("hati.pdf"), QStringLiteral("mali_tawi")));
    KeyValueStore::instance().resetBytesWritten();

    QElapsedTimer timer;
    timer.start();
    testing_support::runTask(queue.syncPending(), 3600 * 1000);
    const qint64 ms = timer.elapsed();
    const int left = testing_support::runTask(queue.pendingCount());
    std::printf("replayed %d entries of %d bytes in %.2f s; %d left; %.1f MiB written to the store\n", entries, bytes,
                double(ms) / 1000.0, left, double(KeyValueStore::instance().bytesWritten()) / (1024.0 * 1024.0));
    return left == 0 ? 0 : 1;
}
