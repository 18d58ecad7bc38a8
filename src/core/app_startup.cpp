#include "app_startup.h"

#include "my_app.h"
#include "notifications.h"
#include "offline_sync_service.h"
#include "platform/app_error.h"
#include "platform/instance_lock.h"
#include "platform/key_value_store.h"
#include "platform/signal_wait.h"
#include "platform/first_paint.h"
#include "startup_progress_window.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <memory>

namespace {
std::unique_ptr<InstanceLock>& heldLock()
{
    // Released when the program ends (by the system, should the program crash).
    static std::unique_ptr<InstanceLock> lock;
    return lock;
}
} // namespace

bool AppStartup::lockFolder(const QString& folder)
{
    // The data folder is its owner's alone from the moment it exists.
    if (const auto why = KeyValueStore::makeOwnerOnlyFolder(folder))
        qWarning().noquote() << QStringLiteral("The data folder %1 cannot be made owner-only: %2").arg(folder, *why);
    // The lock of a client that has ended is free again; a running client's is not.
    const QString path = folder + QStringLiteral("/kelmo.lock");
    InstanceLock::Attempt attempt = InstanceLock::tryTake(path);
    if (attempt.state == InstanceLock::Attempt::State::HeldByAnother)
        return false;
    if (!attempt.lock) {
        // A data folder that cannot be written to: no other client can be told apart, and
        // ending would lose nothing less. The client starts; the store's own write failures
        // then tell the user.
        qWarning().noquote() << QStringLiteral("The one-client lock %1 cannot be taken (%2); starting without it").arg(path, attempt.reason);
        return true;
    }
    heldLock() = std::move(attempt.lock);
    return true;
}

void AppStartup::releaseSingleInstance()
{
    heldLock().reset();
}

void AppStartup::releaseLockForTesting()
{
    heldLock().reset();
}

bool AppStartup::claimSingleInstance()
{
    if (lockFolder(QFileInfo(KeyValueStore::instance().path()).absolutePath()))
        return true;
    qWarning().noquote() << QStringLiteral("Another Kelmo client is running for this user; ending");
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Kelmo"),
                                QStringLiteral("Kelmo tayari inaendeshwa kwa mtumiaji huyu. Tumia dirisha lililo wazi."),
                                QMessageBox::Ok);
    box->setObjectName(QStringLiteral("alreadyRunningMessage"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    box->open();
    return false;
}

QCoro::Task<void> AppStartup::startReplay(bool atLaunch)
{
    // An unreadable queue, a failing store or connectivity query must not keep the window from
    // appearing: the failure is logged and the queue stays as it is.
    try {
        co_await OfflineSyncService::instance().start(atLaunch ? OfflineSyncService::ReplayScope::UntilSilence
                                                               : OfflineSyncService::ReplayScope::Whole);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Offline queue replay at start-up failed: ") + errorText(e);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Offline queue replay at start-up failed: unknown error");
    }
}

QCoro::Task<void> AppStartup::replayBeforeTheWindow()
{
    OfflineSyncService& queue = OfflineSyncService::instance();
    auto ended = std::make_shared<bool>(false);
    [](std::shared_ptr<bool> ended) -> QCoro::Task<void> {
        co_await startReplay(true);
        *ended = true;
    }(ended);
    // start() comes to the replay with no wait before it: when it has not ended, a replay is
    // under way (offline, or with nothing to send, it has ended already).
    if (*ended || !queue.isReplaying())
        co_return;
    co_await signal_wait::forSignal(&queue, &OfflineSyncService::replayFinished, queue.replayTimeout());
}

