/*
 * Turns the server's asset records into flat report rows and prepares them for searching, sharing
 * and export. A list reply is checked by isBlankReply(), read by parseListReply(), reduced to its
 * objects by _extractRows(), and each record is spread by appendFlattened() into one row per
 * asset. RowIndex then keeps the rows beside their search texts and normalised levels. Nearly all
 * values pass through _pick(), which treats blank text and the word "null" as absent. The rest
 * builds addresses, place names and spreadsheet cells.
 */
#include "asset_report_rows.h"

#include "core/server_config.h"
#include "platform/json_bounds.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace mali_reports {

namespace {

const QString kNullWord = QStringLiteral("null");

// The value's text trimmed, or empty when it is blank or the word "null".
QString usable(const Json& value)
{
    if (value.is_null())
        return {};
    QString s = json::text(value).trimmed();
    // Catches "null", "NULL" and the like when that is the whole text; a longer text that contains
    // the word is kept.
    if (s.size() == 4 && s.compare(kNullWord, Qt::CaseInsensitive) == 0)
        return {};
    return s;
}

QString clean(const QString& s)
{
    QString t = s.trimmed();
    if (t.size() == 4 && t.compare(kNullWord, Qt::CaseInsensitive) == 0)
        return {};
    return t;
}

const Json& member(const Json& object, const char* key)
{
    // Returned by reference for a missing key or a non-object, so it has to outlive the call.
    // Callers can then treat "missing" and "null" alike.
    static const Json none;
    if (!object.is_object())
        return none;
    auto it = object.find(key);
    return it == object.end() ? none : *it;
}

// A whole number read from the value's text form (0 when it is not one).
qint64 wholeFromText(const Json& value)
{
    bool ok = false;
    // The whole text has to be a number: " 12 " gives 12, while "12.5" and an empty text give 0.
    const qint64 n = json::text(value).trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

// Only the first usable key is read. If its text is no whole number the result is 0, even when a
// later key holds one.
qint64 pickWhole(const Json& source, Keys keys)
{
    bool ok = false;
    const qint64 n = _pick(source, keys).toLongLong(&ok);
    return ok ? n : 0;
}

void appendObjects(Json& into, const Json& array)
{
    for (const Json& element : array)
        if (element.is_object())
            into.push_back(element);
}

// Leaves moved-from elements behind in the source array, so the caller must not read that array
// again.
void moveObjects(Json& into, Json& array)
{
    for (Json& element : array)
        if (element.is_object())
            into.push_back(std::move(element));
}

bool isSchemeStart(const QString& s)
{
    // "name:" where name is a URL scheme (a letter, then letters, digits, "+", "-", ".").
    const qsizetype colon = s.indexOf(QLatin1Char(':'));
    // Neither a missing colon nor one in first place makes a scheme. "mailto:x" does, and so does
    // "C:\a"; "12:30.pdf" does not, because it starts with a digit.
    if (colon <= 0)
        return false;
    if (!s.at(0).isLetter())
        return false;
    for (qsizetype i = 1; i < colon; ++i) {
        const QChar c = s.at(i);
        if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')))
            return false;
    }
    return true;
}

// Encodes "/" as well, so a path has to be split first and each part passed alone: "a b.pdf"
// becomes "a%20b.pdf".
QString encodeSegment(const QString& segment)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

} // namespace

// The keys are tried in order of preference, and an unusable value does not end the search: with
// jina_mali "null" and jina_la_mali "Ofisi" the result is "Ofisi". The result is trimmed, but the
// fall-back is returned as given.
QString _pick(const Json& source, Keys keys, const QString& fallback)
{
    if (!source.is_object())
        return fallback;
    for (const char* key : keys) {
        auto it = source.find(key);
        if (it == source.end())
            continue;
        QString s = usable(*it);
        if (!s.isEmpty())
            return s;
    }
    return fallback;
}

QString _normalizeLevel(const QString& text)
{
    const QString t = text.trimmed().toUpper();
    // Has to be tested before plain "KANDA", which is contained in it; otherwise every sub-zone
    // would be taken for a zone.
    if (t.contains(QLatin1String("KANDA NDOGO")))
        return QStringLiteral("KANDA NDOGO");
    if (t.contains(QLatin1String("KANDA")))
        return QStringLiteral("KANDA");
    if (t.contains(QLatin1String("TAWI")))
        return QStringLiteral("TAWI");
    if (t.contains(QLatin1String("KITAIFA")) || t.contains(QLatin1String("NATIONAL")))
        return QStringLiteral("KITAIFA");
    // An empty level counts as the branch level. An unknown one is kept in capitals and so becomes
    // a level of its own in the filter.
    return t.isEmpty() ? QStringLiteral("TAWI") : t;
}

// The list may be stored as an array or as a string holding JSON. The result is always an array
// and holds only objects.
Json _extractList(const Json& record, Keys keys)
{
    Json out = Json::array();
    if (!record.is_object())
        return out;
    for (const char* key : keys) {
        auto it = record.find(key);
        if (it == record.end())
            continue;
        // The first array found ends the search, even when it is empty, so a later key does not
        // add to it.
        if (it->is_array()) {
            appendObjects(out, *it);
            return out;
        }
        // A blank or unreadable string lets the next key have its turn: with mifugo "" and a JSON
        // list in mifugo_json, the second is used.
        if (it->is_string()) {
            const QString text = QString::fromStdString(it->get<std::string>()).trimmed();
            if (text.isEmpty())
                continue;
            const std::optional<Json> parsed = json::tryParse(text);
            if (parsed && parsed->is_array()) {
                appendObjects(out, *parsed);
                return out;
            }
        }
    }
    return out;
}

// Accepts a bare array or an object with the array under "data". Any other shape gives an empty
// list rather than an error.
Json _extractRows(const Json& body)
{
    Json out = Json::array();
    if (body.is_array())
        appendObjects(out, body);
    else if (body.is_object()) {
        const Json& data = member(body, "data");
        if (data.is_array())
            appendObjects(out, data);
    }
    return out;
}

// Chosen for a body that is given up with std::move: the records are moved out instead of copied,
// which matters for long lists. The body must not be read afterwards.
Json _extractRows(Json&& body)
{
    Json out = Json::array();
    if (body.is_array()) {
        moveObjects(out, body);
    } else if (body.is_object()) {
        auto it = body.find("data");
        if (it != body.end() && it->is_array())
            moveObjects(out, *it);
    }
    return out;
}

HttpRequest listRequest(const QUrl& url, std::chrono::milliseconds timeout)
{
    HttpRequest request = HttpRequest::get(url, timeout);
    // The functions below work on rawBody and utf8Body(), so the reply does not need a decoded
    // text as well.
    request.decodeText = false;
    return request;
}

bool isBlankReply(const HttpResponse& reply)
{
    // Stops at the first byte that is not an ASCII blank, so a long list is settled after a few
    // bytes. An empty body runs through the loop and counts as blank.
    for (const char c : reply.rawBody)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') {
            // Other blanks than ASCII ones are looked for in the decoded text of a short body.
            if (reply.rawBody.size() > 64)
                return false;
            return HttpClient::decodeBody(reply.rawBody, reply.header("Content-Type")).trimmed().isEmpty();
        }
    return true;
}

