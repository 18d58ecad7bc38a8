#pragma once
// The server's system-wide settings record and the service that fetches and saves it.
#include "platform/json_values.h"

#include <QString>
#include <qcoro/qcorotask.h>

struct SystemSettings {
    QString app_title = QStringLiteral("KELMO");
    QString dashboard_subtitle = QStringLiteral("KELMO Management system");
    bool maintenance_mode = false;
    QString maintenance_message;
    bool enable_registration = true;
    bool enable_reports = true;
    bool enable_assets = true;
    bool enable_hr = true;
    bool enable_katiba_feedback = true;
    bool enable_app_updates = true;
    bool enable_user_management = true;

    static SystemSettings defaults() { return {}; }
    static SystemSettings fromJson(const Json& object);
    Json toJson() const;
};

bool parseBool(const Json& value, bool fallback = false);

class SystemSettingsService {
public:
    SystemSettingsService() = delete;
    static QCoro::Task<SystemSettings> fetch();
    static QCoro::Task<SystemSettings> fetchSafe();
    static QCoro::Task<void> save(SystemSettings settings);
    // The last settings fetched or saved; the built-in defaults until then.
    static SystemSettings cache();
    // Whether the cache holds settings that a fetch or a save brought (false while it still
    // holds the built-in defaults).
    static bool hasServerSettings();
    static void resetCacheForTesting();
};
