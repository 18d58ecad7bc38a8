// A child for the kill tests of the queue.
//   kelmo_submit_helper STORE PRIMARY DOCUMENT
//       the zone's asset entry screen, in a window of its own, sends one entry with the document
//       given to the primary server given, with the store in the file given. It writes "queued"
//       once the entry is in the store's files (the moment from which the test kills it) and
//       then runs until it is killed.
//   kelmo_submit_helper --replay STORE PRIMARY SECONDARY_API_BASE
//       replays the queue of that store, writes "done" at its end and runs until it is killed.
#include "asset_registers/mali_kanda_page.h"
#include "core/offline_sync_service.h"
#include "core/server_config.h"
#include "platform/connectivity_monitor.h"
#include "platform/key_value_store.h"
#include "support/fake_connectivity.h"
#include "support/fake_file_dialogs.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 4)
        return 2;
    if (QByteArrayView(argv[1]) == "--replay") {
        if (argc < 5)
            return 2;
        KeyValueStore::setStorePathForTesting(QString::fromLocal8Bit(argv[2]));
        ServerConfig::setForTesting(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
        FakeConnectivityMonitor connectivity;
        ConnectivityMonitor::setInstance(&connectivity);
        [] () -> QCoro::Task<void> {
            co_await OfflineSyncService::instance().syncPending();
            std::printf("done\n");
            std::fflush(stdout);
        }();
        return app.exec();
    }
    const QString store = QString::fromLocal8Bit(argv[1]);
    const QString primary = QString::fromLocal8Bit(argv[2]);
    const QString document = QString::fromLocal8Bit(argv[3]);
    KeyValueStore::setStorePathForTesting(store);
    ServerConfig::setForTesting(primary, primary + QStringLiteral("kdt/new/api/"));
    FakeConnectivityMonitor connectivity;
    ConnectivityMonitor::setInstance(&connectivity);
    FakeFileDialogs dialogs;
    dialogs.answerPath(document);
    bool told = false;
    KeyValueStore::setDiskStepHookForTesting([&told] {
        if (!told && OfflineSyncService::instance().heldCount() > 0) {
            told = true;
            std::printf("queued\n");
            std::fflush(stdout);
        }
    });

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* nav = new Navigator(&window);
    layout->addWidget(nav);
    window.resize(1000, 900);
    nav->push(new QWidget());
    auto* page = new MaliKandaPage();
    nav->push(page);
    window.show();

    for (const char* mode : {"maliZisizohamishikaModeField", "maliHamishikaModeField", "mifugoModeField"}) {
        auto* box = page->findChild<QComboBox*>(QString::fromLatin1(mode));
        if (!box)
            return 3;
        box->setCurrentIndex(box->findText(QStringLiteral("Hakuna")));
    }
    auto* choose = page->findChild<QPushButton*>(QStringLiteral("chooseFileButton"));
    auto* submit = page->findChild<QPushButton*>(QStringLiteral("submitButton"));
    if (!choose || !submit)
        return 4;
    QTimer::singleShot(0, choose, &QPushButton::click);
    QTimer::singleShot(200, submit, [submit] {
        submit->click();
        std::printf("pressed\n");
        std::fflush(stdout);
    });
    return app.exec();
}
