// The asset report scripts of the development back-end, over the stored asset records of
// DevData (sample records, plus whatever the asset entry scripts stored):
// - get_mali_tawi.php, get_mali_kanda.php, get_mali_kanda_ndogo.php, get_mali_kitaifa.php:
//   the records of a level, newest first (`limit`), or their number (`count_only=1`);
//   get_mali_*_report.php: the same under `data`;
// - get_mali_zote_report.php: every level, paged by `limit` and `offset`, with `count_total`;
//   it answers the server's own flat rows (`flat_data`), or the records themselves when the
//   back-end is started with KELMO_DEV_ZOTE_SHAPE=records; with KELMO_DEV_ZOTE_SHAPE=off it
//   answers 404, so the client reads the levels one by one;
// - get_mali_moja_report.php: the report text of one asset (only at the root, not under
//   php_api/, so the client's fall-back over its addresses is seen at work);
// - the uploaded documents under uploads/ and kdt/new/uploads/;
// - "reverse": a stand-in for the public reverse-geocoding service, naming a few known places.
#include "asset_registers/asset_report_rows.h"
#include "dev_data.h"
#include "support/fake_server.h"

#include <QDateTime>
#include <cmath>

namespace {

// The levels as DevData keeps them, in the order of the reports.
const char* const kLevelKeys[] = {"KITAIFA", "KANDA", "KANDA NDOGO", "TAWI"};

// The keys are plain ASCII, so Latin-1 conversion loses nothing.
QString levelName(const char* key)
{
    return QString::fromLatin1(key);
}

// "get_mali_kanda_ndogo" for "KANDA NDOGO".
QString scriptStem(const char* key)
{
    return QStringLiteral("get_mali_") + QString::fromLatin1(key).toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
}

// Returns the stored array itself, not a copy, and creates an empty one when the level is missing
// or holds something else. Callers can then append, count or iterate without a check of their own,
// but even a read may add the level's key to data.assets.
Json& levelRecords(DevData& data, const char* key)
{
    if (!data.assets.contains(key) || !data.assets[key].is_array())
        data.assets[key] = Json::array();
    return data.assets[key];
}

// Stamps a record and appends it to its level. The id comes from the counter in DevData that the
// asset entry scripts also use, so ids do not repeat across levels. Listing order follows the
// position in the array and not created_at, so records of one level must be added oldest first,
// with daysAgo going down.
void addRecord(DevData& data, const char* level, Json record, int daysAgo)
{
    record["id"] = data.nextAssetId++;
    record["created_at"] = QDateTime::currentDateTime().addDays(-daysAgo).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    levelRecords(data, level).push_back(std::move(record));
}

// Newest first, at most `limit` when one is given.
Json listOf(DevData& data, const char* level, const RecordedRequest& request)
{
    const Json& all = levelRecords(data, level);
    Json out = Json::array();
    bool ok = false;
    // A missing, non-numeric or negative limit returns every record, while limit=0 returns an
    // empty array. The ok flag is what tells a sent 0 from text that failed to parse, which toInt
    // also turns into 0.
    const int limit = request.query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
    // Records are appended as they arrive, so walking backwards gives the newest first.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (ok && limit >= 0 && int(out.size()) >= limit)
            break;
        out.push_back(*it);
    }
    return out;
}

// Turns one flattened row into the JSON object sent under flat_data. The keys here are the reply's
// own field names, which differ in places from the row's members: level goes out as "source" and
// gps as "gps_location".
Json flatRowOf(const mali_reports::AssetReportRow& r)
{
    return Json{{"source", r.level.toStdString()},     {"asset_type", r.assetType.toStdString()}, {"source_row_id", r.sourceRowId},
                {"asset_index", r.assetIndex},         {"owner", r.ownerName.toStdString()},      {"mkoa", r.mkoa.toStdString()},
                {"wilaya", r.wilaya.toStdString()},    {"kata", r.kata.toStdString()},            {"jina_mali", r.jinaMali.toStdString()},
                {"gps_location", r.gps.toStdString()}, {"mahali_mali_ilipo", r.mahali.toStdString()}, {"ukubwa", r.ukubwa.toStdString()},
                {"hali_usajili", r.haliUsajili.toStdString()}, {"namba_usajili", r.nambaUsajili.toStdString()},
                {"aina", r.aina.toStdString()},        {"muundo", r.muundo.toStdString()},
                {"thamani_gharama", r.thamaniGharama.toStdString()}, {"ulinzi", r.ulinzi.toStdString()},
                {"created_at", r.createdAt.toStdString()}};
}