Json parseListReply(HttpResponse& reply)
{
    Json body = json::parseUtf8(reply.utf8Body());
    // Drops the raw bytes so that they are not held beside the parsed tree. The reply looks blank
    // from here on, so isBlankReply() has to be asked first.
    reply.rawBody = QByteArray();
    return body;
}

QString _ownerName(const Json& record)
{
    // From the narrowest unit to the widest: a national record with both kanda and nchi is named
    // by its zone.
    return _pick(record, {"jina_tawi", "jina_kanda_ndogo", "jina_kanda", "kanda", "nchi"});
}

AssetReportRow _buildRow(AssetReportRow f)
{
    // The row was passed by value, so these pointers change the copy and not the caller's row. The
    // id and the index are left as they are.
    for (QString* s : {&f.level, &f.assetType, &f.ownerName, &f.mkoa, &f.wilaya, &f.kata, &f.jinaMali, &f.gps, &f.mahali,
                       &f.ukubwa, &f.haliUsajili, &f.nambaUsajili, &f.aina, &f.muundo, &f.thamaniGharama, &f.ulinzi,
                       &f.createdAt})
        *s = clean(*s);
    return f;
}

// Appends the record's own asset first, then its fixed, movable and livestock items. A named
// record with two fixed items and one livestock item gives four rows, all with the same
// sourceRowId, the items numbered 0, 1 and 0.
void appendFlattened(QList<AssetReportRow>& into, const QString& level, const Json& r)
{
    const qint64 id = wholeFromText(member(r, "id"));
    // Read once here because the item rows below repeat these values or fall back on them.
    const QString owner = _ownerName(r);
    const QString mkoa = _pick(r, {"mkoa"});
    const QString wilaya = _pick(r, {"wilaya"});
    const QString kata = _pick(r, {"kata"});
    const QString gps = _pick(r, {"gps_location"});
    const QString mahali = _pick(r, {"mahali_mali_ilipo"});
    const QString hali = _pick(r, {"hali_usajili"});
    const QString ulinzi = _pick(r, {"ulinzi"});
    const QString created = _pick(r, {"created_at"});

    AssetReportRow main;
    main.level = level;
    main.assetType = kMainAsset;
    main.sourceRowId = id;
    main.ownerName = owner;
    main.mkoa = mkoa;
    main.wilaya = wilaya;
    main.kata = kata;
    main.jinaMali = _pick(r, {"jina_mali", "jina_la_mali"});
    main.gps = gps;
    main.mahali = mahali;
    main.ukubwa = _pick(r, {"ukubwa"});
    main.haliUsajili = hali;
    main.nambaUsajili = _pick(r, {"namba_usajili_mali_tawi", "namba_usajili"});
    main.aina = _pick(r, {"aina"});
    main.muundo = _pick(r, {"muundo"});
    main.thamaniGharama = _pick(r, {"thamani_gharama"});
    main.ulinzi = ulinzi;
    main.createdAt = created;
    // A record without name, position and place has no asset of its own, so it gives no main row;
    // its item lists are still read.
    if (!main.jinaMali.isEmpty() || !main.gps.isEmpty() || !main.mahali.isEmpty())
        into.append(std::move(main));

    const Json fixed = _extractList(r, {"mali_zisizohamishika", "mali_zisizohamishika_json"});
    // Counts the objects that _extractList() kept, and starts again for each list. The asset type
    // is therefore needed beside the index to tell two items of one record apart.
    qint64 index = 0;
    for (const Json& i : fixed) {
        AssetReportRow row;
        row.level = level;
        row.assetType = kFixedAsset;
        row.sourceRowId = id;
        row.assetIndex = index++;
        row.ownerName = owner;
        // An item without its own region, district or ward takes the record's.
        row.mkoa = _pick(i, {"mkoa"}, mkoa);
        row.wilaya = _pick(i, {"wilaya"}, wilaya);
        row.kata = _pick(i, {"kata"}, kata);
        row.jinaMali = _pick(i, {"jina_mali", "jina_la_mali"});
        // Position, place and size have no fall-back: they belong to the single asset, and the
        // record's values would point to another one.
        row.gps = _pick(i, {"gps_location"});
        row.mahali = _pick(i, {"mahali_mali_ilipo"});
        row.ukubwa = _pick(i, {"ukubwa"});
        row.haliUsajili = _pick(i, {"hali_usajili"}, hali);
        // The plain number comes first here, while the main row above prefers the branch key.
        row.nambaUsajili = _pick(i, {"namba_usajili", "namba_usajili_mali_tawi"});
        row.aina = _pick(i, {"aina"});
        row.muundo = _pick(i, {"muundo"});
        row.thamaniGharama = _pick(i, {"thamani_gharama", "gharama", "thamani"});
        row.ulinzi = _pick(i, {"ulinzi"}, ulinzi);
        row.createdAt = created;
        into.append(std::move(row));
    }

    const Json movable = _extractList(r, {"mali_hamishika", "mali_hamishika_json"});
    index = 0;
    for (const Json& i : movable) {
        AssetReportRow row;
        row.level = level;
        row.assetType = kMovableAsset;
        row.sourceRowId = id;
        row.assetIndex = index++;
        row.ownerName = owner;
        row.mkoa = mkoa;
        row.wilaya = wilaya;
        row.kata = kata;
        row.jinaMali = _pick(i, {"jina_mali_hamishika", "jina_la_mali_hamishika", "jina_mali"});
        // Movable items are given the record's position and place; no such keys are looked up in
        // the item.
        row.gps = gps;
        row.mahali = mahali;
        row.haliUsajili = hali;
        row.nambaUsajili = _pick(i, {"namba_usajili"});
        row.aina = _pick(i, {"aina"});
        row.muundo = _pick(i, {"muundo"});
        row.thamaniGharama = _pick(i, {"thamani_gharama", "gharama", "thamani"});
        row.ulinzi = _pick(i, {"ulinzi"}, ulinzi);
        row.createdAt = created;
        into.append(std::move(row));
    }

    const Json livestock = _extractList(r, {"mifugo", "mifugo_json"});
    index = 0;
    for (const Json& i : livestock) {
        AssetReportRow row;
        row.level = level;
        row.assetType = kLivestock;
        row.sourceRowId = id;
        row.assetIndex = index++;
        row.ownerName = owner;
        row.mkoa = mkoa;
        row.wilaya = wilaya;
        row.kata = kata;
        const QString kind = _pick(i, {"aina_mfugo"});
        const QString count = _pick(i, {"idadi_mfugo"});
        QString name = kind;
        // Kind "Mbuzi" with count "12" reads "Mbuzi (12)". Without a kind only " (12)" is left,
        // and the trim below removes its leading space.
        if (!count.isEmpty())
            name += QStringLiteral(" (") + count + QLatin1Char(')');
        row.jinaMali = name.trimmed();
        row.gps = gps;
        row.mahali = _pick(i, {"mahali_mfugo"}, mahali);
        // Holds the kind without the count that jinaMali carries.
        row.aina = kind;
        row.ulinzi = ulinzi;
        row.createdAt = created;
        into.append(std::move(row));
    }
}

