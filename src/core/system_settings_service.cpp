#include "system_settings_service.h"

// Stand-in until the service is built: the built-in defaults.
namespace {
SystemSettings& cached()
{
    static SystemSettings s;
    return s;
}
} // namespace

SystemSettings SystemSettings::fromJson(const Json&)
{
    return {};
}

Json SystemSettings::toJson() const
{
    return Json::object();
}

bool parseBool(const Json& value, bool fallback)
{
    return value.is_boolean() ? value.get<bool>() : fallback;
}

QCoro::Task<SystemSettings> SystemSettingsService::fetch()
{
    co_return cached();
}

QCoro::Task<SystemSettings> SystemSettingsService::fetchSafe()
{
    co_return cached();
}

QCoro::Task<void> SystemSettingsService::save(SystemSettings settings)
{
    cached() = settings;
    co_return;
}

SystemSettings SystemSettingsService::cache()
{
    return cached();
}

void SystemSettingsService::resetCacheForTesting()
{
    cached() = SystemSettings();
}
