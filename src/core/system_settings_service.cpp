/*
 * Fetches and saves the settings record on the primary server, and keeps the last good one in
 * process-wide statics. fetch checks the reply, converts it with fromJson and only then stores it;
 * save sends the toJson form and stores the record once it is accepted. Both raise the flag that
 * hasServerSettings reports, so the built-in defaults can be told from a server's record. Failures
 * are thrown, except by fetchSafe, which answers from the cache.
 */
#include "system_settings_service.h"

#include "core/address_walk.h"
#include "core/server_config.h"
#include "platform/app_error.h"
#include "platform/http_client.h"

#include <chrono>

namespace {

constexpr std::chrono::seconds kSettingsTimeout{20};

// The last settings fetched or saved. Replaced whole, so a reader always sees one record.
SystemSettings& cached()
{
    static SystemSettings s;
    return s;
}

bool& cachedFromServer()
{
    // False until the first successful fetch or save; the cached record holds just the defaults
    // until then.
    static bool fromServer = false;
    return fromServer;
}

// A text field: the value's text form, or the default when the key is absent or null.
QString textOr(const Json& object, const char* key, const QString& fallback)
{
    const Json& value = json::field(object, key);
    return value.is_null() ? fallback : json::text(value);
}

} // namespace

SystemSettings SystemSettings::fromJson(const Json& object)
{
    // A default-constructed record supplies the texts for keys that are absent or null.
    const SystemSettings d;
    SystemSettings s;
    s.app_title = textOr(object, "app_title", d.app_title);
    s.dashboard_subtitle = textOr(object, "dashboard_subtitle", d.dashboard_subtitle);
    s.maintenance_mode = parseBool(json::field(object, "maintenance_mode"), false);
    s.maintenance_message = textOr(object, "maintenance_message", d.maintenance_message);
    // This flag and those below read as on when missing or unreadable, while maintenance_mode
    // falls back to off.
    s.enable_registration = parseBool(json::field(object, "enable_registration"), true);
    s.enable_reports = parseBool(json::field(object, "enable_reports"), true);
    s.enable_assets = parseBool(json::field(object, "enable_assets"), true);
    s.enable_hr = parseBool(json::field(object, "enable_hr"), true);
    s.enable_katiba_feedback = parseBool(json::field(object, "enable_katiba_feedback"), true);
    s.enable_app_updates = parseBool(json::field(object, "enable_app_updates"), true);
    s.enable_user_management = parseBool(json::field(object, "enable_user_management"), true);
    return s;
}

Json SystemSettings::toJson() const
{
    Json j = Json::object();
    j["app_title"] = json::str(app_title);
    j["dashboard_subtitle"] = json::str(dashboard_subtitle);
    // Flags go out as JSON booleans, which parseBool returns unchanged, so a record sent and read
    // back keeps them.
    j["maintenance_mode"] = maintenance_mode;
    j["maintenance_message"] = json::str(maintenance_message);
    j["enable_registration"] = enable_registration;
    j["enable_reports"] = enable_reports;
    j["enable_assets"] = enable_assets;
    j["enable_hr"] = enable_hr;
    j["enable_katiba_feedback"] = enable_katiba_feedback;
    j["enable_app_updates"] = enable_app_updates;
    j["enable_user_management"] = enable_user_management;
    return j;
}

bool parseBool(const Json& value, bool fallback)
{
    if (value.is_boolean())
        return value.get<bool>();
    // A number never reaches the fallback: 1 is true, while 0 and 2 are both false.
    if (value.is_number())
        return value.get<double>() == 1.0;
    // " Yes " is trimmed and lowered to "yes", which is true; "maybe" matches neither list and
    // gives the fallback.
    const QString t = json::text(value).trimmed().toLower();
    if (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("ndiyo"))
        return true;
    if (t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("no") || t == QLatin1String("hapana"))
        return false;
    return fallback;
}

