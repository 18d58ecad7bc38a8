// Any reply body through the readers of the screens and services that read server replies.
// The first byte picks the reader (see kReaders), the rest is the body. Screens that add
// reply readers add them here.
#include "admin/app_update_admin_page.h"
#include "admin/database_backup_page.h"
#include "admin/database_rows_view.h"
#include "admin/server_sync_page.h"
#include "admin/user_management_page.h"
#include "asset_registers/asset_report_rows.h"
#include "branches/branch_record.h"
#include "branches/mkutano_makuhani_manabii_page.h"
#include "branches/offerings_page.h"
#include "branches/wajumbe_mkutano_mkuu_page.h"
#include "core/dashboard_page.h"
#include "core/login_page.h"
#include "core/system_settings_service.h"
#include "feedback/feedback_data.h"
#include "hr/hr_employee.h"
#include "hr/hr_registers.h"
#include "hr/hr_values.h"
#include "members/edit_member_page.h"
#include "members/reports_page.h"
#include "platform/app_error.h"
#include "platform/json_bounds.h"
#include "platform/json_values.h"
#include "ui/pick_list_dialog.h"

#include <QDate>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// AppError is the refusal a screen expects from its reader, so it ends the case quietly here. An
// exception of another kind leaves the function and stops the fuzzer as a finding; the same holds
// wherever a reader below catches AppError alone.
void signIn(const QString& body)
{
    try {
        // The reply is used after it is read, since a body can be accepted and still leave a user
        // value that fails when it is dumped or its id is taken as text.
        const LoginPage::SignInReply reply = LoginPage::_readSignInReply(body);
        (void)json::dumpUtf8(reply.user);
        (void)json::text(json::field(reply.user, "id"));
    } catch (const AppError&) {
    }
}

// The address is fixed, so the outcome depends on the body alone and a saved input replays the
// same way. No exception is expected from this lookup, hence no try.
void zoneLookup(const QString& body)
{
    (void)LoginPage::_zoneScopeFromUserList(body, QStringLiteral("asha@kelmo.example"));
}

// Settings may sit under "data" or at the top level, and both shapes are read.
void settings(const QString& body)
{
    const std::optional<Json> decoded = json::tryParse(body);
    if (!decoded)
        return;
    const Json& data = json::field(*decoded, "data");
    // The wrapper counts only when it is an object: {"data":{"x":1}} hands over the inner object,
    // while {"data":5} hands over the whole reply.
    const SystemSettings s = SystemSettings::fromJson(data.is_object() ? data : *decoded);
    (void)json::dumpUtf8(s.toJson());
    // Puts each top-level value through parseBool whatever its key or kind, so numbers, texts,
    // arrays and nested objects reach it too.
    if (decoded->is_object())
        for (const auto& item : decoded->items())
            (void)parseBool(item.value(), true);
}

// The status and the date are constants, leaving the body as the one thing that varies. The first
// two readers run outside the try because they must cope with an unreadable body without throwing.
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
    // The amount is also formatted directly, apart from the body reader above, so the formatter
    // gets whatever number the reply holds.
    if (const std::optional<Json> decoded = json::tryParse(body))
        (void)dashboard_rules::offeringsText(json::real(json::field(*decoded, "jumla_kiasi")));
}

