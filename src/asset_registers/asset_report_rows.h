#pragma once
// Reading the stored asset records back for the asset reports: the lenient pick of a value,
// the level names, the item lists of a record, the flattening of a record (or of the server's
// own flat rows) into one row per asset, the search over those rows, the single-asset report
// text, coordinates and the map query, the safe forms of the attachment and document links,
// the place name of a reverse-geocoding reply and the table of the XLSX export.
#include "platform/http_client.h"
#include "platform/json_values.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace mali_reports {

// One asset as the all-levels report lists it. Every text is trimmed, never the word "null",
// and empty when nothing usable was found.
struct AssetReportRow {
    QString level;
    QString assetType;
    qint64 sourceRowId = 0;
    qint64 assetIndex = 0;
    QString ownerName;
    QString mkoa;
    QString wilaya;
    QString kata;
    QString jinaMali;
    QString gps;
    QString mahali;
    QString ukubwa;
    QString haliUsajili;
    QString nambaUsajili;
    QString aina;
    QString muundo;
    QString thamaniGharama;
    QString ulinzi;
    QString createdAt;

    bool operator==(const AssetReportRow&) const = default;
};

inline const QString kMainAsset = QStringLiteral("MALI KUU");
inline const QString kFixedAsset = QStringLiteral("MALI ZISIZOHAMISHIKA");
inline const QString kMovableAsset = QStringLiteral("MALI HAMISHIKA");
inline const QString kLivestock = QStringLiteral("MIFUGO");

using Keys = std::initializer_list<const char*>;

// The first usable value of `keys` in `source`: its text form trimmed, neither empty nor
// "null" in any letter case; else `fallback`.
QString _pick(const Json& source, Keys keys, const QString& fallback = {});
// A level name ("KANDA NDOGO", "KANDA", "TAWI", "KITAIFA") from any text; a text naming none
// of them is itself upper-cased, an empty one "TAWI".
QString _normalizeLevel(const QString& text);
// The object items of a record's list, from the first of `keys` that gives a list: an array,
// or a text holding a JSON array. Elements that are not objects are skipped.
Json _extractList(const Json& record, Keys keys);
// The records of a reply: a top-level array, or an object's `data` array (objects only).
Json _extractRows(const Json& body);
// The same, moved out of the reply (records with photos are not copied).
Json _extractRows(Json&& body);
QString _ownerName(const Json& record);
// The row with its texts cleaned (trimmed; "null" and blanks read as empty).
AssetReportRow _buildRow(AssetReportRow fields);
// The rows of one stored record: its main asset (when it names one) and every item of its
// fixed-asset, movable-asset and livestock lists, all with the given level.
QList<AssetReportRow> _flattenRecord(const QString& level, const Json& record);
void appendFlattened(QList<AssetReportRow>& into, const QString& level, const Json& record);
// One row from the server's own flattening of an asset.
AssetReportRow _fromFlatMap(const Json& flat, const QString& fallbackLevel = {});

// The request code of an asset type: "MALI_ZISIZOHAMISHIKA", "MALI_HAMISHIKA", "MIFUGO", or
// "MALI_KUU" for anything else.
QString _apiAssetType(const QString& assetType);
// "label: value", or an empty text when the value is blank.
QString _reportLine(const QString& label, const QString& value);
// The single-asset report composed here (lines joined by a line feed).
QString _buildAssetReportText(const AssetReportRow& row);

// What the all-levels search looks through: the row's texts lower-cased, joined by blanks.
QString searchText(const AssetReportRow& row);
// The rows shown for a level choice ("ZOTE" for every level) and a search text.
struct RowIndex {
    QList<AssetReportRow> rows;
    QStringList haystacks;   // searchText of each row
    QStringList levels;      // _normalizeLevel of each row's level
    void assign(QList<AssetReportRow> newRows);
    QList<int> filter(const QString& selectedLevel, const QString& searchText) const;
    // "ZOTE" and the distinct levels of the rows, sorted.
    QStringList levelChoices() const;
};

// Two numbers from "latitude, longitude" (further parts ignored), or nothing.
std::optional<std::pair<double, double>> _parseGps(const QString& text);
inline bool _isLikelyCoordinateText(const QString& text) { return _parseGps(text).has_value(); }
// "lat,lon" with each number in its shortest decimal form (a whole number as "6.0").
QString coordinateText(double latitude, double longitude);
// The map search address for a query that is already encoded.
QUrl mapSearchUrl(const QString& encodedQuery);

// The attachment of a national record, as one file name under the primary's
// "kdt/new/uploads/" folder. A name holding "/", "\", "..", or a scheme is refused.
std::optional<QUrl> attachmentUrl(const QString& attachment);
// The document of a branch record, as a relative path under the primary's root. A path with
// a scheme, "//", "..", or "\" is refused.
std::optional<QUrl> documentUrl(const QString& documentPath);

// The place name of a reverse-geocoding reply ("Mtaa: ...", "Eneo: ...", city, county,
// state, country), else its display_name; empty when it names nothing.
QString placeNameFromReply(const Json& reply);

// The GET of an asset list script. Its body is kept in bytes only: a page of records with
// their photos is hundreds of MiB, and is parsed straight from them (parseListReply).
HttpRequest listRequest(const QUrl& url, std::chrono::milliseconds timeout);
// Whether the reply's body is empty after trimming.
bool isBlankReply(const HttpResponse& reply);
// The reply's body, decoded by its declared charset, parsed as JSON; the reply's bytes are
// released once parsed, so the body is held at most twice (bytes and values) and only while
// it is parsed. Throws UnreadableReplyError("FormatException: ...") when it is not JSON.
Json parseListReply(HttpResponse& reply);

// The national report's export: the header row and one row of texts per record.
QStringList xlsxHeaders();
QStringList xlsxRow(const Json& record);

} // namespace mali_reports
