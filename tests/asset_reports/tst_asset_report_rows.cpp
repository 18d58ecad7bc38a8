// Reading stored asset records back: the pick rule, level names, the item lists of a record,
// the flattening of each list and of the server's flat rows, the asset type codes, the local
// single-asset report, coordinates, the safe attachment links and the place name rules.
#include "asset_registers/asset_report_rows.h"
#include "core/server_config.h"
#include "support/test_registry.h"

#include <QTest>

using namespace mali_reports;

namespace {

// JSON text written with ` for the quotes of a JSON text nested inside it.
QByteArray nestedJsonText(const char* text)
{
    // Each ` becomes a backslash and a quote, so "[{`a`:1}]" inside a JSON string parses to the
    // text [{"a":1}]. A test text can therefore not hold a literal `.
    return QByteArray(text).replace('`', "\\\"");
}

// One line per row with its 19 fields in a fixed order, so whole lists compare at once and a
// failure shows the row. An empty field leaves nothing between two bars; the expected lines below
// depend on this order.
QStringList describe(const QList<AssetReportRow>& rows)
{
    QStringList out;
    for (const AssetReportRow& r : rows)
        out << QStringList{r.level, r.assetType, QString::number(r.sourceRowId), QString::number(r.assetIndex), r.ownerName,
                           r.mkoa, r.wilaya, r.kata, r.jinaMali, r.gps, r.mahali, r.ukubwa, r.haliUsajili, r.nambaUsajili,
                           r.aina, r.muundo, r.thamaniGharama, r.ulinzi, r.createdAt}
                   .join(QLatin1Char('|'));
    return out;
}

} // namespace

// These tests call the row functions directly with JSON or text. None of them opens a page or
// starts a server.
class AssetReportRowsTest : public QObject {
    Q_OBJECT

private slots:
    void pickRule()
    {
        // Values a pick has to pass over (the word null in any case, blanks, a JSON null) stand
        // beside ones it takes (numbers, padded text).
        const Json r = Json{{"a", " null "}, {"b", "NuLL"}, {"c", "  "}, {"d", nullptr}, {"e", 12}, {"f", 2.5}, {"g", " x "}};
        // The keys are tried in the order given: a to d hold nothing usable, so e is taken and its
        // number turned into text.
        QCOMPARE(_pick(r, {"a", "b", "c", "d", "e"}), QStringLiteral("12"));
        QCOMPARE(_pick(r, {"f"}), QStringLiteral("2.5"));
        QCOMPARE(_pick(r, {"a", "g"}), QStringLiteral("x"));
        // The fallback is returned only after every key failed; a missing key counts like a blank
        // one.
        QCOMPARE(_pick(r, {"a", "b", "c", "d", "missing"}, QStringLiteral("fb")), QStringLiteral("fb"));
        // A record that is not an object gives empty text instead of an error.
        QCOMPARE(_pick(Json::array(), {"a"}), QString());
        // "nullable" is a value, not the word null.
        QCOMPARE(_pick(Json{{"a", "nullable"}}, {"a"}), QStringLiteral("nullable"));
    }

