// Shared main of every test executable: runs each registered test class in turn with its own
// empty per-user store folder, and exits non-zero when any of them failed.
#include "app/screen_catalogue.h"
#include "core/reply_caps.h"
#include "support/test_registry.h"
#include "platform/key_value_store.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);

    // "-class Name" picks test classes; every other argument goes to QtTest.
    QStringList wanted;
    QStringList qtArgs{QString::fromLocal8Bit(argv[0])};
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("-class") && i + 1 < args.size())
            wanted << args[++i];
        else
            qtArgs << args[i];
    }

    // The screens the dashboard, the report hub and the sync button open, as main() installs them.
    app_catalogue::install();
    // The reply caps of the scripts that answer with pages of records, as main() installs them.
    reply_caps::install();

    int failed = 0;
    int ran = 0;
    for (const auto& test : testing_support::registeredTests()) {
        if (!wanted.isEmpty() && !wanted.contains(QLatin1String(test.name)))
            continue;
        QTemporaryDir storeDir;
        KeyValueStore::setStorePathForTesting(storeDir.filePath(QStringLiteral("store.json")));
        auto object = test.make();
        const int result = QTest::qExec(object.get(), qtArgs);
        // Deliver what the class left queued (ends of overlays, coroutines resumed from the
        // event loop, deferred deletions), so nothing it started outlives it unfreed.
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // The store closes before its folder goes: what it left to its threads lands first.
        KeyValueStore::setStorePathForTesting(storeDir.filePath(QStringLiteral("store.json")));
        ++ran;
        if (result != 0)
            ++failed;
    }
    std::printf("%d passed, %d failed\n", ran - failed, failed);
    return failed == 0 ? 0 : 1;
}