QList<AssetReportRow> _flattenRecord(const QString& level, const Json& record)
{
    QList<AssetReportRow> out;
    appendFlattened(out, level, record);
    return out;
}

// Reads a record that is already one row, so nothing is spread out. Several values are looked up
// under both snake_case and camelCase keys.
AssetReportRow _fromFlatMap(const Json& f, const QString& fallbackLevel)
{
    AssetReportRow row;
    // The fall-back goes through the same normalising, so the row's level is comparable with those
    // the filter uses.
    row.level = _normalizeLevel(_pick(f, {"source", "source_level", "level"}, fallbackLevel));
    row.assetType = _pick(f, {"asset_type", "assetType"});
    row.sourceRowId = pickWhole(f, {"source_row_id", "sourceRowId"});
    row.assetIndex = pickWhole(f, {"asset_index", "assetIndex"});
    row.ownerName = _pick(f, {"owner", "ownerName", "jina_tawi", "jina_kanda", "jina_kanda_ndogo"});
    row.mkoa = _pick(f, {"mkoa"});
    row.wilaya = _pick(f, {"wilaya"});
    row.kata = _pick(f, {"kata"});
    // A livestock record has no asset name, so its kind stands in, and the same value fills aina
    // below.
    row.jinaMali = _pick(f, {"jina_mali", "jinaMali", "aina_mfugo"});
    row.gps = _pick(f, {"gps_location", "gps"});
    row.mahali = _pick(f, {"mahali_mali_ilipo", "mahali_mfugo", "mahali"});
    row.ukubwa = _pick(f, {"ukubwa"});
    row.haliUsajili = _pick(f, {"hali_usajili", "haliUsajili"});
    row.nambaUsajili = _pick(f, {"namba_usajili", "nambaUsajili"});
    row.aina = _pick(f, {"aina", "aina_mfugo"});
    row.muundo = _pick(f, {"muundo"});
    row.thamaniGharama = _pick(f, {"thamani_gharama", "thamaniGharama", "gharama"});
    row.ulinzi = _pick(f, {"ulinzi"});
    row.createdAt = _pick(f, {"created_at", "createdAt"});
    return row;
}

