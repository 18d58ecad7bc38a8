#include "app_fixture.h"

#include "core/app_session.h"
#include "core/locale_provider.h"
#include "core/offline_auth_service.h"
#include "core/offline_sync_service.h"
#include "core/session_inactivity_controller.h"
#include "core/system_settings_service.h"
#include "core/theme_provider.h"
#include "platform/key_value_store.h"
#include "test_helpers.h"
#include "ui/navigator.h"

namespace testing_support {

void recordMessages(Navigator* navigator, QList<ShownMessage>& into)
{
    QObject::connect(navigator->snackBar(), &SnackBar::messageShown, navigator,
                     [navigator, &into](const QString& text) { into.append({text, navigator->snackBar()->kind()}); });
}

bool waitForMessages(const QList<ShownMessage>& messages, int count, int timeoutMs)
{
    return waitUntil([&] { return messages.size() >= count; }, timeoutMs);
}

void resetApplicationState()
{
    AppSession::instance().clearCurrentUser();
    SessionInactivityController::instance().setEnabled(false);
    LocaleProvider::instance().reset();
    ThemeProvider::instance().reset();
    SystemSettingsService::resetCacheForTesting();
    OfflineSyncService::instance().resetForTesting();
    for (const char* key : {OfflineAuthService::kEmailKey, OfflineAuthService::kPasswordKey, OfflineAuthService::kUserKey,
                            OfflineSyncService::kStoreKey, "announcements"})
        KeyValueStore::instance().remove(QString::fromLatin1(key));
}

} // namespace testing_support