QCoro::Task<SystemSettings> SystemSettingsService::fetch()
{
    const QUrl url(ServerConfig::primaryApiBase() + QStringLiteral("get_system_settings.php"));
    const HttpResponse reply = co_await HttpClient::send(HttpRequest::get(url, kSettingsTimeout));
    if (reply.status != 200)
        throw AppError(QStringLiteral("Server error ") + QString::number(reply.status));

    const Json decoded = json::parse(reply.body);
    if (!decoded.is_object())
        throw AppError(QStringLiteral("Response format si sahihi"));
    // An error envelope ({"success": false, ...}) carries no settings: reading it as a
    // record would switch every feature on, so it counts as a failed fetch.
    const Json& success = json::field(decoded, "success");
    if (success.is_boolean() && !success.get<bool>()) {
        const QString message = json::text(json::field(decoded, "message"));
        // Trimmed only to test for a blank message; the server's text is passed on as sent.
        throw AppError(message.trimmed().isEmpty() ? QStringLiteral("Response format si sahihi") : message);
    }
    const Json& data = json::field(decoded, "data");
    // Two shapes are accepted: a record wrapped in a "data" object, and a bare record at the top
    // level.
    const SystemSettings settings = SystemSettings::fromJson(data.is_object() ? data : decoded);
    // Reached only when the checks above have passed, so a failed fetch leaves the former record
    // and flag in place.
    cached() = settings;
    cachedFromServer() = true;
    co_return settings;
}

QCoro::Task<SystemSettings> SystemSettingsService::fetchSafe()
{
    try {
        // Any exception ends here, and the caller gets the last good record, or the defaults if
        // there was none; hasServerSettings tells which.
        co_return co_await fetch();
    } catch (...) {
    }
    // A copy: QCoro's co_return of a non-const lvalue moves from it, which would empty the cache.
    co_return SystemSettings(cached());
}

// Taken by value: the coroutine's own copy lasts through the wait for the reply and is what the
// cache receives afterwards.
QCoro::Task<void> SystemSettingsService::save(SystemSettings settings)
{
    const QUrl url(ServerConfig::primaryApiBase() + QStringLiteral("set_system_settings.php"));
    // A 2xx JSON object that says success saved them; any other JSON object is the
    // server's refusal; anything else is not its answer.
    const AddressWalk::Rule rule = [](const HttpResponse& reply) {
        const std::optional<Json> decoded = json::tryParse(reply.body);
        if (!decoded || !decoded->is_object())
            return AddressWalk::Verdict::MoveOn;
        const bool said = json::isTrue(json::field(*decoded, "success")) || json::field(*decoded, "status") == Json("success");
        // A 200 with {"success": true} is accepted; the same body with a 500 is a refusal.
        if (reply.status / 100 == 2 && said)
            return AddressWalk::Verdict::Accept;
        // A 404 is not taken as a refusal, even when its body is a JSON object.
        return reply.status == 404 ? AddressWalk::Verdict::MoveOn : AddressWalk::Verdict::Refusal;
    };
    const AddressWalk::Outcome outcome = co_await AddressWalk::sendOne(
        HttpRequest::postJson(url, json::dumpUtf8(settings.toJson()), kSettingsTimeout), QStringLiteral("System settings"), rule);
    if (outcome.result == AddressWalk::Result::Accepted) {
        // The cache takes the record that was sent, not one read back from the server.
        cached() = settings;
        cachedFromServer() = true;
        co_return;
    }
    if (outcome.result == AddressWalk::Result::Refused)
        throw AppError(outcome.refusalText.isEmpty() ? QStringLiteral("Imeshindikana kuhifadhi") : outcome.refusalText);
    // An unknown outcome (OutcomeUnknownError), or what kept it from the server.
    AddressWalk::replyOrThrow(outcome);
}

SystemSettings SystemSettingsService::cache()
{
    return cached();
}

bool SystemSettingsService::hasServerSettings()
{
    return cachedFromServer();
}

void SystemSettingsService::resetCacheForTesting()
{
    // Both are reset together, or the defaults would pass for a server's record.
    cached() = SystemSettings();
    cachedFromServer() = false;
}