QString _apiAssetType(const QString& assetType)
{
    QString t = assetType.trimmed().toUpper();
    // Lets the display form match: "Mali Hamishika" becomes "MALI_HAMISHIKA". Anything outside the
    // three names, an empty text included, falls to MALI_KUU.
    t.replace(QLatin1Char(' '), QLatin1Char('_'));
    if (t == QLatin1String("MALI_ZISIZOHAMISHIKA") || t == QLatin1String("MALI_HAMISHIKA") || t == QLatin1String("MIFUGO"))
        return t;
    return QStringLiteral("MALI_KUU");
}

QString _reportLine(const QString& label, const QString& value)
{
    const QString v = value.trimmed();
    // An empty result tells the report to leave the whole line out, label included.
    if (v.isEmpty())
        return {};
    return label + QStringLiteral(": ") + v;
}

QString _buildAssetReportText(const AssetReportRow& row)
{
    QStringList lines{QStringLiteral("RIPOTI YA MALI MOJA"), QStringLiteral("-------------------")};
    // The order here is the order of the printed lines. The pointers refer to the caller's row,
    // which outlives this table.
    const std::pair<const char*, const QString*> fields[] = {
        {"Kiwango", &row.level},
        {"Aina ya Mali", &row.assetType},
        {"Jina la Mali", &row.jinaMali},
        {"Sehemu", &row.ownerName},
        {"Mkoa", &row.mkoa},
        {"Wilaya", &row.wilaya},
        {"Kata", &row.kata},
        {"GPS", &row.gps},
        {"Mahali", &row.mahali},
        {"Ukubwa", &row.ukubwa},
        {"Hali ya Usajili", &row.haliUsajili},
        {"Namba ya Usajili", &row.nambaUsajili},
        {"Aina", &row.aina},
        {"Muundo", &row.muundo},
        {"Thamani/Gharama", &row.thamaniGharama},
        {"Ulinzi", &row.ulinzi},
        {"Tarehe ya Kuingizwa", &row.createdAt},
    };
    for (const auto& [label, value] : fields) {
        const QString line = _reportLine(QString::fromUtf8(label), *value);
        if (!line.isEmpty())
            lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

QString searchText(const AssetReportRow& r)
{
    QString s;
    // The 9 is for the spaces between the ten texts. A field added below should be counted here
    // too, though a short reserve only costs a reallocation.
    s.reserve(r.ownerName.size() + r.jinaMali.size() + r.level.size() + r.assetType.size() + r.mkoa.size()
              + r.wilaya.size() + r.kata.size() + r.mahali.size() + r.gps.size() + r.thamaniGharama.size() + 9);
    const QString* parts[] = {&r.ownerName, &r.jinaMali, &r.level, &r.assetType, &r.mkoa,
                              &r.wilaya, &r.kata, &r.mahali, &r.gps, &r.thamaniGharama};
    bool first = true;
    for (const QString* p : parts) {
        if (!first)
            s += QLatin1Char(' ');
        first = false;
        s += *p;
    }
    // Matches the lower-casing of the search word in RowIndex::filter(). Because the texts are
    // joined by single spaces, a search can also match across two neighbouring fields.
    return s.toLower();
}

// Replaces all three lists together, since position i in haystacks and levels describes row i.
// Changing rows alone would break the filter.
void RowIndex::assign(QList<AssetReportRow> newRows)
{
    rows = std::move(newRows);
    haystacks.clear();
    levels.clear();
    haystacks.reserve(rows.size());
    levels.reserve(rows.size());
    for (const AssetReportRow& r : rows) {
        haystacks << searchText(r);
        levels << _normalizeLevel(r.level);
    }
}

// Returns positions in rows, in their order, so the result is stale after the next assign().
QList<int> RowIndex::filter(const QString& selectedLevel, const QString& search) const
{
    const QString q = search.trimmed().toLower();
    const bool allLevels = selectedLevel == QLatin1String("ZOTE");
    QList<int> out;
    out.reserve(rows.size());
    for (int i = 0; i < int(rows.size()); ++i) {
        // Compared exactly with the normalised level, so the choice should come from
        // levelChoices(). "ZOTE" lets every level through, as a blank search does for the texts.
        if (!allLevels && levels[i] != selectedLevel)
            continue;
        if (!q.isEmpty() && !haystacks[i].contains(q))
            continue;
        out << i;
    }
    return out;
}

QStringList RowIndex::levelChoices() const
{
    // The set removes duplicates, so only levels that occur in the rows are offered.
    QSet<QString> distinct(levels.begin(), levels.end());
    QStringList sorted(distinct.begin(), distinct.end());
    // By character code.
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    // Added after the sort so that it stays first whatever the other names are.
    sorted.prepend(QStringLiteral("ZOTE"));
    return sorted;
}

std::optional<std::pair<double, double>> _parseGps(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    // Two parts are enough and further ones are ignored: "-6.8, 39.28, 12" gives -6.8 and 39.28.
    if (parts.size() < 2)
        return std::nullopt;
    bool okLat = false;
    bool okLon = false;
    const double lat = parts[0].trimmed().toDouble(&okLat);
    const double lon = parts[1].trimmed().toDouble(&okLon);
    if (!okLat || !okLon || !std::isfinite(lat) || !std::isfinite(lon))
        return std::nullopt;
    return std::pair{lat, lon};
}

QString coordinateText(double latitude, double longitude)
{
    return json::numberText(latitude) + QLatin1Char(',') + json::numberText(longitude);
}

// The query has to be percent-encoded by the caller. In strict mode a character that is not
// allowed in a URL makes the result invalid instead of being corrected.
QUrl mapSearchUrl(const QString& encodedQuery)
{
    return QUrl(ServerConfig::mapSearchAddress() + QStringLiteral("?api=1&query=") + encodedQuery, QUrl::StrictMode);
}

std::optional<QUrl> attachmentUrl(const QString& attachment)
{
    const QString name = attachment.trimmed();
    // Only a bare file name is accepted: a folder, a scheme or ".." anywhere in it gives no
    // address, so "a..b.pdf" is turned down too.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1String("..")) || isSchemeStart(name))
        return std::nullopt;
    const QUrl url(ServerConfig::primaryServerRoot() + QStringLiteral("kdt/new/uploads/") + encodeSegment(name),
                   QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> documentUrl(const QString& documentPath)
{
    QString path = documentPath.trimmed();
    // Tested before the leading slash is removed, so "//x/y" is refused and not shortened to a
    // path under the server root.
    if (path.isEmpty() || path.contains(QLatin1String("//")) || path.contains(QLatin1String(".."))
        || path.contains(QLatin1Char('\\')) || isSchemeStart(path))
        return std::nullopt;
    // The path is joined straight to the server root, so "/uploads/a b.pdf" goes on as "uploads/a
    // b.pdf". A lone "/" becomes empty and gives no address.
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (path.isEmpty())
        return std::nullopt;
    QStringList segments;
    // Encoded piece by piece so that the slashes between the folders survive; the example ends as
    // "uploads/a%20b.pdf".
    for (const QString& segment : path.split(QLatin1Char('/')))
        segments << encodeSegment(segment);
    const QUrl url(ServerConfig::primaryServerRoot() + segments.join(QLatin1Char('/')), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString placeNameFromReply(const Json& reply)
{
    const Json& address = member(reply, "address");
    auto first = [&](Keys keys) -> QString {
        if (!address.is_object())
            return {};
        for (const char* key : keys) {
            auto it = address.find(key);
            // The first key that is present and not null decides, even if its text is blank; the
            // keys after it are then not tried.
            if (it != address.end() && !it->is_null())
                return json::text(*it).trimmed();
        }
        return {};
    };
    const QString street = first({"road", "residential"});
    const QString area = first({"suburb", "neighbourhood", "quarter"});
    const QString city = first({"city", "town", "village"});
    const QString county = first({"county", "state_district"});
    const QString state = first({"state"});
    const QString country = first({"country"});
    QStringList parts;
    if (!street.isEmpty())
        parts << QStringLiteral("Mtaa: ") + street;
    if (!area.isEmpty())
        parts << QStringLiteral("Eneo: ") + area;
    // Added without a label, from the smallest area to the largest: road "Uhuru", suburb "Ilala"
    // and city "Dodoma" give "Mtaa: Uhuru, Eneo: Ilala, Dodoma".
    for (const QString* p : {&city, &county, &state, &country})
        if (!p->isEmpty())
            parts << *p;
    QString name = parts.join(QStringLiteral(", "));
    // Reached when the address has none of the parts above, or when the reply is no object at all.
    if (name.isEmpty())
        name = json::text(member(reply, "display_name")).trimmed();
    return name;
}

QStringList xlsxHeaders()
{
    // These twelve titles pair by position with the keys in xlsxRow(), so a column has to be added
    // or moved in both.
    return {QStringLiteral("NCHI"), QStringLiteral("KANDA"), QStringLiteral("MKOA"), QStringLiteral("WILAYA"),
            QStringLiteral("KATA"), QStringLiteral("JINA LA MALI"), QStringLiteral("GPS LOCATION"),
            QStringLiteral("MAHALI MALI ILIPO"), QStringLiteral("USAJILI"), QStringLiteral("UKUBWA"),
            QStringLiteral("AINA"), QStringLiteral("TAREHE")};
}

QStringList xlsxRow(const Json& record)
{
    QStringList out;
    out.reserve(12);
    // A missing key still adds a cell, which keeps the later values under their own headings. The
    // values are taken as they are, without the "null" handling of _pick().
    for (const char* key : {"nchi", "kanda", "mkoa", "wilaya", "kata", "jina_la_mali", "gps_location", "mahali_mali_ilipo",
                            "hali_usajili", "ukubwa", "aina", "created_at"})
        out << json::text(member(record, key));
    return out;
}

} // namespace mali_reports
