// Any reply body through the readers of the screens and services that read server replies.
// The first byte picks the reader (see kReaders), the rest is the body. Screens that add
// reply readers add them here.
#include "admin/server_sync_page.h"
#include "core/dashboard_page.h"
#include "core/login_page.h"
#include "core/system_settings_service.h"
#include "members/reports_page.h"
#include "platform/app_error.h"
#include "platform/json_bounds.h"
#include "platform/json_values.h"

#include <QDate>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void signIn(const QString& body)
{
    try {
        const LoginPage::SignInReply reply = LoginPage::_readSignInReply(body);
        (void)json::dumpUtf8(reply.user);
        (void)json::text(json::field(reply.user, "id"));
    } catch (const AppError&) {
    }
}

void zoneLookup(const QString& body)
{
    (void)LoginPage::_zoneScopeFromUserList(body, QStringLiteral("asha@kelmo.example"));
}

void settings(const QString& body)
{
    const std::optional<Json> decoded = json::tryParse(body);
    if (!decoded)
        return;
    const Json& data = json::field(*decoded, "data");
    const SystemSettings s = SystemSettings::fromJson(data.is_object() ? data : *decoded);
    (void)json::dumpUtf8(s.toJson());
    if (decoded->is_object())
        for (const auto& item : decoded->items())
            (void)parseBool(item.value(), true);
}

void counts(const QString& body)
{
    (void)dashboard_rules::countFromReply(200, body);
    (void)dashboard_rules::countCreatedOn(body, QDate(2024, 5, 1));
    try {
        (void)dashboard_rules::memberCountFromBody(body); // the card treats an error as no answer
    } catch (const AppError&) {
    }
}

void offerings(const QString& body)
{
    (void)dashboard_rules::offeringsTextFromBody(body);
    if (const std::optional<Json> decoded = json::tryParse(body))
        (void)dashboard_rules::offeringsText(json::real(json::field(*decoded, "jumla_kiasi")));
}

void memberPage(const QString& body)
{
    try {
        for (const auto& row : ReportsPage::_readMemberRows(body)) {
            (void)ReportsPage::_memberCode(*row);
            (void)ReportsPage::_memberProfileUrl(*row);
            (void)ReportsPage::_memberFingerUrl(*row);
        }
    } catch (const AppError&) {
    }
}

void memberStats(const QString& body)
{
    (void)ReportsPage::_readStats(body);
}

void duplicateGroups(const QString& body)
{
    if (const std::optional<Json> decoded = json::tryParse(body))
        for (const Json& group : ReportsPage::_readDuplicateGroups(*decoded))
            (void)json::strictWholeNumber(json::field(group, "total"));
}

void syncBatch(const QString& body)
{
    QString note;
    std::optional<Json> reply;
    try {
        reply = ServerSyncPage::_decodeBatchText(body, &note);
    } catch (const AppError&) {
        return;
    }
    if (!reply)
        return;
    (void)ServerSyncPage::_buildSyncFailureDetails(*reply);
    try {
        const ServerSyncPage::BatchTotals t = ServerSyncPage::_readBatchTotals(*reply);
        for (const qint64 n : {t.toSync, t.synced, t.failed, t.attempted})
            (void)ServerSyncPage::_formatCount(json::saturatingAdd(n, t.synced));
    } catch (const std::exception&) {
    }
}

struct Reader {
    char tag;
    void (*read)(const QString& body);
};
const Reader kReaders[] = {
    {'s', signIn},     {'z', zoneLookup},  {'S', settings},    {'c', counts},    {'o', offerings},
    {'m', memberPage}, {'r', memberStats}, {'d', duplicateGroups}, {'y', syncBatch},
};
constexpr size_t kReaderCount = sizeof kReaders / sizeof kReaders[0];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    size_t index = data[0] % kReaderCount;
    for (size_t i = 0; i < kReaderCount; ++i)
        if (kReaders[i].tag == char(data[0]))
            index = i;
    // Bodies reach the readers decoded, as the HTTP client hands them over (UTF-8 for JSON).
    const QString body = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    kReaders[index].read(body);
    return 0;
}
