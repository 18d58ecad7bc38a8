#pragma once
// The reply caps of the server scripts whose replies are pages of stored records. Every other
// reply is small by nature (a sign-in, the settings, a count, the answer to a saved change) and
// keeps the HTTP layer's small cap (reply_limits::kMaxReplyBytes); this table is the one place
// that names the large ones. A request may also carry a cap of its own
// (HttpRequest::maxReplyBytes), which wins.
#include "platform/reply_limits.h"

#include <QStringView>
#include <QUrl>
#include <QUrlQuery>
#include <array>
#include <optional>

namespace reply_caps {

using reply_limits::kMiB;

// A page of stored text records: up to 2000 member rows, 500 questionnaire answers with their
// free-text fields, an HR register with its documents and histories as JSON texts, a list of
// branches or delegates.
inline constexpr qint64 kRecordPageBytes = 128 * kMiB;
// One stored asset with its site photo in Base64 (a photo of up to 10 MiB is some 13.4 MiB of
// text).
inline constexpr qint64 kOneAssetBytes = 32 * kMiB;
// A page of stored assets, each with its site photo in Base64: the national and branch
// reports ask for 120 records, the per-level lists for up to 500, the database tools for 100
// rows of any table (the asset tables' photos included). This holds 120 records with photos
// of some 4.5 MiB each (6 MiB of Base64); a larger page is an error the screen shows, never a
// shorter list.
inline constexpr qint64 kAssetPageBytes = 768 * kMiB;

struct ScriptCap {
    const char* script;
    qint64 bytes;
};

// The scripts whose replies are pages of stored records, by script name.
inline constexpr std::array kScriptCaps{
    // Asset records with their photos.
    ScriptCap{"get_mali_kitaifa.php", kAssetPageBytes},
    ScriptCap{"get_mali_tawi.php", kAssetPageBytes},
    ScriptCap{"get_mali_kanda.php", kAssetPageBytes},
    ScriptCap{"get_mali_kanda_ndogo.php", kAssetPageBytes},
    ScriptCap{"get_mali_tawi_report.php", kAssetPageBytes},
    ScriptCap{"get_mali_kanda_report.php", kAssetPageBytes},
    ScriptCap{"get_mali_kanda_ndogo_report.php", kAssetPageBytes},
    ScriptCap{"get_mali_zote_report.php", kAssetPageBytes},
    ScriptCap{"get_mali_zote.php", kAssetPageBytes},
    ScriptCap{"get_mali_moja_report.php", kOneAssetBytes},
    // Rows of any table, asset tables included.
    ScriptCap{"db_get_table_rows.php", kAssetPageBytes},
    // Text records.
    ScriptCap{"fetch_members.php", kRecordPageBytes},
    ScriptCap{"get_katiba_feedback.php", kRecordPageBytes},
    ScriptCap{"pata_taarifa_za_tawi.php", kRecordPageBytes},
    ScriptCap{"pata_wajumbe_mkutano.php", kRecordPageBytes},
    ScriptCap{"get_hr_employees.php", kRecordPageBytes},
    ScriptCap{"get_hr_attendance.php", kRecordPageBytes},
    ScriptCap{"get_hr_leave_requests.php", kRecordPageBytes},
    ScriptCap{"get_hr_payroll.php", kRecordPageBytes},
    ScriptCap{"get_hr_performance.php", kRecordPageBytes},
    ScriptCap{"get_hr_recruitment.php", kRecordPageBytes},
    ScriptCap{"get_hr_trainings.php", kRecordPageBytes},
    ScriptCap{"get_hr_disciplinary.php", kRecordPageBytes},
    ScriptCap{"get_hr_ess_requests.php", kRecordPageBytes},
    ScriptCap{"get_hr_complaints.php", kRecordPageBytes},
};

// The cap of a reply from `url`: the table's for its script (the last segment of its path),
// unless the query asks only for a count or for statistics (count_only, stats_only), whose
// replies are small by nature; nullopt (the small cap) for every other address.
inline std::optional<qint64> forAddress(const QUrl& url)
{
    const QString path = url.path();
    const QStringView script = QStringView(path).mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("count_only")) || query.hasQueryItem(QStringLiteral("stats_only")))
        return std::nullopt;
    for (const ScriptCap& entry : kScriptCaps)
        if (script.compare(QLatin1String(entry.script), Qt::CaseInsensitive) == 0)
            return entry.bytes;
    return std::nullopt;
}

// Makes the table the HTTP layer's rule for requests that carry no cap of their own. The
// program does this before its first request.
inline void install()
{
    reply_limits::setRule(&forAddress);
}

} // namespace reply_caps
