#include "app_startup.h"

#include "my_app.h"
#include "notifications.h"
#include "offline_sync_service.h"
#include "platform/app_error.h"

#include <QDebug>

QCoro::Task<MyApp*> AppStartup::run()
{
    qDebug().noquote() << QStringLiteral("Firebase skipped on platform: Windows");

    try {
        co_await Notifications::init();
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Notifications initialization error: ") + errorText(e);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Notifications initialization error: unknown error");
    }

    // The first window appears only once the replay has finished (each replayed request is
    // bounded by its own time-out). An unreadable queue, a failing store or connectivity query
    // must not keep the window from appearing: the failure is logged and the queue stays as it is.
    try {
        co_await OfflineSyncService::instance().start();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Offline queue replay at start-up failed: ") + errorText(e);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Offline queue replay at start-up failed: unknown error");
    }

    auto* window = new MyApp();
    window->show();
    co_return window;
}
