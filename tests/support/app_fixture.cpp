#include "app_fixture.h"

#include "core/app_session.h"
#include "core/locale_provider.h"
#include "core/offline_auth_service.h"
#include "core/offline_sync_service.h"
#include "core/session_inactivity_controller.h"
#include "core/submissions_in_flight.h"
#include "core/system_settings_service.h"
#include "core/theme_provider.h"
#include "platform/key_value_store.h"
#include "test_helpers.h"
#include "ui/navigator.h"

#include <QStringList>
#include <QTest>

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
    // A submission an earlier test left under way would end during this one: against servers
    // that may listen on that test's ports again, and closing or keeping open this test's
    // window. It is named, and waited for before anything of this test starts.
    SubmissionsInFlight& inFlight = SubmissionsInFlight::instance();
    if (inFlight.count() > 0) {
        QStringList names;
        for (const SubmissionsInFlight::Submission& s : inFlight.underWay())
            names << s.what;
        qWarning().noquote() << QStringLiteral("Left under way by an earlier test: ") + names.join(QStringLiteral(", "));
        QVERIFY2(waitUntil([&] { return inFlight.count() == 0; }, 15000), "a submission of an earlier test does not end");
    }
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