    void levelNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("level");
        // This text also contains "kanda", so the longer name has to be recognised before the
        // shorter one.
        QTest::newRow("kanda ndogo any case") << " Kanda Ndogo " << "KANDA NDOGO";
        // The longer name is matched with a blank between its words. With an underscore only
        // "kanda" is found.
        QTest::newRow("underscore") << "kanda_ndogo" << "KANDA";
        QTest::newRow("kanda") << "kanda" << "KANDA";
        // The level is found inside a longer text, not only as the whole of it.
        QTest::newRow("tawi") << "mali_tawi" << "TAWI";
        QTest::newRow("national") << "National" << "KITAIFA";
        QTest::newRow("kitaifa") << "kitaifa" << "KITAIFA";
        // Blank text counts as a branch.
        QTest::newRow("empty") << "  " << "TAWI";
        // A name outside the known levels is kept, trimmed and in upper case.
        QTest::newRow("other") << " Mkoa " << "MKOA";
    }
    void levelNames()
    {
        QFETCH(QString, text);
        QFETCH(QString, level);
        QCOMPARE(_normalizeLevel(text), level);
    }

    // The search ends at the first key that holds an array, or text that parses to one. Anything
    // else passes on to the next key, and no list at all gives zero items.
    void itemListsTakeTheFirstKeyThatGivesAList_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<int>("items");
        // Of the four elements only the two objects count; the 2 and the "x" are dropped.
        QTest::newRow("array") << nestedJsonText("{\"mali_hamishika\":[{\"a\":1},2,\"x\",{\"b\":2}]}") << 2;
        // An empty array is still a list and ends the search, so the one item under the second key
        // is not used.
        QTest::newRow("empty array wins over text") << nestedJsonText("{\"mali_hamishika\":[],\"mali_hamishika_json\":\"[{`a`:1}]\"}") << 0;
        QTest::newRow("text") << nestedJsonText("{\"mali_hamishika_json\":\" [{`a`:1},{`b`:2}] \"}") << 2;
        QTest::newRow("blank text passes on") << nestedJsonText("{\"mali_hamishika\":\"  \",\"mali_hamishika_json\":[{\"a\":1}]}") << 1;
        QTest::newRow("invalid json passes on") << nestedJsonText("{\"mali_hamishika\":\"[{\",\"mali_hamishika_json\":[{\"a\":1}]}") << 1;
        // The text parses, but to an object and not an array; the second key is missing, so
        // nothing is found.
        QTest::newRow("text of an object passes on") << nestedJsonText("{\"mali_hamishika\":\"{`a`:1}\"}") << 0;
        // An object without fields still counts as an item.
        QTest::newRow("null passes on") << nestedJsonText("{\"mali_hamishika\":null,\"mali_hamishika_json\":\"[{}]\"}") << 1;
        QTest::newRow("number") << nestedJsonText("{\"mali_hamishika\":5}") << 0;
    }
    void itemListsTakeTheFirstKeyThatGivesAList()
    {
        QFETCH(QByteArray, record);
        QFETCH(int, items);
        // Each case is valid JSON as a whole, even where the text nested in it is broken, so the
        // parse result is used unchecked.
        const Json r = *json::tryParse(record);
        QCOMPARE(int(_extractList(r, {"mali_hamishika", "mali_hamishika_json"}).size()), items);
    }

    void extractRows()
    {
        // The 3 is dropped, since only objects are rows.
        QCOMPARE(_extractRows(*json::tryParse(nestedJsonText("[{\"a\":1},3,{\"b\":1}]"))).size(), std::size_t(2));
        QCOMPARE(_extractRows(*json::tryParse(nestedJsonText("{\"data\":[{\"a\":1}]}"))).size(), std::size_t(1));
        // Of the two wrappers tried, only "data" is read; "rows" gives nothing.
        QCOMPARE(_extractRows(*json::tryParse(nestedJsonText("{\"rows\":[{\"a\":1}]}"))).size(), std::size_t(0));
        // "data" has to hold an array; a single object there is not taken as one row.
        QCOMPARE(_extractRows(*json::tryParse(nestedJsonText("{\"data\":{\"a\":1}}"))).size(), std::size_t(0));
    }

    void flatteningOfARecordAndItsLists()
    {
        // One record with a main asset and all three item lists, one list as JSON text and two as
        // arrays. Some values are left out, empty or "null" to show which ones an item takes over
        // from its record.
        const Json r = *json::tryParse(nestedJsonText("{\n"
"            \"id\": \"12\", \"jina_kanda\": \"KATI\", \"kanda\": \"X\", \"mkoa\": \"DODOMA\", \"wilaya\": \"Bahi\", \"kata\": \"Mpamantwa\",\n"
"            \"jina_mali\": \"Ofisi ya Kanda\", \"gps_location\": \"-6.1, 35.7\", \"mahali_mali_ilipo\": \"Barabara kuu\",\n"
"            \"ukubwa\": \"2 ekari\", \"hali_usajili\": \"Imesajiliwa\", \"namba_usajili_mali_tawi\": \"\", \"namba_usajili\": \"NR-1\",\n"
"            \"aina\": \"Jengo\", \"muundo\": \"Tofali\", \"thamani_gharama\": 5000000, \"ulinzi\": \"Ukuta\", \"created_at\": \"2026-01-02 09:00:00\",\n"
"            \"mali_zisizohamishika_json\": \"[{`jina_la_mali`:`Shamba`,`mkoa`:`SINGIDA`,`gharama`:`700`,`namba_usajili_mali_tawi`:`F-9`},{`ulinzi`:`null`}]\",\n"
"            \"mali_hamishika\": [{\"jina_la_mali_hamishika\": \"Gari\", \"namba_usajili\": \"T 1 ABC\", \"aina\": \"Toyota\", \"muundo\": \"Hilux\", \"thamani\": \"9\", \"ulinzi\": \"Bima\"}],\n"
"            \"mifugo\": [{\"aina_mfugo\": \"Nguruwe\", \"idadi_mfugo\": 12, \"mahali_mfugo\": \"Zizi\"}, {\"idadi_mfugo\": \"12\"}, {\"aina_mfugo\": \"Mbuzi\", \"idadi_mfugo\": \"null\"}]\n"
"        }"));
        // The order is fixed: the main asset, then fixed, movable and livestock items. All carry
        // the record's id, and the fourth field counts from 0 within each list.
        const QStringList rows = describe(_flattenRecord(QStringLiteral("KANDA"), r));
        // Items inherit the owner, region, security and date unless they bring their own: the
        // first fixed item has SINGIDA, the second falls back to DODOMA, and its "null" security
        // becomes Ukuta. Coordinates and place pass to movable and livestock items but not to
        // fixed ones. A registration number is not inherited, so the second fixed item has none.
        // Livestock names add the count in brackets: "Nguruwe (12)", "(12)" without a kind, and
        // "Mbuzi" when the count is "null".
        const QStringList expected{
            "KANDA|MALI KUU|12|0|KATI|DODOMA|Bahi|Mpamantwa|Ofisi ya Kanda|-6.1, 35.7|Barabara kuu|2 ekari|Imesajiliwa|NR-1|Jengo|Tofali|5000000|Ukuta|2026-01-02 09:00:00",
            "KANDA|MALI ZISIZOHAMISHIKA|12|0|KATI|SINGIDA|Bahi|Mpamantwa|Shamba||||Imesajiliwa|F-9|||700|Ukuta|2026-01-02 09:00:00",
            "KANDA|MALI ZISIZOHAMISHIKA|12|1|KATI|DODOMA|Bahi|Mpamantwa|||||Imesajiliwa|||||Ukuta|2026-01-02 09:00:00",
            "KANDA|MALI HAMISHIKA|12|0|KATI|DODOMA|Bahi|Mpamantwa|Gari|-6.1, 35.7|Barabara kuu||Imesajiliwa|T 1 ABC|Toyota|Hilux|9|Bima|2026-01-02 09:00:00",
            "KANDA|MIFUGO|12|0|KATI|DODOMA|Bahi|Mpamantwa|Nguruwe (12)|-6.1, 35.7|Zizi||||Nguruwe|||Ukuta|2026-01-02 09:00:00",
            "KANDA|MIFUGO|12|1|KATI|DODOMA|Bahi|Mpamantwa|(12)|-6.1, 35.7|Barabara kuu|||||||Ukuta|2026-01-02 09:00:00",
            "KANDA|MIFUGO|12|2|KATI|DODOMA|Bahi|Mpamantwa|Mbuzi|-6.1, 35.7|Barabara kuu||||Mbuzi|||Ukuta|2026-01-02 09:00:00",
        };
        QCOMPARE(rows, expected);
    }

    void aRecordWithoutAMainAssetStillGivesItsItems()
    {
        // Name and place hold nothing usable, so there is no main asset. The broken livestock text
        // gives no items, and the empty movable list hides the item under its _json key. That
        // leaves the one fixed item.
        const Json r = Json{{"id", "12a"}, {"jina_tawi", " null "}, {"nchi", "TANZANIA"}, {"jina_mali", "NULL"},
                            {"mahali_mali_ilipo", " "}, {"mifugo_json", "[{"}, {"mali_hamishika", Json::array()},
                            {"mali_hamishika_json", Json::array({Json{{"jina_mali", "x"}}})},
                            {"mali_zisizohamishika", Json::array({Json{{"jina_mali", "Kiwanja"}}})}};
        const QList<AssetReportRow> rows = _flattenRecord(QStringLiteral("TAWI"), r);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].assetType, kFixedAsset);
        // "12a" is not a whole number, so the id becomes 0 rather than 12.
        QCOMPARE(rows[0].sourceRowId, qint64(0));
        // The branch name is the word null, so the owner comes from the country.
        QCOMPARE(rows[0].ownerName, QStringLiteral("TANZANIA"));
        QCOMPARE(rows[0].jinaMali, QStringLiteral("Kiwanja"));
        // A coordinate alone is a main asset.
        QCOMPARE(_flattenRecord(QStringLiteral("TAWI"), Json{{"gps_location", "1,2"}}).size(), 1);
    }

    void flatRows()
    {
        // Flat rows mix key styles such as source_row_id and ownerName. The index "x" is no number
        // and becomes 0, and the livestock kind fills both the name and the type.
        const Json f = *json::tryParse(nestedJsonText("{\"source_level\":\"kanda ndogo\",\"asset_type\":\"MIFUGO\",\"source_row_id\":\"7\",\n"
"            \"asset_index\":\"x\",\"ownerName\":\"Kanda Ndogo A\",\"aina_mfugo\":\"Kuku\",\"mahali_mfugo\":\"Banda\",\"gharama\":3,\n"
"            \"createdAt\":\"2026-02-02\"}"));
        const AssetReportRow r = _fromFlatMap(f);
        QCOMPARE(describe({r}), QStringList{"KANDA NDOGO|MIFUGO|7|0|Kanda Ndogo A||||Kuku||Banda||||Kuku||3||2026-02-02"});
        QCOMPARE(_fromFlatMap(Json::object()).level, QStringLiteral("TAWI"));
        QCOMPARE(_fromFlatMap(Json::object(), QStringLiteral("KITAIFA")).level, QStringLiteral("KITAIFA"));
        // A level that is "null" or empty counts as absent, so the caller's level is used.
        QCOMPARE(_fromFlatMap(Json{{"level", "null"}, {"source", ""}}, QStringLiteral("KANDA")).level, QStringLiteral("KANDA"));
        // A level given in the row wins over the caller's, and goes through the same renaming as
        // elsewhere.
        QCOMPARE(_fromFlatMap(Json{{"source", "National"}}, QStringLiteral("KANDA")).level, QStringLiteral("KITAIFA"));
    }

    void assetTypeCodes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("code");
        QTest::newRow("fixed") << "MALI ZISIZOHAMISHIKA" << "MALI_ZISIZOHAMISHIKA";
        QTest::newRow("movable lower case") << " mali hamishika " << "MALI_HAMISHIKA";
        // Case and outer blanks are ignored, but the inner blank has to match exactly. Two blanks
        // make the type unknown, and an unknown type gets the main asset's code.
        QTest::newRow("two blanks") << "mali  hamishika" << "MALI_KUU";
        QTest::newRow("livestock") << "mifugo" << "MIFUGO";
        QTest::newRow("main") << "MALI KUU" << "MALI_KUU";
        QTest::newRow("empty") << "" << "MALI_KUU";
    }
    void assetTypeCodes()
    {
        QFETCH(QString, type);
        QFETCH(QString, code);
        QCOMPARE(_apiAssetType(type), code);
    }

    void localReportLeavesBlankLinesOut()
    {
        AssetReportRow row;
        row.level = QStringLiteral("TAWI");
        row.assetType = kMainAsset;
        row.jinaMali = QStringLiteral("Kiwanja");
        // Blank but not empty: the expected text has no line for it, so values are trimmed before
        // a line is left out.
        row.mkoa = QStringLiteral("  ");
        QCOMPARE(_buildAssetReportText(row),
                 QStringLiteral("RIPOTI YA MALI MOJA\n-------------------\nKiwango: TAWI\nAina ya Mali: MALI KUU\nJina la Mali: Kiwanja"));
        // Set in the reverse of the expected order, as the report's own order decides where a line
        // goes.
        row.createdAt = QStringLiteral("2026-01-01");
        row.thamaniGharama = QStringLiteral("100");
        QVERIFY(_buildAssetReportText(row).endsWith(QLatin1String("\nThamani/Gharama: 100\nTarehe ya Kuingizwa: 2026-01-01")));
    }

    void coordinates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");  // empty: not coordinates
        QTest::newRow("pair") << "-6.8, 39.28" << "-6.8,39.28";
        // Whole numbers get a decimal part in the query text: 6 becomes 6.0.
        QTest::newRow("whole") << " 6 , 39 " << "6.0,39.0";
        // Parts after the second are ignored.
        QTest::newRow("extra part") << "1.5,2.5,100" << "1.5,2.5";
        QTest::newRow("letters") << "6.8S 39.2E" << "";
        QTest::newRow("one number") << "6.8" << "";
        // The comma yields a second part, but an empty one is not a number.
        QTest::newRow("empty second") << "6.8," << "";
        QTest::newRow("null") << "null" << "";
    }
    void coordinates()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        const auto c = _parseGps(text);
        QCOMPARE(c ? coordinateText(c->first, c->second) : QString(), query);
        // The quick test and the parser have to agree on every case.
        QCOMPARE(_isLikelyCoordinateText(text), !query.isEmpty());
    }

    void attachmentNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");  // empty: refused
        QTest::newRow("plain") << "hati.pdf" << "kdt/new/uploads/hati.pdf";
        QTest::newRow("blank inside") << "hati ya 1.pdf" << "kdt/new/uploads/hati%20ya%201.pdf";
        // Left unencoded, # would start a fragment and ? a query, and the address would name a
        // different file.
        QTest::newRow("hash and query") << "a#b?c.pdf" << "kdt/new/uploads/a%23b%3Fc.pdf";
        QTest::newRow("slash") << "x/hati.pdf" << "";
        QTest::newRow("backslash") << "x\\hati.pdf" << "";
        // Two dots are refused anywhere in the name, even without a slash.
        QTest::newRow("dot dot") << "..hati.pdf" << "";
        // This name has no slash either; the colon is enough to refuse it.
        QTest::newRow("scheme") << "https:hati.pdf" << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << "";
        QTest::newRow("empty") << " " << "";
    }
    void attachmentNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, path);
        // The expected addresses are built on the server root, so a known one is set before
        // attachmentUrl() runs.
        ServerConfig::setForTesting(QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("http://127.0.0.1:9/kdt/new/api/"));
        const std::optional<QUrl> url = attachmentUrl(name);
        // A refused name gives no address, which compares as empty text. The fully encoded form
        // keeps %20 and %23 visible.
        QCOMPARE(url ? url->toString(QUrl::FullyEncoded) : QString(), path.isEmpty() ? QString() : QStringLiteral("http://127.0.0.1:9/") + path);
        ServerConfig::resetToBuiltIn();
    }

    void placeNames_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("name");
        QTest::newRow("road and city") << nestedJsonText("{\"address\":{\"road\":\"Samora\",\"city\":\"Dar es Salaam\"},\"display_name\":\"x\"}")
                                       << "Mtaa: Samora, Dar es Salaam";
        // Fixes the order of the parts, from the street to the country. The street and the area
        // get a label, the others stand alone.
        QTest::newRow("every part") << nestedJsonText("{\"address\":{\"residential\":\"Sinza\",\"quarter\":\"Q\",\"town\":\"T\",\"state_district\":\"SD\",\n"
"                                          \"state\":\"S\",\"country\":\"Tanzania\"}}")
                                    << "Mtaa: Sinza, Eneo: Q, T, SD, S, Tanzania";
        // An empty road is still present, so it hides "residential" and is then left out itself. A
        // null road, in the next case, counts as absent.
        QTest::newRow("empty road does not fall back") << nestedJsonText("{\"address\":{\"road\":\"\",\"residential\":\"Sinza\",\"suburb\":\"Kijitonyama\"}}")
                                                       << "Eneo: Kijitonyama";
        QTest::newRow("null road falls back") << nestedJsonText("{\"address\":{\"road\":null,\"residential\":\"Sinza\"}}") << "Mtaa: Sinza";
        QTest::newRow("suburb before neighbourhood") << nestedJsonText("{\"address\":{\"neighbourhood\":\"N\",\"suburb\":\"S\",\"village\":\"V\"}}")
                                                     << "Eneo: S, V";
        // The blank city drops out without leaving a stray comma, and the number 7 is written as
        // text.
        QTest::newRow("blank parts left out") << nestedJsonText("{\"address\":{\"city\":\"  \",\"county\":\"Ilala\",\"country\":7}}") << "Ilala, 7";
        // Without any usable address part the trimmed display name is used.
        QTest::newRow("no known keys") << nestedJsonText("{\"address\":{\"house\":\"1\"},\"display_name\":\"  Posta, Dar  \"}") << "Posta, Dar";
        QTest::newRow("address not an object") << nestedJsonText("{\"address\":\"Dar\",\"display_name\":\"Dar es Salaam\"}") << "Dar es Salaam";
        QTest::newRow("nothing") << nestedJsonText("{\"address\":{},\"display_name\":\" \"}") << "";
    }
    void placeNames()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, name);
        QCOMPARE(placeNameFromReply(*json::tryParse(reply)), name);
    }

    void searchTextJoinsTheFieldsInOrder()
    {
        AssetReportRow r;
        r.ownerName = QStringLiteral("Tawi A");
        r.jinaMali = QStringLiteral("Kiwanja");
        r.level = QStringLiteral("TAWI");
        r.assetType = kMainAsset;
        r.mkoa = QStringLiteral("DODOMA");
        r.thamaniGharama = QStringLiteral("100");
        // The text is in lower case, and empty fields keep their place: four of them between the
        // region and the cost leave five blanks in a row.
        QCOMPARE(searchText(r), QStringLiteral("tawi a kiwanja tawi mali kuu dodoma     100"));
    }
};

KELMO_TEST(AssetReportRowsTest)
#include "tst_asset_report_rows.moc"
