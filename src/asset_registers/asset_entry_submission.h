#pragma once
// The pure parts of an asset entry: the coordinate text, the size cap of picked files, the
// text fields of an AssetSubmission, and the reading of the server's reply per level.
#include "asset_entry_levels.h"
#include "platform/http_client.h"
#include "platform/json_values.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace asset_entry {

// "-6.800000, 39.283300": each number with exactly six decimals.
QString coordinateText(double latitude, double longitude);

// Picked photos, and documents below the national level, may be at most 10 MiB (10,485,760
// bytes, which passes).
inline constexpr qint64 kMaxFileBytes = 10LL * 1024 * 1024;
bool fitsSizeCap(qint64 length);

// The file name of a path, without any folder (after the last "/" or "\").
QString baseName(const QString& path);

// One text field of the submission, its value as UTF-8 (photos travel as several MiB of
// Base64: kept as bytes, never widened).
struct SubmissionField {
    QString key;
    QByteArray value;
};
using SubmissionFields = QList<SubmissionField>;

// The fields as the JSON object the queue keeps, in order.
Json fieldsJson(const SubmissionFields& fields);
// The multipart parts of a direct post: the fields, then the document when there is one.
QList<MultipartPart> multipartParts(const SubmissionFields& fields, const std::optional<QString>& documentName,
                                    const QByteArray& documentBytes);

// What a reply means.
enum class ReplyOutcome {
    Accepted, // `success` true
    Refused,  // the server said no (`success` false)
    Failed,   // anything else
    // Both are failed posts: the submission is queued, and `text` is shown only when even
    // the queueing fails.
};
struct ReplyVerdict {
    ReplyOutcome outcome = ReplyOutcome::Failed;
    QString text; // the failure text (Refused, Failed)
};
ReplyVerdict judgeReply(const LevelSpec& level, const HttpResponse& reply);

// The failure text after a timed-out wait for the reply's status.
QString timeoutText();
// A failure text as the red message shows it: at most 150 characters, then "...".
QString cutForMessage(const QString& text);

} // namespace asset_entry