void memberPage(const QString& body)
{
    try {
        // The loop stays inside the try, so a refusal from a row's helper ends the case just as
        // one from the row reader does.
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

// Takes parsed JSON, not text, so a body that is no JSON ends here without reaching the group
// reader.
void duplicateGroups(const QString& body)
{
    if (const std::optional<Json> decoded = json::tryParse(body))
        for (const Json& group : ReportsPage::_readDuplicateGroups(*decoded))
            (void)json::strictWholeNumber(json::field(group, "total"));
}

// Works in two stages: decoding the text may refuse the body or yield nothing, and only a decoded
// reply goes on to the failure details and the totals.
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
    // This catch is wider than the one around decoding: any std::exception from reading the totals
    // counts as a refusal.
    try {
        const ServerSyncPage::BatchTotals t = ServerSyncPage::_readBatchTotals(*reply);
        // Counts come straight from the reply and may lie near the qint64 limit, where a plain +
        // would be undefined behaviour. Adding t.synced to each, itself included, gives such sums
        // to the saturating add and then to the formatter.
        for (const qint64 n : {t.toSync, t.synced, t.failed, t.attempted})
            (void)ServerSyncPage::_formatCount(json::saturatingAdd(n, t.synced));
    } catch (const std::exception&) {
    }
}

void assetReport(const QString& body)
{
    const std::optional<Json> decoded = json::tryParse(body);
    if (!decoded)
        return;
    using namespace mali_reports;
    QList<AssetReportRow> rows;
    const Json records = _extractRows(*decoded);
    for (const Json& record : records) {
        appendFlattened(rows, _normalizeLevel(_pick(record, {"source_level", "level"}, QStringLiteral("TAWI"))), record);
        (void)xlsxRow(record);
        (void)attachmentUrl(_pick(record, {"attachment"}));
        (void)documentUrl(_pick(record, {"document_path", "document"}));
    }
    // Flat rows join those built from the records in one list, so a reply carrying both shapes is
    // indexed together. Elements that are not objects are skipped before _fromFlatMap.
    const Json& flat = json::field(*decoded, "flat_data");
    if (flat.is_array())
        for (const Json& element : flat)
            if (element.is_object())
                rows.append(_fromFlatMap(element));
    RowIndex index;
    // The index must be filled before it is filtered or asked for its levels; the loop below also
    // walks index.rows, not the local list.
    index.assign(rows);
    (void)index.filter(QStringLiteral("ZOTE"), QStringLiteral("a"));
    (void)index.levelChoices();
    for (const AssetReportRow& row : std::as_const(index.rows)) {
        (void)_buildAssetReportText(row);
        if (const auto gps = _parseGps(row.gps))
            (void)coordinateText(gps->first, gps->second);
    }
    (void)placeNameFromReply(*decoded);
}

void feedbackReport(const QString& body)
{
    const std::optional<Json> decoded = json::tryParse(body);
    if (!decoded)
        return;
    const Json& data = json::field(*decoded, "data");
    const Json& analytics = data.is_object() ? data : *decoded;
    const katiba_feedback::Summary s = katiba_feedback::summaryOf(analytics);
    // Both card sets run over each reply, whichever form it belongs to, and all chips share the
    // one total from the summary.
    for (const auto* cards : {&katiba_feedback::v2GroupCards(), &katiba_feedback::legacyGroupCards()})
        for (const katiba_feedback::GroupCard& card : *cards)
            for (const katiba_feedback::CountEntry& entry : katiba_feedback::countList(json::field(analytics, card.key)))
                (void)katiba_feedback::chipText(entry, s.total);
    (void)katiba_feedback::kandaOptions(analytics);
    // These ids are used twice: to set up the forms and to tell the kind of each row.
    const QSet<qint64> ids = katiba_feedback::extractV2Ids(analytics);
    QList<Json> rows;
    // Rows come from "rows" when that is an array, otherwise from the reply itself.
    for (const Json& row : json::list(json::field(*decoded, "rows").is_array() ? json::field(*decoded, "rows") : *decoded))
        rows.append(row);
    katiba_feedback::FeedbackForms forms;
    // The forms need the ids and the full row list before any row is asked for its answers,
    // comment or name.
    forms.reset(ids, rows);
    for (const Json& row : std::as_const(rows)) {
        (void)katiba_feedback::rowId(row);
        (void)katiba_feedback::detectV2(row, ids);
        (void)katiba_feedback::parseAnswers(row);
        (void)forms.parseV2Answers(row);
        (void)forms.matchesNameFilter(row, QStringLiteral("a"));
        (void)katiba_feedback::valuePreview(forms.extraCommentText(row));
        (void)katiba_feedback::safeName(forms.personName(row));
    }
}

void hrRows(const QString& body)
{
    const std::optional<Json> decoded = json::tryParse(body);
    if (!decoded)
        return;
    for (const Json& row : json::list(*decoded)) {
        (void)json::dumpUtf8(HrEmployee::fromJson(row).toJson());
        (void)hr_values::toId(json::field(row, "id"));
        (void)json::dumpUtf8(hr::netSalary(row));
        // Every field goes through each number conversion, so a text or a nested object turns up
        // where a number is expected.
        if (row.is_object())
            for (const auto& item : row.items()) {
                (void)hr_values::toInt(item.value());
                (void)hr_values::roundedText(hr_values::toDouble(item.value()));
                (void)json::dumpUtf8(hr_values::storedWhole(item.value()));
            }
    }
}

// The backup name is read from the raw body before parsing, so bodies that are not JSON exercise
// it too.
void adminReplies(const QString& body)
{
    (void)DatabaseBackupPage::_suggestedBackupName(body.toLatin1());
    const std::optional<Json> decoded = json::tryParse(body);
    if (!decoded)
        return;
    for (const Json& account : json::list(*decoded)) {
        // Only the cell texts need an object; the three readers below also get accounts that are
        // plain values or arrays.
        if (account.is_object())
            for (const auto& item : account.items())
                (void)DatabaseRowsModel::cellText(item.value());
        (void)UserManagementPage::_extractPermissions(json::field(account, "permissions"));
        (void)UserManagementPage::_displayScope(account);
        (void)AppUpdateAdminPage::_flagIsOn(json::field(account, "is_active"));
    }
    // Only the keys matter here; the counts themselves are not read.
    const Json& zones = json::field(*decoded, "zone_counts");
    if (zones.is_object()) {
        QStringList keys;
        for (const auto& item : zones.items())
            keys << QString::fromStdString(item.key());
        (void)UserManagementPage::_zoneScopeOptionsFrom(keys);
    }
}

void branchReplies(const QString& body)
{
    // Each reader throws AppError (or a kind of it) for a reply it cannot read, as its screen expects.
    try {
        (void)ui::matchingNames(delegates::branchNames(body), QStringLiteral("a"));
    } catch (const AppError&) {
    }
    // Each reader has its own try, so a refusal by one does not keep the body from the next.
    try {
        (void)ui::matchingNames(EditMemberPage::readBranchNames(body), QStringLiteral("a"));
    } catch (const AppError&) {
    }
    try {
        for (const Json& row : branch_record::listingRows(body)) {
            (void)branch_record::repentantCount(row);
            (void)branch_record::text(row, "jina_tawi");
            (void)branch_record::baseName(branch_record::text(row, "cheti_path"));
            (void)branch_record::certificateAddress(branch_record::text(row, "cheti_path"));
        }
    } catch (const AppError&) {
    }
    const std::optional<Json> decoded = json::tryParse(body);
    if (!decoded)
        return;
    (void)branch_record::isSuccess(*decoded);
    (void)offerings::isSaved(*decoded);
    try {
        (void)offerings::branchNames(*decoded);
    } catch (const AppError&) {
    }
    for (const Json& row : assembly::_extractRows(*decoded)) {
        (void)assembly::_fullName(row);
        (void)assembly::_zoneOf(row);
        (void)assembly::_detectGroup(json::text(json::field(row, "kelmo_role")));
    }
}

struct Reader {
    char tag;
    void (*read)(const QString& body);
};
// Tags must differ, and the order matters for bytes that are no tag: adding or moving an entry
// sends those saved inputs to other readers, while tagged ones keep theirs.
const Reader kReaders[] = {
    {'s', signIn},     {'z', zoneLookup},  {'S', settings},    {'c', counts},    {'o', offerings},
    {'m', memberPage}, {'r', memberStats}, {'d', duplicateGroups}, {'y', syncBatch}, {'a', assetReport},
    {'f', feedbackReport}, {'h', hrRows}, {'u', adminReplies}, {'b', branchReplies},
};
constexpr size_t kReaderCount = sizeof kReaders / sizeof kReaders[0];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without a first byte there is no reader to pick, and size - 1 would wrap round to a length
    // of -1, which fromUtf8 takes as "read up to a zero byte".
    if (size == 0)
        return 0;
    // A byte that is no tag still picks a reader, by remainder: with 14 readers, 'A' (65) gives 9,
    // assetReport. A matching tag then overrides it, so 'b' (98) goes to branchReplies and not to
    // entry 0.
    size_t index = data[0] % kReaderCount;
    for (size_t i = 0; i < kReaderCount; ++i)
        if (kReaders[i].tag == char(data[0]))
            index = i;
    // Bodies reach the readers decoded, as the HTTP client hands them over (UTF-8 for JSON).
    const QString body = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // A one-byte input is valid and gives the reader an empty body.
    kReaders[index].read(body);
    return 0;
}
