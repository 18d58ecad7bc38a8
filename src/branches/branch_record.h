#pragma once
// Readers of the branch records (`BranchRecord`) that the branch form writes and
// "pata_taarifa_za_tawi.php" lists, shared by the branch form, the branch report, the
// certificate viewer and the delegate form.
#include "platform/json_values.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>

namespace branch_record {

// A value of a row as its text form ("" when absent).
QString text(const Json& row, const char* key);

// The number of repentant members of a row: under `wanajumuia_waliotubu` (the key the form
// sends) when present, else under `WANAJUMUIYA_waliotubu`.
QString repentantCount(const Json& row);

// The rows of a "pata_taarifa_za_tawi.php" reply body: a top-level array, or the array under
// `data` of an object. Elements that are not objects are left out. Throws AppError with
// "Hakuna majibu kutoka kwenye server" for a blank body and "Muundo wa data si sahihi" for
// any other shape; PlatformError for a body that is not JSON.
QList<Json> listingRows(const QString& body);

// Whether a reply object means success: `success` the boolean true, or `status` the text
// "success".
bool isSuccess(const Json& reply);

// A file's name: what follows the last "/" or "\" of its path, on every platform.
QString baseName(const QString& path);

// The address the certificate viewer may load for a record's `cheti_path`: an http or https
// address with a host as it is; a path without a scheme as one address under the primary
// server's uploads folder ("uploads/", or the "kdt/new/uploads/" or "kdt/new/api/uploads/"
// folder the path already names), each segment encoded, ".." refused. Any other address
// (file:, javascript:, data:, a drive letter ...) is refused: the result is invalid and
// `reason` says why.
QUrl certificateAddress(const QString& chetiPath, QString* reason = nullptr);

// Bounds of the branch screens' requests (the Parts give none).
std::chrono::milliseconds requestTimeout();
void setRequestTimeoutForTesting(std::chrono::milliseconds timeout);
void resetRequestTimeout();

} // namespace branch_record
