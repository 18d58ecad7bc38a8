// The all-levels asset report used as a user: the paging of the unified script and its end
// rules, the per-level scripts when it gives nothing, the level filter and the search with its
// pause, the cards, the map link and the single-asset report with its four addresses.
#include "asset_registers/mali_zote_reports_page.h"
#include "asset_reports_fixture.h"
#include "support/test_registry.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>

using namespace asset_reports_testing;

// The pages the fake server answers, by request number from 0.
using Pages = std::function<Json(int)>;
// Test columns are stored by meta type, so addColumn and QFETCH need these declarations. The macro
// must stand at global scope, which is why Pages is defined outside the unnamed namespace.
Q_DECLARE_METATYPE(Pages)
Q_DECLARE_METATYPE(FakeReply)

namespace {

const QString kUnified = QStringLiteral("get_mali_zote_report.php");
const QString kZoteCard = QStringLiteral("assetRowCard");

// A row as the unified script sends it under "flat_data". The number goes into both the id and the
// name, so an expected title such as "Mali 7" tells which row was shown.
Json flatRow(int n, const char* level = "TAWI")
{
    return Json{{"source", level}, {"asset_type", "MALI KUU"}, {"source_row_id", n}, {"jina_mali", ("Mali " + std::to_string(n))}};
}

// The other row shape, sent under "data", with the level in "source_level" and a key of its own
// for the zone's name.
Json record(int n, const char* level = "KANDA")
{
    return Json{{"id", n}, {"source_level", level}, {"jina_kanda", "KATI"}, {"jina_mali", ("Rekodi " + std::to_string(n))}};
}

// Builds rows first to first + count - 1, so flatPage(3, 3) holds 3, 4 and 5, and a count of 0
// gives an empty page. The total is a Json value, not an int, so a test can send it as text;
// without one the key is left out.
Json flatPage(int first, int count, std::optional<Json> total = std::nullopt)
{
    Json rows = Json::array();
    for (int i = 0; i < count; ++i)
        rows.push_back(flatRow(first + i));
    Json page{{"success", true}, {"flat_data", rows}};
    if (total)
        page["count_total"] = *total;
    return page;
}

// The same for records. The "data" key matters: the load ends at a record page shorter than the
// limit of 800, while a short flat page does not end it.
Json recordPage(int first, int count, std::optional<Json> total = std::nullopt)
{
    Json rows = Json::array();
    for (int i = 0; i < count; ++i)
        rows.push_back(record(first + i));
    Json page{{"success", true}, {"data", rows}};
    if (total)
        page["count_total"] = *total;
    return page;
}

// The offsets asked for, in order, and a check of the other query values.
QList<int> askedOffsets(const FakeServer& server)
{
    QList<int> out;
    for (const RecordedRequest& r : server.requestsTo(kUnified)) {
        // A request with another limit is entered as -1. No expected list contains that value, so
        // a wrong limit fails the same comparison as a wrong offset.
        if (r.query.queryItemValue(QStringLiteral("limit")) != QLatin1String("800")
            || r.query.queryItemValue(QStringLiteral("scan_limit")) != QLatin1String("20000"))
            out << -1;
        else
            out << r.query.queryItemValue(QStringLiteral("offset")).toInt();
    }
    return out;
}

} // namespace

class MaliZoteReportsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row. The limits are set on the class, so they must be in
    // place before a test opens its page. Both values lie below the 8 seconds that
    // singleAssetReportComposedHere waits for its sheet, which the ones set in cleanup do not.
    void init() { MaliZoteReportsPage::setTimeoutsForTesting(std::chrono::seconds(5), std::chrono::milliseconds(300)); }
    // Runs after a failed test too, so the short limits do not leak into whatever uses the page
    // next in the same process.
    void cleanup() { MaliZoteReportsPage::setTimeoutsForTesting(std::chrono::seconds(60), std::chrono::seconds(20)); }

    void pagingEndRules_data()
    {
        // The pages the server answers and what the load must do.
        QTest::addColumn<Pages>("pages");
        QTest::addColumn<QList<int>>("offsets");
        QTest::addColumn<int>("rows");
        // The offset grows by the rows received, not by the limit: 0, 3, 6. Pages of three are far
        // below 800 and still do not end the load; the empty third page does.
        QTest::newRow("flat pages end at an empty page")
            << Pages([](int n) { return n < 2 ? flatPage(n * 3, 3) : flatPage(0, 0); }) << QList<int>{0, 3, 6} << 6;
        // After two pages the 6 rows equal the total, so no third request is sent to find an empty
        // page.
        QTest::newRow("flat pages end at count_total")
            << Pages([](int n) { return flatPage(n * 3, 3, Json(6)); }) << QList<int>{0, 3} << 6;
        // The first reply has no total, so the load goes on. The second brings "6" as text with 4
        // rows in hand, and the third page completes the six.
        QTest::newRow("count_total as text, read from the first reply that has one")
            << Pages([](int n) { return n == 0 ? flatPage(0, 2) : flatPage(n * 2, 2, n == 1 ? Json("6") : Json(2)); })
            << QList<int>{0, 2, 4} << 6;
        // Read as 4, the total would end the load after the second page. It is ignored, so a third
        // request at offset 4 is needed to meet the empty page.
        QTest::newRow("a count_total that is not whole is no total")
            << Pages([](int n) { return n < 2 ? flatPage(n * 2, 2, Json("4.0")) : flatPage(0, 0); }) << QList<int>{0, 2, 4} << 4;
        QTest::newRow("record pages: 800 then 700 of 1500")
            << Pages([](int n) { return n == 0 ? recordPage(0, 800, Json(1500)) : recordPage(800, 700, Json(1500)); })
            << QList<int>{0, 800} << 1500;
        // Five records are fewer than the limit of 800, so one request is enough even without a
        // total.
        QTest::newRow("a short record page ends the paging")
            << Pages([](int) { return recordPage(0, 5); }) << QList<int>{0} << 5;
        // A full page does not end the load by its length, so here the total of 800 has to.
        QTest::newRow("record pages end at count_total")
            << Pages([](int n) { return recordPage(n * 800, 800, Json(800)); }) << QList<int>{0} << 800;
        // The first page is full and has no total, so offset 800 is asked for. The numbers 1 and 2
        // are no records: they add no rows and end the load without an error.
        QTest::newRow("a record page without records ends the paging")
            << Pages([](int n) { return n == 0 ? recordPage(0, 800) : Json{{"data", Json::array({1, 2})}}; })
            << QList<int>{0, 800} << 800;
        // One row a page, with no total and no empty page, would go on for ever; the cap on
        // requests stops it. The offsets run from 0 to 49.
        QList<int> fifty;
        for (int i = 0; i < 50; ++i)
            fifty << i;
        QTest::newRow("the fiftieth request is the last")
            << Pages([](int n) { return flatPage(n, 1); }) << fifty << 50;
        // The second reply is a bare array. Its row 9 is not taken over, and the two rows already
        // loaded are shown without an error.
        QTest::newRow("a reply that is not an object keeps the rows so far")
            << Pages([](int n) { return n == 0 ? flatPage(0, 2) : Json::array({flatRow(9)}); }) << QList<int>{0, 2} << 2;
    }
    void pagingEndRules()
    {
        QFETCH(Pages, pages);
        QFETCH(QList<int>, offsets);
        QFETCH(int, rows);
        Fixture f;
        int asked = 0;
        // The answer depends on how many requests came before, not on the offset asked for, so a
        // wrong offset shows up in the recorded list and does not change the pages.
        f.servers.primary.route(kUnified, [&](const RecordedRequest&) { return FakeReply::json(pages(asked++)); });
        f.open<MaliZoteReportsPage>();
        // A longer wait than elsewhere, for the row with fifty requests and the one with 1500
        // records.
        f.waitIdle(20000);
        QCOMPARE(askedOffsets(f.servers.primary), offsets);
        QCOMPARE(f.text(QStringLiteral("totalLabel")), QStringLiteral("Jumla ya mali: ") + QString::number(rows));
        // No per-level script was needed.
        QCOMPARE(f.servers.primary.requests().size(), offsets.size());
        // The total counts all the loaded rows, but cards are made for the first step at most,
        // even with 1500 rows.
        QVERIFY(f.cards(kZoteCard).size() <= MaliZoteReportsPage::kCardStep);
    }

    // Six ways for the first reply to bring no rows, all with the same outcome. The last is the
    // bare array that is harmless in the paging test: there two rows were already loaded, here
    // there are none, so the levels are asked.
    void whenTheUnifiedScriptGivesNothingTheLevelsAreAskedInTurn_data()
    {
        QTest::addColumn<FakeReply>("unified");
        QTest::newRow("status 500") << jsonText("{}", 500);
        QTest::newRow("empty flat_data") << FakeReply::json(Json{{"flat_data", Json::array()}});
        QTest::newRow("blank body") << jsonText("  ");
        QTest::newRow("invalid JSON") << jsonText("{\"flat_data\":[");
        QTest::newRow("dropped") << FakeReply::drop();
        QTest::newRow("not an object") << FakeReply::json(Json::array({flatRow(1)}));
    }
    void whenTheUnifiedScriptGivesNothingTheLevelsAreAskedInTurn()
    {
        QFETCH(FakeReply, unified);
        Fixture f;
        f.servers.primary.route(kUnified, unified);
        // The level scripts differ in reply shape and keys: this one sends a bare array with the
        // name in "jina_la_mali", the next puts its list under "data" and the name in "jina_mali".
        // The page has to bring them all to one kind of row.
        f.servers.primary.route(QStringLiteral("get_mali_kitaifa.php"),
                                FakeReply::json(Json::array({Json{{"id", 1}, {"nchi", "TANZANIA"}, {"jina_la_mali", "Makao Makuu"}}})));
        // The zone list is missing: its report variant answers.
        f.servers.primary.route(QStringLiteral("get_mali_kanda.php"), jsonText("<html>", 404));
        f.servers.primary.route(QStringLiteral("get_mali_kanda_report.php"),
                                FakeReply::json(Json{{"data", Json::array({Json{{"id", 2}, {"jina_kanda", "ZIWA"}, {"jina_mali", "Ofisi Ziwa"}}})}}));
        // A flat_data reply ends the level, even with no rows.
        f.servers.primary.route(QStringLiteral("get_mali_kanda_ndogo.php"), FakeReply::json(Json{{"flat_data", Json::array()}}));
        f.servers.primary.route(QStringLiteral("get_mali_tawi.php"),
                                FakeReply::json(Json{{"flat_data", Json::array({Json{{"jina_mali", "Kiwanja cha Tawi"}}})}}));
        f.open<MaliZoteReportsPage>();
        f.waitIdle();
        // Collected in order of arrival, with the query, so the comparison checks both that the
        // levels are asked one after the other and how each is asked.
        QStringList asked;
        for (const RecordedRequest& r : f.servers.primary.requests())
            if (r.script != kUnified)
                asked << r.script + (r.rawQuery.isEmpty() ? QString() : QLatin1Char('?') + r.rawQuery);
        QVERIFY(f.servers.primary.countTo(kUnified) >= 1);  // the network layer may retry a dropped GET
        // The report variant appears for the zones alone, after their 404, and is asked without a
        // limit. The sub-zones' empty "flat_data" is a valid answer, so no variant follows it.
        QCOMPARE(asked,
                 (QStringList{"get_mali_kitaifa.php?limit=500", "get_mali_kanda.php?limit=500", "get_mali_kanda_report.php",
                              "get_mali_kanda_ndogo.php?limit=500", "get_mali_tawi.php?limit=500"}));
        QCOMPARE(f.titles(kZoteCard), (QStringList{"Makao Makuu", "Ofisi Ziwa", "Kiwanja cha Tawi"}));
        QStringList subtitles;
        for (QWidget* card : f.cards(kZoteCard))
            subtitles << card->findChild<QLabel*>(QStringLiteral("cardSubtitle"))->text();
        // The branch row carries neither a level nor an owner. Its level comes from the script
        // that sent it, and without an owner the dash is left out as well.
        QCOMPARE(subtitles, (QStringList{"KITAIFA - TANZANIA", "KANDA - ZIWA", "TAWI"}));
    }

    void aFailureInTheLevelPassDropsItsRowsAndShowsTheError()
    {
        Fixture f;
        // This route stays for the whole test, so each load below goes through the level scripts.
        f.servers.primary.route(kUnified, jsonText("", 500));
        // Answers any script without a route of its own, including the report variants, with an
        // empty list; the named routes set below take precedence over it.
        f.servers.primary.route(QStringLiteral("*"), FakeReply::json(Json::array()));
        f.servers.primary.route(QStringLiteral("get_mali_kitaifa.php"), FakeReply::json(Json::array({Json{{"jina_la_mali", "A"}}})));
        f.servers.primary.route(QStringLiteral("get_mali_tawi.php"), FakeReply::json(Json::array({Json{{"jina_mali", "T"}}})));
        f.open<MaliZoteReportsPage>();
        f.waitIdle();
        QCOMPARE(f.titles(kZoteCard), (QStringList{"A", "T"}));
        // The next load fails on the branch level after the others answered.
        f.servers.primary.route(QStringLiteral("get_mali_kitaifa.php"), FakeReply::json(Json::array({Json{{"jina_la_mali", "B"}}})));
        // By the time this drop happens the national level has already delivered "B". One failed
        // level fails the whole load, so "B" must not be shown.
        f.servers.primary.route(QStringLiteral("get_mali_tawi.php"), FakeReply::drop());
        f.click(QStringLiteral("refreshButton"));
        f.waitIdle();
        QVERIFY(!f.bodyMessage().isEmpty());
        // A blank label means a failed load; compare the end of this test, where a load that finds
        // nothing shows 0.
        QVERIFY(f.text(QStringLiteral("totalLabel")).isEmpty());
        // Invalid JSON in the pass shows the platform's text; then a good load shows rows again.
        f.servers.primary.route(QStringLiteral("get_mali_tawi.php"), jsonText("[{"));
        f.click(QStringLiteral("refreshButton"));
        f.waitIdle();
        QCOMPARE(f.bodyMessage(), QStringLiteral("Jibu la server halikuweza kusomwa."));
        f.servers.primary.route(QStringLiteral("get_mali_tawi.php"), FakeReply::json(Json::array()));
        f.click(QStringLiteral("refreshButton"));
        f.waitIdle();
        // The branch level is now empty, which is no failure, so "B" appears at last.
        QCOMPARE(f.titles(kZoteCard), QStringList{"B"});
        // Nothing anywhere: the empty text.
        f.servers.primary.route(QStringLiteral("get_mali_kitaifa.php"), FakeReply::json(Json::array()));
        f.click(QStringLiteral("refreshButton"));
        f.waitIdle();
        QCOMPARE(f.bodyMessage(), QStringLiteral("Hakuna data ya mali."));
        QCOMPARE(f.text(QStringLiteral("totalLabel")), QStringLiteral("Jumla ya mali: 0"));
    }

    void levelFilterAndSearch()
    {
        Fixture f;
        // Rows 2 and 3 spell the same level in different case, so the selector must list it once
        // and the choice must find both.
        Json rows = Json::array({flatRow(1, "KANDA"), flatRow(2, "Kanda Ndogo"), flatRow(3, "kanda ndogo"), flatRow(4, "TAWI")});
        rows[0]["mkoa"] = "DODOMA";
        rows[0]["jina_mali"] = "Ofisi";
        rows[3]["owner"] = "Tawi la Mji";
        // There is no count_total here, so the second request needs an empty page to end the load.
        // The rows are captured by reference, so replacing them further down changes what the
        // refresh brings.
        f.servers.primary.route(kUnified, [&](const RecordedRequest& r) {
            return FakeReply::json(r.query.queryItemValue(QStringLiteral("offset")) == QLatin1String("0") ? Json{{"flat_data", rows}}
                                                                                                           : flatPage(0, 0));
        });
        f.open<MaliZoteReportsPage>();
        f.waitIdle();
        auto* levels = f.find<QComboBox>(QStringLiteral("levelSelector"));
        QStringList items;
        for (int i = 0; i < levels->count(); ++i)
            items << levels->itemText(i);
        QCOMPARE(items, (QStringList{"ZOTE", "KANDA", "KANDA NDOGO", "TAWI"}));
        QCOMPARE(levels->currentText(), QStringLiteral("ZOTE"));

        // A level choice filters at once; "KANDA" does not take in the sub-zones.
        levels->setCurrentIndex(1);
        emit levels->activated(1);
        QCOMPARE(f.titles(kZoteCard), QStringList{"Ofisi"});
        levels->setCurrentIndex(2);
        emit levels->activated(2);
        QCOMPARE(f.titles(kZoteCard), (QStringList{"Mali 2", "Mali 3"}));
        // Blanks only show every row of the level.
        f.typeSearch(QStringLiteral("   "));
        QCOMPARE(f.titles(kZoteCard).size(), 2);

        levels->setCurrentIndex(0);
        emit levels->activated(0);
        // The search waits for the pause.
        f.typeSearch(QStringLiteral("dodoma"), false);
        // Looked at before the pause is over: the old list of four must still stand. The 300 ms
        // that follow outlast the pause of 250 ms.
        QCOMPARE(f.titles(kZoteCard).size(), 4);
        QTest::qWait(300);
        QCOMPARE(f.titles(kZoteCard), QStringList{"Ofisi"});
        // The end of one field, a blank and the start of the next match (owner, then name).
        f.typeSearch(QStringLiteral("mji mali 4"));
        QCOMPARE(f.titles(kZoteCard), QStringList{"Mali 4"});
        QCOMPARE(f.text(QStringLiteral("totalLabel")), QStringLiteral("Jumla ya mali: 1"));

        // After a reload the level list holds the new rows' levels; the filters stay applied.
        f.typeSearch(QString());
        levels->setCurrentIndex(3);
        emit levels->activated(3);
        // TAWI moves from index 3 to index 2 with these rows, so the choice has to be kept by its
        // text; the old index would lie outside the new list.
        rows = Json::array({flatRow(7, "KITAIFA"), flatRow(8, "TAWI")});
        f.click(QStringLiteral("refreshButton"));
        f.waitIdle();
        items.clear();
        for (int i = 0; i < levels->count(); ++i)
            items << levels->itemText(i);
        QCOMPARE(items, (QStringList{"ZOTE", "KITAIFA", "TAWI"}));
        QCOMPARE(levels->currentText(), QStringLiteral("TAWI"));
        QCOMPARE(f.titles(kZoteCard), QStringList{"Mali 8"});
    }

    void cardsShowTheirLinesAndAMapLink()
    {
        Fixture f;
        Json row = flatRow(5, "KANDA");
        row["owner"] = "KATI";
        row["mkoa"] = "DODOMA";
        row["gps_location"] = "abc";
        // The outer blanks are dropped both in the line and in the map query, unlike on the branch
        // page, whose query keeps them. "abc" is no pair of coordinates, so the place is what the
        // map is asked for.
        row["mahali_mali_ilipo"] = " Dodoma Mjini ";
        row["thamani_gharama"] = 1500;
        Json noPlace = flatRow(6, "TAWI");
        noPlace["gps_location"] = "-6.8, 39.28";
        noPlace["jina_mali"] = nullptr;
        // The reply is the same for any offset, so the total of 2 is needed: without it the two
        // rows would be loaded again with each further request, up to the fiftieth.
        f.servers.primary.route(kUnified, FakeReply::json(Json{{"flat_data", Json::array({row, noPlace})}, {"count_total", 2}}));
        f.open<MaliZoteReportsPage>();
        f.waitIdle();
        QCOMPARE(f.titles(kZoteCard), (QStringList{"Mali 5", "Mali haijatajwa"}));
        QWidget* card = f.expand(kZoteCard, 0);
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("cardSubtitle"))->text(), QStringLiteral("KANDA - KATI"));
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("cardChip"))->text(), QStringLiteral("MALI KUU"));
        // The level and the asset type have their places in the subtitle and the chip, so neither
        // is repeated as a line; the owner appears in both the subtitle and the lines.
        QCOMPARE(f.lines(card), (QStringList{"Sehemu=KATI", "Mkoa=DODOMA", "GPS=abc", "Mahali=*Dodoma Mjini", "Thamani/Gharama=1500"}));
        f.clickLink(card, QStringLiteral("Mahali"));
        QVERIFY(f.waitForOpened(1));
        QCOMPARE(f.opener.opened[0].toString(QUrl::FullyEncoded), f.lookup.url(QStringLiteral("maps/search/?api=1&query=Dodoma%20Mjini")));
        // The opener refuses: a message; the opener fails: nothing.
        f.opener.script({FakeUrlOpener::Answer::Refused, FakeUrlOpener::Answer::Error});
        f.clickLink(card, QStringLiteral("Mahali"));
        QVERIFY(f.waitForMessage(QStringLiteral("Imeshindikana kufungua ramani.")));
        // Removes the refusal's message, which would otherwise still be in the list when it is
        // checked for being empty.
        f.messages.clear();
        f.clickLink(card, QStringLiteral("Mahali"));
        // The refused and the failed attempt count too, so this is the third. The short wait after
        // it gives a message time to appear, since its absence cannot be waited for.
        QVERIFY(f.waitForOpened(3));
        QTest::qWait(50);
        QVERIFY(f.messages.isEmpty());
        // Coordinates without a place: no "Mahali" line, so no map link.
        QWidget* second = f.expand(kZoteCard, 1);
        QCOMPARE(f.lines(second), (QStringList{"GPS=-6.8, 39.28"}));
    }

    void singleAssetReportFromTheServer()
    {
        Fixture f;
        // The level and the type are given in lower case on purpose, to see how the request
        // rewrites them.
        Json row = flatRow(41, "kanda ndogo");
        row["asset_type"] = "mali hamishika";
        row["asset_index"] = 3;
        f.servers.primary.route(kUnified, FakeReply::json(Json{{"flat_data", Json::array({row})}, {"count_total", 1}}));
        // The https form of the root is the root itself here: two addresses, each asked once.
        f.servers.primary.route(QStringLiteral("get_mali_moja_report.php"), [&](const RecordedRequest& r) {
            // Success has to be a JSON true: the text "true" is taken as a refusal, so the root's
            // address is asked next.
            if (r.path.startsWith(QLatin1String("/php_api/")))
                return FakeReply::json(Json{{"success", "true"}, {"report_text", "no"}});
            return FakeReply::json(Json{{"success", true}, {"report_text", "  RIPOTI YA SERVER\nMstari  "}});
        });
        f.open<MaliZoteReportsPage>();
        f.waitIdle();
        QWidget* card = f.expand(kZoteCard, 0);
        QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("assetReportButton")), Qt::LeftButton);
        QVERIFY(testing_support::waitUntil([&] { return f.find<QWidget>(QStringLiteral("assetReportSheet")) != nullptr; }));
        const QList<RecordedRequest> sent = f.servers.primary.requestsTo(QStringLiteral("get_mali_moja_report.php"));
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].path, QStringLiteral("/php_api/get_mali_moja_report.php"));
        QCOMPARE(sent[1].path, QStringLiteral("/get_mali_moja_report.php"));
        // The level is put in upper case and keeps its blank, encoded as "+"; the type is put in
        // upper case with an underscore in its place. The index goes along because the row has
        // one.
        QCOMPARE(sent[0].rawQuery, QStringLiteral("source_level=KANDA+NDOGO&source_row_id=41&asset_type=MALI_HAMISHIKA&asset_index=3"));
        QCOMPARE(f.text(QStringLiteral("reportTitle")), QStringLiteral("Ripoti: Mali 41"));
        // The blanks around the report are cut off, while the line break inside it stays. The
        // clipboard gets this trimmed text as well.
        QCOMPARE(f.find<QPlainTextEdit>(QStringLiteral("reportText"))->toPlainText(), QStringLiteral("RIPOTI YA SERVER\nMstari"));
        f.click(QStringLiteral("copyReportButton"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("RIPOTI YA SERVER\nMstari"));
        QVERIFY(f.waitForMessage(QStringLiteral("Ripoti imenakiliwa kwenye clipboard")));
        f.click(QStringLiteral("closeReportButton"));
        QVERIFY(testing_support::waitUntil([&] { return f.navigator.topOverlay() == nullptr; }));
    }

    void singleAssetReportComposedHere_data()
    {
        // What the php_api address and the root's address answer: each fails in its own way.
        QTest::addColumn<FakeReply>("folderReply");
        QTest::addColumn<FakeReply>("rootReply");
        // The first address fails by the time-out. The second has a body that would be accepted,
        // so the status 500 alone rules it out.
        QTest::newRow("no answer (the time-out), then a status") << FakeReply::noAnswer() << jsonText("{\"success\":true,\"report_text\":\"x\"}", 500);
        // The second reply has a report text, but a false success outweighs it.
        QTest::newRow("not JSON, then a refusal") << jsonText("<html>") << FakeReply::json(Json{{"success", false}, {"report_text", "x"}});
        QTest::newRow("a blank text, then success as text") << FakeReply::json(Json{{"success", true}, {"report_text", "   "}})
                                                            << FakeReply::json(Json{{"success", "true"}, {"report_text", "x"}});
    }
    void singleAssetReportComposedHere()
    {
        QFETCH(FakeReply, folderReply);
        QFETCH(FakeReply, rootReply);
        Fixture f;
        Json withId = flatRow(9);
        withId["mkoa"] = "MBEYA";
        Json noId = flatRow(0);
        // "x1" is no number, so the row counts as having no server id. The blank name below makes
        // the sheet's title fall back to the one without a name.
        noId["source_row_id"] = "x1";
        noId["jina_mali"] = " ";
        f.servers.primary.route(kUnified, FakeReply::json(Json{{"flat_data", Json::array({withId, noId})}, {"count_total", 2}}));
        int asked = 0;
        f.servers.primary.route(QStringLiteral("get_mali_moja_report.php"), [&](const RecordedRequest& r) {
            ++asked;
            return r.path.startsWith(QLatin1String("/php_api/")) ? folderReply : rootReply;
        });
        f.open<MaliZoteReportsPage>();
        f.waitIdle();
        QTest::mouseClick(f.expand(kZoteCard, 0)->findChild<QPushButton*>(QStringLiteral("assetReportButton")), Qt::LeftButton);
        // More time than usual, because in one data row the first address has to time out before
        // the second is asked.
        QVERIFY(testing_support::waitUntil([&] { return f.find<QWidget>(QStringLiteral("assetReportSheet")) != nullptr; }, 8000));
        QCOMPARE(asked, 2);
        // Composed from the row alone: a field without a value gets no line, and the row's id is
        // not printed.
        QCOMPARE(f.find<QPlainTextEdit>(QStringLiteral("reportText"))->toPlainText(),
                 QStringLiteral("RIPOTI YA MALI MOJA\n-------------------\nKiwango: TAWI\nAina ya Mali: MALI KUU\n"
                                "Jina la Mali: Mali 9\nMkoa: MBEYA"));
        // The first sheet must be gone before the next click, or the search for a sheet would find
        // the old one and pass at once.
        f.click(QStringLiteral("closeReportButton"));
        QVERIFY(testing_support::waitUntil([&] { return f.navigator.topOverlay() == nullptr; }));

        // A row without a server id is composed at once, without a request.
        QTest::mouseClick(f.expand(kZoteCard, 1)->findChild<QPushButton*>(QStringLiteral("assetReportButton")), Qt::LeftButton);
        QVERIFY(testing_support::waitUntil([&] { return f.find<QWidget>(QStringLiteral("assetReportSheet")) != nullptr; }));
        // Still the two requests of the first report, so the second one sent none.
        QCOMPARE(asked, 2);
        QCOMPARE(f.text(QStringLiteral("reportTitle")), QStringLiteral("Ripoti ya Mali"));
    }

    // Pressing "show more" takes the focus from the search field, which is no change of the
    // search: the longer list stays once the search pause has passed.
    void moreCardsStayWhenTheSearchFieldLosesTheFocus()
    {
        Fixture f;
        f.servers.primary.route(kUnified, FakeReply::json(flatPage(0, 120, Json(120))));
        f.open<MaliZoteReportsPage>();
        f.waitIdle();
        auto* field = f.find<QLineEdit>(QStringLiteral("searchField"));
        field->setFocus();
        // Focus arrives through the event loop, so it is waited for; without it the click below
        // would take nothing away and the test would prove nothing.
        QVERIFY(testing_support::waitUntil([&] { return field->hasFocus(); }));
        f.click(QStringLiteral("showMoreButton"));
        QVERIFY(!field->hasFocus());
        QTest::qWait(400); // longer than the search pause of 250 ms
        // Two steps of 50. A search started anew by the loss of focus would have put the list back
        // to the first 50.
        QCOMPARE(f.cards(kZoteCard).size(), 100);
        QCOMPARE(f.find<QPushButton>(QStringLiteral("showMoreButton"))->text(), QStringLiteral("Onesha zaidi (100/120)"));
    }

    void longListsArePaged()
    {
        Fixture f;
        f.servers.primary.route(kUnified, FakeReply::json(flatPage(0, 120, Json(120))));
        f.open<MaliZoteReportsPage>();
        f.waitIdle();
        QCOMPARE(f.cards(kZoteCard).size(), 50);
        QCOMPARE(f.find<QPushButton>(QStringLiteral("showMoreButton"))->text(), QStringLiteral("Onesha zaidi (50/120)"));
        f.click(QStringLiteral("showMoreButton"));
        f.click(QStringLiteral("showMoreButton"));
        // The steps go 50, 100, 120: the last one adds the 20 rows that are left.
        QCOMPARE(f.cards(kZoteCard).size(), 120);
        // With nothing left to show the button is hidden, not removed, so it can still be found by
        // name.
        QVERIFY(!f.find<QPushButton>(QStringLiteral("showMoreButton"))->isVisible());
    }
};

KELMO_TEST(MaliZoteReportsTest)
#include "tst_mali_zote_reports.moc"