QCoro::Task<MyApp*> AppStartup::run()
{
    qDebug().noquote() << QStringLiteral("Firebase skipped on platform: Windows");
    // The store is read first, so that a damaged file is found (and moved aside) at once.
    KeyValueStore::instance().ensureLoaded();

    try {
        co_await Notifications::init();
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Notifications initialization error: ") + errorText(e);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Notifications initialization error: unknown error");
    }

    // The first window appears once the replay has finished, or at the latest after one replay
    // time-out (the replay stops at the first entry that gets no answer, so a silent server
    // holds the start once, not once per entry). With nothing queued there is nothing to
    // replay, and the replay service's connectivity watch (the routing tables, a netlink
    // socket) is set up just after the first frame instead.
    bool replayFirst = true;
    try {
        replayFirst = OfflineSyncService::instance().hasEntriesToReplay();
    } catch (const std::exception&) {
        // start() meets the same failure and reports it
    }
    // A replay that takes more than a moment (a server that does not answer keeps its entry for
    // the whole time-out) shows a small window with the count sent so far until then.
    std::unique_ptr<StartupReplayIndicator> indicator;
    if (replayFirst) {
        indicator = std::make_unique<StartupReplayIndicator>();
        co_await replayBeforeTheWindow();
    }

    auto* window = new MyApp();
    window->show();
    indicator.reset(); // after the main window shows: closing the last window would end the program
    if (!replayFirst)
        first_paint::after(window, [] { startReplay(false); });
    if (const auto aside = KeyValueStore::instance().takeMovedAsideNotice()) {
        window->navigator()->snackBar()->show(
            QStringLiteral("Hifadhi ya data ya programu haikusomeka. Imewekwa kando kama \"%1\" na hifadhi mpya imeanzishwa.")
                .arg(QFileInfo(*aside).fileName()),
            SnackBar::Kind::Warning, 10000);
    }
    // A queue value that was not a list, found before the window or later: kept aside with the
    // store, the user told once.
    auto tellQueueSetAside = [window] {
        if (const auto aside = OfflineSyncService::instance().takeSetAsideNotice()) {
            window->navigator()->snackBar()->show(
                QStringLiteral("Foleni ya taarifa zinazosubiri kutumwa haikusomeka. Imewekwa kando kama \"%1\" na foleni mpya imeanzishwa.")
                    .arg(QFileInfo(*aside).fileName()),
                SnackBar::Kind::Warning, 10000);
        }
    };
    tellQueueSetAside();
    QObject::connect(&OfflineSyncService::instance(), &OfflineSyncService::queueSetAside, window, tellQueueSetAside);
    // A store that cannot note what the primary accepts: nothing queued is sent meanwhile, and
    // the user is told once (before the window or later).
    auto tellStoreNotWritable = [window] {
        if (OfflineSyncService::instance().takeStoreNotWritableNotice())
            window->navigator()->snackBar()->show(
                QStringLiteral("Taarifa zilizohifadhiwa bila mtandao haziwezi kutumwa sasa: hifadhi ya data ya programu haiandikiki."),
                SnackBar::Kind::Warning, 10000);
    };
    tellStoreNotWritable();
    QObject::connect(&OfflineSyncService::instance(), &OfflineSyncService::storeNotWritable, window, tellStoreNotWritable);
    // Queued entries a server answered 2xx with an answer that cannot be read (taken as sent),
    // and those whose POST got no whole answer (kept queued, set aside): neither is posted again
    // by itself; the user is told which to check, once for each replay, in one message.
    auto tellSentUnread = [window] {
        OfflineSyncService& queue = OfflineSyncService::instance();
        const QStringList unread = queue.takeSentUnreadNotice();
        const QStringList unanswered = queue.takeMayHaveArrivedNotice();
        QStringList sentences;
        if (!unread.isEmpty())
            sentences << QStringLiteral("Taarifa zilizohifadhiwa zimetumwa lakini jibu la server halikuweza kusomwa: %1. "
                                        "Hazitatumwa tena; hakiki kwenye server kama zimefika.")
                             .arg(unread.join(QStringLiteral(", ")));
        if (!unanswered.isEmpty())
            sentences << QStringLiteral("Taarifa zilizohifadhiwa huenda zimefika kwenye server bila jibu kamili: %1. "
                                        "Zimebaki zimehifadhiwa lakini hazitatumwa tena; hakiki kwenye server kama zimefika.")
                             .arg(unanswered.join(QStringLiteral(", ")));
        if (!sentences.isEmpty())
            window->navigator()->snackBar()->show(sentences.join(QLatin1Char(' ')), SnackBar::Kind::Warning, 10000);
    };
    tellSentUnread();
    QObject::connect(&OfflineSyncService::instance(), &OfflineSyncService::replayFinished, window, tellSentUnread);
    co_return window;
}