// A tiny PDF for the uploaded documents.
QByteArray samplePdf(const QString& title)
{
    // The title is put between the brackets of a PDF string without escaping, so it must not hold
    // brackets or backslashes. Characters outside Latin-1 are lost in the conversion.
    const QByteArray text = title.toLatin1();
    QByteArray content = "BT /F1 18 Tf 60 760 Td (" + text + ") Tj ET";
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    // Notes the byte offset before writing the object, then numbers the object by how many offsets
    // there are. The order of the calls below therefore fixes the numbers 1 to 5 that references
    // such as "2 0 R" and "4 0 R" rely on; moving a call means changing those references.
    auto object = [&](const QByteArray& body) {
        offsets << pdf.size();
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>");
    object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // The cross-reference table must hold the exact byte position of each object, and startxref
    // the position of the table. The header is 9 bytes long, so the first entry reads 0000000009.
    // The size 6 is the five objects plus the free entry 0.
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 6\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes: ten digits, a space, five digits, a space, the letter
    // n, a space and the line end. The space before the line end is part of that width.
    for (qsizetype o : offsets)
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Coordinates are in decimal degrees, south being negative; the names go into the address of the
// reverse reply.
struct KnownPlace {
    double lat;
    double lon;
    const char* road;
    const char* suburb;
    const char* city;
    const char* state;
};
// The lookup takes the first place within 0.5 degrees. These places lie more than one degree
// apart, so a point can match only one of them and the first match is also the nearest. A new
// place closer than that to another would make the order of the table matter.
const KnownPlace kPlaces[] = {
    {-6.163, 35.752, "Barabara ya Kuu", "Kilimani", "Dodoma", "Dodoma"},
    {-6.792, 39.208, "Samora Avenue", "Kisutu", "Dar es Salaam", "Dar es Salaam"},
    {-8.909, 33.460, "Barabara ya Jacaranda", "Mwanjelwa", "Mbeya", "Mbeya"},
    {-3.387, 36.683, "Sokoine Road", "Kaloleni", "Arusha", "Arusha"},
    {-2.516, 32.917, "Kenyatta Road", "Isamilo", "Mwanza", "Mwanza"},
};

} // namespace

// Fills the four levels with samples that differ on purpose in form: absent fields, empty text,
// the word "null" as text, and item lists either as JSON text or as real arrays. Each call appends
// the whole set again, so call it once per DevData. Within each level the records run from oldest
// to newest, as addRecord needs.
void seedAssetData(DevData& data)
{
    // The parse result is dereferenced without a check, so every literal below must be valid JSON.
    // Inside a raw string, the inner item lists need their own backslashes before quotes, since
    // they are JSON text within JSON text.
    auto j = [](const char* text) { return *json::tryParse(QByteArray(text)); };
    // National level.
    addRecord(data, "KITAIFA", j(R"({"nchi":"TANZANIA","kanda":"KATI","mkoa":"DODOMA","wilaya":"Dodoma Mjini","kata":"Kilimani",
        "kijiji":"Kilimani","kitongoji":"Mtaa wa 3","jina_la_mali":"Makao Makuu ya Kitaifa","gps_location":"-6.1630, 35.7516",
        "mahali_mali_ilipo":"null","hali_usajili":"Imesajiliwa","ukubwa":"2 ekari","aina":"Jengo la ofisi",
        "attachment":"hati_makao_makuu.pdf"})"), 40);
    addRecord(data, "KITAIFA", j(R"({"nchi":"TANZANIA","kanda":"MASHARIKI","mkoa":"DAR ES SALAAM","wilaya":"Ilala","kata":"Kisutu",
        "jina_la_mali":"Ofisi ya Uratibu","gps_location":"-6.792, 39.208","mahali_mali_ilipo":"-6.792, 39.208",
        "hali_usajili":"Imesajiliwa","ukubwa":"600 m2","aina":"Jengo","attachment":"null"})"), 30);
    // The livestock fields sit directly on this record instead of in a list, a form the other
    // levels' samples do not use.
    addRecord(data, "KITAIFA", j(R"({"nchi":"TANZANIA","kanda":"MBEYA","mkoa":"MBEYA","wilaya":"Mbeya Vijijini","kata":"Inyala",
        "jina_la_mali":"Shamba la Inyala","gps_location":"-8.95, 33.5","mahali_mali_ilipo":"Karibu na shule ya msingi Inyala",
        "hali_usajili":"Haijasajiliwa","ukubwa":"15 ekari","aina":"Shamba","aina_mfugo":"Ng'ombe","idadi_mfugo":"24"})"), 20);
    addRecord(data, "KITAIFA", j(R"({"nchi":"TANZANIA","kanda":"KASKAZINI","mkoa":"ARUSHA","wilaya":"Arusha Mjini","kata":"Kaloleni",
        "jina_la_mali":"Kiwanja cha Kaloleni","gps_location":"-3.387,36.683","mahali_mali_ilipo":"",
        "hali_usajili":"Imesajiliwa","ukubwa":"1 ekari","aina":"Kiwanja"})"), 10);
    // Zone level: items as JSON texts, as the entry screens send them.
    addRecord(data, "KANDA", j(R"({"jina_kanda":"KATI","mkoa":"DODOMA","wilaya":"Kongwa","kata":"Mlali","jina_mali":"Ofisi ya Kanda ya Kati",
        "gps_location":"-6.2, 36.4","mahali_mali_ilipo":"Mlali mjini","ukubwa":"900 m2","hali_usajili":"Imesajiliwa",
        "namba_usajili":"KT-0091","thamani_gharama":"45000000","ulinzi":"Ukuta, Mlinzi",
        "mali_hamishika_json":"[{\"jina_mali_hamishika\":\"Gari la Kanda\",\"namba_usajili\":\"T 456 DFG\",\"aina\":\"Toyota\",\"muundo\":\"Land Cruiser\",\"thamani_gharama\":\"60000000\",\"ulinzi\":\"Bima kubwa\"}]"})"), 35);
    // The listed item gives its cost as "gharama", where the movable item of the record above uses
    // "thamani_gharama".
    addRecord(data, "KANDA", j(R"({"jina_kanda":"ZIWA","mkoa":"MWANZA","wilaya":"Ilemela","kata":"Isamilo","jina_mali":"Ukumbi wa Ziwa",
        "gps_location":"-2.516, 32.917","mahali_mali_ilipo":"Isamilo","hali_usajili":"Haijasajiliwa","ulinzi":"Mlinzi",
        "mali_zisizohamishika_json":"[{\"jina_mali\":\"Kiwanja cha Buswelu\",\"mkoa\":\"MWANZA\",\"wilaya\":\"Ilemela\",\"ukubwa\":\"0.5 ekari\",\"gharama\":\"8000000\"}]"})"), 25);
    // Sub-zone level.
    addRecord(data, "KANDA NDOGO", j(R"({"jina_kanda_ndogo":"MBEYA MJINI","mkoa":"MBEYA","wilaya":"Mbeya Mjini","kata":"Mwanjelwa",
        "jina_mali":"Kanisa la Kanda Ndogo","gps_location":"-8.909, 33.46","mahali_mali_ilipo":"Mwanjelwa sokoni","ukubwa":"1200 m2",
        "hali_usajili":"Imesajiliwa","ulinzi":"Ukuta",
        "mifugo_json":"[{\"aina_mfugo\":\"Mbuzi\",\"idadi_mfugo\":\"12\",\"mahali_mfugo\":\"Iyunga\"}]"})"), 15);
    // The asset's own name is the text "null", so only the movable item carries a real name. Its
    // list is a real array and not JSON text.
    addRecord(data, "KANDA NDOGO", j(R"({"jina_kanda_ndogo":"IRINGA","mkoa":"IRINGA","wilaya":"Mufindi","jina_mali":"null",
        "mali_hamishika":[{"jina_mali_hamishika":"Pikipiki","namba_usajili":"MC 771 BBA","aina":"Honda"}]})"), 12);
    // Branch level: items as arrays, as the list script returns them.
    addRecord(data, "TAWI", j(R"({"jina_tawi":"Mbalizi","mkoa":"MBEYA","wilaya":"Mbeya Vijijini","kata":"Utengule","kijiji":"Mbalizi",
        "kitongoji":"Sokoni","jina_mali":"Kanisa la Mbalizi","gps_location":"-8.92, 33.38","mahali_mali_ilipo":"Karibu na soko kuu",
        "ukubwa":"0.7 ekari","inatambulika":"Ndio","hali_usajili":"Imesajiliwa","namba_usajili_mali_tawi":"TW-1182","ulinzi":"Ukuta, Mlinzi",
        "document_path":"uploads/tawi/hati_mbalizi.pdf",
        "mali_hamishika":[{"jina_mali_hamishika":"Kinanda","jina_usajili":"Yamaha PSR","namba_usajili":"","aina":"Kinanda","muundo":"PSR-E473","ulinzi":"Stoo"}],
        "mifugo":[{"aina_mfugo":"Ng'ombe","idadi_mfugo":"3","mahali_mfugo":"Zizi la kanisa"}]})"), 9);
    addRecord(data, "TAWI", j(R"({"jina_tawi":"Iyunga","mkoa":"MBEYA","wilaya":"Mbeya Mjini","kata":"Iyunga","jina_mali":"Kiwanja cha Iyunga",
        "gps_location":"-8.93, 33.41","mahali_mali_ilipo":"","ukubwa":"0.3 ekari","inatambulika":"Hapana","hali_usajili":"Haijasajiliwa",
        "document_path":"null"})"), 7);
    addRecord(data, "TAWI", j(R"({"jina_tawi":"Kisutu","mkoa":"DAR ES SALAAM","wilaya":"Ilala","kata":"Kisutu","jina_mali":"Jengo la Tawi",
        "gps_location":"-6.80, 39.28","mahali_mali_ilipo":"Mtaa wa Libya","inatambulika":"Ndio","hali_usajili":"Imesajiliwa",
        "namba_usajili_mali_tawi":"TW-0007","ulinzi":"Kamera"})"), 5);
    // A sparse record with no ward, position or registration state, to show a branch that has
    // little more than livestock.
    addRecord(data, "TAWI", j(R"({"jina_tawi":"Kaloleni","mkoa":"ARUSHA","wilaya":"Arusha Mjini","jina_mali":"Ofisi ya Tawi",
        "mifugo":[{"aina_mfugo":"Kuku","idadi_mfugo":"40","mahali_mfugo":"Banda la tawi"}]})"), 2);
}

// Registers the list scripts for each level, then the combined report, the single report, the
// sample documents and the place lookup. The handlers refer to data and read it on each request,
// so later entries appear at once; data must outlive them. Capturing the level pointer by value is
// fine because it points to a string literal.
void registerAssetReportRoutes(FakeServer& server, DevData& data)
{
    for (const char* level : kLevelKeys) {
        const QString script = scriptStem(level) + QStringLiteral(".php");
        server.route(script, [&data, level](const RecordedRequest& request) {
            // Counting looks at the whole level and ignores limit.
            if (request.query.queryItemValue(QStringLiteral("count_only")) == QLatin1String("1"))
                return FakeReply::json(Json{{"success", true}, {"count", qint64(levelRecords(data, level).size())}});
            // The plain list script answers a bare JSON array, with no success flag around it.
            return FakeReply::json(listOf(data, level, request));
        });
        // The national level gets no _report script of its own. qstrcmp compares the characters,
        // since comparing the two pointers would prove nothing.
        if (qstrcmp(level, "KITAIFA") != 0) {
            const QString report = scriptStem(level) + QStringLiteral("_report.php");
            server.route(report, [&data, level](const RecordedRequest& request) {
                return FakeReply::json(Json{{"success", true}, {"data", listOf(data, level, request)}});
            });
        }
    }

    server.route(QStringLiteral("get_mali_zote_report.php"), [&data](const RecordedRequest& request) {
        // The setting is read on every request, not once at registration.
        const QByteArray shape = qgetenv("KELMO_DEV_ZOTE_SHAPE");
        if (shape == "off")
            return FakeReply::text("<h1>Not Found</h1>", 404);
        // A missing or invalid limit parses as 0 and is raised to 1, so such a request gets a
        // single item and not the whole list. A negative offset becomes 0.
        const int limit = std::max(1, request.query.queryItemValue(QStringLiteral("limit")).toInt());
        const int offset = std::max(0, request.query.queryItemValue(QStringLiteral("offset")).toInt());
        // Everything is collected before paging because limit, offset and count_total count rows,
        // and flattening may turn one record into several. Levels follow kLevelKeys, and within a
        // level the oldest record comes first, the reverse of listOf.
        Json items = Json::array();
        for (const char* level : kLevelKeys) {
            for (const Json& record : levelRecords(data, level)) {
                if (shape == "records") {
                    // Works on a copy, so that source_level goes out in the reply without being
                    // stored in the record.
                    Json r = record;
                    r["source_level"] = levelName(level).toStdString();
                    items.push_back(r);
                } else {
                    for (const mali_reports::AssetReportRow& row : mali_reports::_flattenRecord(levelName(level), record))
                        items.push_back(flatRowOf(row));
                }
            }
        }
        Json page = Json::array();
        // With 25 items, limit 10 and offset 20, this sends items 20 to 24. An offset past the end
        // sends an empty page, while count_total still says 25.
        for (int i = offset; i < int(items.size()) && int(page.size()) < limit; ++i)
            page.push_back(items[std::size_t(i)]);
        Json reply{{"success", true}, {"count_total", qint64(items.size())}};
        reply[shape == "records" ? "data" : "flat_data"] = page;
        return FakeReply::json(reply);
    });

    server.route(QStringLiteral("get_mali_moja_report.php"), [&data](const RecordedRequest& request) {
        if (request.path.startsWith(QLatin1String("/php_api/")))
            return FakeReply::text("<h1>Not Found</h1>", 404);
        // Full decoding turns %20 into a space, so a level of two words can match its key.
        const QString level = mali_reports::_normalizeLevel(request.query.queryItemValue(QStringLiteral("source_level"), QUrl::FullyDecoded));
        // A missing or unreadable number becomes 0 here and for asset_index below.
        const qint64 id = request.query.queryItemValue(QStringLiteral("source_row_id")).toLongLong();
        const QString type = request.query.queryItemValue(QStringLiteral("asset_type"));
        const qint64 index = request.query.queryItemValue(QStringLiteral("asset_index")).toLongLong();
        for (const char* key : kLevelKeys) {
            if (levelName(key) != level)
                continue;
            for (const Json& record : levelRecords(data, key)) {
                if (json::wholeNumber(json::field(record, "id")) != id)
                    continue;
                // The stored record has no rows of its own, so it is flattened again and the row
                // found by type and index. The type is compared in the form _apiAssetType gives,
                // which is what the request must send.
                for (const mali_reports::AssetReportRow& row : mali_reports::_flattenRecord(level, record)) {
                    if (mali_reports::_apiAssetType(row.assetType) != type || row.assetIndex != index)
                        continue;
                    QString text = mali_reports::_buildAssetReportText(row);
                    // Marks the text as coming from the server, so it can be told from one built
                    // by the client. The replacement needs the exact heading and underline of
                    // _buildAssetReportText; if those change, the text passes through unmarked.
                    text.replace(QStringLiteral("RIPOTI YA MALI MOJA\n-------------------"),
                                 QStringLiteral("RIPOTI YA MALI MOJA (SERVER)\n----------------------------"));
                    text += QStringLiteral("\nKumbukumbu ya Server: ") + level + QLatin1Char('/') + QString::number(id) + QLatin1Char('/')
                            + type + QLatin1Char('/') + QString::number(index);
                    return FakeReply::json(Json{{"success", true}, {"report_text", text.toStdString()}});
                }
            }
        }
        // An unknown level, id, type or index all end here with the same answer.
        return FakeReply::json(Json{{"success", false}, {"message", "Mali haikupatikana"}});
    });

    // The documents the sample records name.
    for (const char* file : {"hati_makao_makuu.pdf", "hati_mbalizi.pdf"}) {
        // Each document is built once at registration and the handler keeps its own copy of the
        // bytes. The route uses the bare file name, although one of the records stores a longer
        // path.
        const QByteArray pdf = samplePdf(QStringLiteral("Hati ya usajili: ") + QString::fromLatin1(file));
        server.route(QString::fromLatin1(file), [pdf](const RecordedRequest&) {
            FakeReply reply = FakeReply::text(pdf, 200, "application/pdf");
            return reply;
        });
    }

    // A stand-in for the public reverse-geocoding service: the nearest known place within
    // about 50 km, else only a display name.
    server.route(QStringLiteral("reverse"), [](const RecordedRequest& request) {
        // A missing or unreadable coordinate becomes 0. The point 0, 0 is far from every known
        // place, so it gets the display name only.
        const double lat = request.query.queryItemValue(QStringLiteral("lat")).toDouble();
        const double lon = request.query.queryItemValue(QStringLiteral("lon")).toDouble();
        for (const KnownPlace& p : kPlaces) {
            // Distance is measured in plain degrees, where 0.5 of latitude is about 55 km. The
            // point -6.2, 35.7 is about 0.06 from the Dodoma entry and matches. The point -6.2,
            // 36.4 is about 0.65 away and does not.
            if (std::hypot(p.lat - lat, p.lon - lon) < 0.5)
                return FakeReply::json(Json{{"display_name", std::string(p.city) + ", Tanzania"},
                                            {"address", {{"road", p.road}, {"suburb", p.suburb}, {"city", p.city}, {"state", p.state},
                                                         {"country", "Tanzania"}}}});
        }
        // The address is an empty object and not left out, so a reader still finds the key.
        return FakeReply::json(Json{{"display_name", QStringLiteral("Karibu na %1, %2").arg(QString::number(lat), QString::number(lon)).toStdString()},
                                    {"address", Json::object()}});
    });
}
