// The national asset report used as a user: the list, place names looked up from coordinates
// (the rules of when, the name from the reply, the cache, the pacing and the time-out, the list
// shown before the names arrive), the search, the card lines, the attachment and map links,
// and the XLSX export read back from the file handed to the share facility.
#include "asset_registers/mali_kitaifa_reports_page.h"
#include "asset_reports_fixture.h"
#include "support/test_registry.h"
#include "xlsx_reader.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QDir>

using namespace asset_reports_testing;

namespace {

// The list script is routed on the fixture's primary server and the lookup on a second fake
// server, f.lookup, so requests to the two are counted apart. The card name is the object name by
// which the fixture finds the record cards.
const QString kList = QStringLiteral("get_mali_kitaifa.php");
const QString kLookup = QStringLiteral("reverse");
const QString kCard = QStringLiteral("kitaifaRecordCard");

// Each record has id 1, so the tests tell records apart by title and position. The coordinates and
// the place are Json rather than text so that a test can pass null as well as a string. There is
// no "kata" and no "attachment" key: tests of a null value or of a file name add the key
// themselves.
Json asset(const char* name, const char* mkoa, const Json& gps = "", const Json& place = "")
{
    return Json{{"id", 1},           {"nchi", "TANZANIA"},      {"kanda", "KATI"},   {"mkoa", mkoa},
                {"wilaya", "Wilaya"}, {"jina_la_mali", name},    {"gps_location", gps}, {"mahali_mali_ilipo", place},
                {"created_at", "2026-05-01 08:00:00"}};
}

// The display name is a bare "x", so a page that took it although the address has a road or a city
// would fail the comparisons. With road "Samora" and city "Dar es Salaam" the page is expected to
// show "Mtaa: Samora, Dar es Salaam"; with an empty road, the city alone.
Json place(const char* road, const char* city)
{
    return Json{{"address", {{"road", road}, {"city", city}}}, {"display_name", "x"}};
}

} // namespace

// Each test builds its own Fixture, which holds the fake servers, the link opener, the share
// facility and the folders, then opens the page and reads back what it shows. The page's timings
// and its lookup observer are static and outlive a Fixture, so init() and cleanup() set them
// around each test.
class MaliKitaifaReportsTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // The second value is how long a lookup may wait for its answer and the third is the
        // distance kept between two lookups. With a distance of 0 the tests that are not about
        // pacing do not wait for turns.
        MaliKitaifaReportsPage::setTimingForTesting(std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::milliseconds(0));
    }
    void cleanup()
    {
        // Static settings would otherwise carry over into the next test class that opens this
        // page. The observer has to go too: the pacing test installs a lambda that refers to a
        // list on its own stack, which no longer exists once that test has returned.
        MaliKitaifaReportsPage::setTimingForTesting(std::chrono::seconds(60), std::chrono::seconds(10), std::chrono::seconds(1));
        MaliKitaifaReportsPage::setLookupObserverForTesting({});
    }

    // Covers a refusal by status (500) on the first load, then a reply of the wrong shape once a
    // list is on the screen. In neither case is a message expected.
    void aFirstLoadRefusedShowsNothing()
    {
        Fixture f;
        f.servers.primary.route(kList, jsonText("[]", 500));
        f.open<MaliKitaifaReportsPage>();
        f.waitIdle();
        // value(0) gives a default request when none was recorded, so a page that sent nothing
        // fails this comparison instead of reading past the end of the list.
        QCOMPARE(f.servers.primary.requestsTo(kList).value(0).rawQuery, QStringLiteral("limit=120"));
        QCOMPARE(f.text(QStringLiteral("totalValue")), QStringLiteral("0"));
        QCOMPARE(f.text(QStringLiteral("totalLabel")), QStringLiteral("Jumla ya Mali"));
        QVERIFY(f.cards(kCard).isEmpty());
        QVERIFY(f.messages.isEmpty());
        // A reply that is not a list leaves the list as it was, without a message.
        f.servers.primary.route(kList, FakeReply::json(Json::array({asset("A", "MBEYA")})));
        f.click(QStringLiteral("refreshButton"));
        f.waitIdle();
        QCOMPARE(f.titles(kCard), QStringList{"A"});
        // An object with the records under "data" is not a list for this report. The array in it
        // is empty on purpose: if the page unpacked it, card "A" would disappear.
        f.servers.primary.route(kList, FakeReply::json(Json{{"data", Json::array()}}));
        f.click(QStringLiteral("refreshButton"));
        f.waitIdle();
        QCOMPARE(f.titles(kCard), QStringList{"A"});
        QVERIFY(f.messages.isEmpty());
    }

    // Seven records run through the rules at once. Four need a name and have usable coordinates:
    // rows 0, 1 and 6 share "-6.8, 39.28" and row 5 has "-7, 35.5", which makes two lookups. Row 2
    // has a real place, row 3 no coordinates, and row 4 has coordinates that do not read as two
    // numbers.
    void placeNamesAreLookedUpWhereThePlaceIsBlankOrCoordinates()
    {
        Fixture f;
        Json rows = Json::array({asset("Null place", "DODOMA", "-6.8, 39.28", "null"),
                                 asset("Coordinate place", "DODOMA", "-6.8, 39.28", "1.0, 2.0"),
                                 asset("Real place", "DODOMA", "-6.9, 39.3", "Karibu na kanisa"),
                                 asset("No gps", "DODOMA", "", ""),
                                 asset("Bad gps", "DODOMA", "6.8S 39.2E", ""),
                                 asset("Other gps", "DODOMA", Json(" -7, 35.5 "), nullptr),
                                 asset("Null in capitals", "DODOMA", "-6.8, 39.28", " NULL ")});
        f.servers.primary.route(kList, FakeReply::json(rows));
        // The two answers take the two ways to a name: from the road and city of the address, or,
        // when the address is empty, from the display name with its outer blanks removed.
        f.lookup.route(kLookup, [](const RecordedRequest& r) {
            // The delay of 300 ms leaves time for the checks below that the list is already shown
            // without the name. Without it the name could be on the card before they run.
            if (r.query.queryItemValue(QStringLiteral("lat")) == QLatin1String("-6.8"))
                return FakeReply::json(place("Samora", "Dar es Salaam")).after(300);
            return FakeReply::json(Json{{"address", Json::object()}, {"display_name", " Iringa, Tanzania "}});
        });
        f.open<MaliKitaifaReportsPage>();
        f.waitIdle();
        // The list is shown before the names arrive.
        QCOMPARE(f.titles(kCard).size(), 7);
        QCOMPARE(f.text(QStringLiteral("totalValue")), QStringLiteral("7"));
        // The fixture gives a card's lines as label, "=" and value; the coordinate and place lines
        // have a "*" before the value.
        QWidget* first = f.expand(kCard, 0);
        QVERIFY(f.lines(first).contains(QStringLiteral("GPS Location:=*-6.8, 39.28")));
        QVERIFY(!f.lines(first).join(QLatin1Char(' ')).contains(QLatin1String("Mahali")));  // "null" is left out

        QVERIFY(f.lookup.waitForRequestsTo(kLookup, 2, 5000));
        QVERIFY(testing_support::waitUntil([&] {
            return f.lines(f.cards(kCard).value(0)).contains(QStringLiteral("Mahali Mali Ilipo:=*Mtaa: Samora, Dar es Salaam"));
        }));
        // Waiting for two requests does not show that there is no third, so a surplus lookup gets
        // a moment to arrive before the count. The second answer also needs to be in the cache by
        // the checks below.
        QTest::qWait(100);
        // One lookup per distinct coordinate text; the real place and the unusable ones cost none.
        const QList<RecordedRequest> lookups = f.lookup.requestsTo(kLookup);
        QCOMPARE(lookups.size(), 2);
        QCOMPARE(lookups[0].rawQuery, QStringLiteral("format=jsonv2&addressdetails=1&lat=-6.8&lon=39.28"));
        QCOMPARE(lookups[0].header("User-Agent"), QByteArray("KELMO-KDT/1.0"));
        // The coordinates are sent as parsed numbers, not as typed: " -7, 35.5 " goes out as
        // lat=-7.0 and lon=35.5.
        QCOMPARE(lookups[1].rawQuery, QStringLiteral("format=jsonv2&addressdetails=1&lat=-7.0&lon=35.5"));
        auto* page = qobject_cast<MaliKitaifaReportsPage*>(f.page.data());
        // The cache is keyed by the coordinate text without its outer blanks, not by the numbers
        // sent: the record's " -7, 35.5 " is found under "-7, 35.5", not under "-7.0, 35.5".
        QCOMPARE(page->placeCache().value(QStringLiteral("-6.8, 39.28")), QStringLiteral("Mtaa: Samora, Dar es Salaam"));
        QCOMPARE(page->placeCache().value(QStringLiteral("-7, 35.5")), QStringLiteral("Iringa, Tanzania"));
        QStringList places;
        for (int i = 0; i < 7; ++i) {
            QString shown;
            // The label with its "=" is 19 characters, so mid(20) also skips the "*" before the
            // value. A card without this line leaves the text empty, which is what rows 3 and 4
            // are expected to give.
            for (const QString& line : f.lines(f.expand(kCard, i)))
                if (line.startsWith(QLatin1String("Mahali Mali Ilipo:=")))
                    shown = line.mid(20);
            places << shown;
        }
        // Row 1 had "1.0, 2.0" as its place, yet it gets the name for its gps_location: a place
        // that is itself coordinates counts as missing and is not what is looked up.
        QCOMPARE(places, (QStringList{"Mtaa: Samora, Dar es Salaam", "Mtaa: Samora, Dar es Salaam", "Karibu na kanisa", "", "",
                                      "Iringa, Tanzania", "Mtaa: Samora, Dar es Salaam"}));

        // The cache outlives a reload: no second lookup for the same coordinates.
        f.click(QStringLiteral("refreshButton"));
        f.waitIdle();
        QTest::qWait(150);
        QCOMPARE(f.lookup.requestsTo(kLookup).size(), 2);
    }

    // Two distinct coordinates give two lookups per load. Both fail at the first load, by time-out
    // and by status, so nothing is cached and the refresh has to ask for both again: requests 3
    // and 4.
    void aFailedLookupIsTriedAgainAtTheNextLoad()
    {
        Fixture f;
        // The 200 ms here is the lookup time-out, kept short because the first lookup is left
        // without an answer and the second is expected within 3 seconds.
        MaliKitaifaReportsPage::setTimingForTesting(std::chrono::seconds(5), std::chrono::milliseconds(200), std::chrono::milliseconds(0));
        f.servers.primary.route(kList, FakeReply::json(Json::array({asset("A", "MBEYA", "-8.9,33.4"), asset("B", "MBEYA", "-8.8,33.5")})));
        int asked = 0;
        f.lookup.route(kLookup, [&](const RecordedRequest&) {
            switch (asked++) {
            case 0: return FakeReply::noAnswer();            // the time-out: the next lookup goes on
            // The body holds a usable city, so a page that overlooked the 503 would fill the cache
            // and fail the isEmpty() check below.
            case 1: return jsonText("{\"address\":{\"city\":\"Mbeya\"}}", 503);
            default: return FakeReply::json(place("", "Mbeya"));
            }
        });
        f.open<MaliKitaifaReportsPage>();
        f.waitIdle();
        QVERIFY(f.lookup.waitForRequestsTo(kLookup, 2, 3000));
        // The second request has arrived but its 503 may not have been handled yet. Checking the
        // cache at once would pass even if that answer were about to be stored.
        QTest::qWait(100);
        auto* page = qobject_cast<MaliKitaifaReportsPage*>(f.page.data());
        QVERIFY(page->placeCache().isEmpty());
        QVERIFY(!f.lines(f.expand(kCard, 0)).join(QLatin1Char(' ')).contains(QLatin1String("Mahali")));
        f.click(QStringLiteral("refreshButton"));
        QVERIFY(f.lookup.waitForRequestsTo(kLookup, 4, 3000));
        QVERIFY(testing_support::waitUntil([&] { return page->placeCache().size() == 2; }));
        QVERIFY(testing_support::waitUntil([&] { return f.lines(f.expand(kCard, 1)).contains(QStringLiteral("Mahali Mali Ilipo:=*Mbeya")); }));
    }

    void lookupsArePacedAndSharedByOpenReports_data()
    {
        // How long the window's thread is kept busy while each lookup is answered (0: not at
        // all). A busy thread wakes every waiting lookup late at once; the next one must still
        // keep its distance from the one that left just before it.
        QTest::addColumn<int>("busyMs");
        QTest::newRow("idle") << 0;
        // 400 ms is twice the distance of 200 ms set in the test, so the next lookup is already
        // overdue when the thread is free again.
        QTest::newRow("busy between lookups") << 400;
    }
    // Two open reports with three coordinates each make six lookups in all. Each report asks for
    // the same three places, so a name found by one does not spare the other its lookup; what they
    // share is the order of turns.
    void lookupsArePacedAndSharedByOpenReports()
    {
        QFETCH(int, busyMs);
        Fixture f;
        const auto gap = std::chrono::milliseconds(200);
        // Both time-outs are far above what the test needs. Six answers of 400 ms already keep the
        // thread busy for 2.4 seconds, and a lookup that timed out would disturb the count and the
        // distances.
        MaliKitaifaReportsPage::setTimingForTesting(std::chrono::seconds(20), std::chrono::seconds(20), gap);
        QList<std::chrono::steady_clock::time_point> left;
        // The observer is given the moment at which each lookup leaves the page. The arrival at
        // the fake server would not do, since a busy thread can take up late, and close together,
        // requests that left well apart.
        MaliKitaifaReportsPage::setLookupObserverForTesting([&](std::chrono::steady_clock::time_point at) { left << at; });
        f.servers.primary.route(kList, FakeReply::json(Json::array({asset("A", "X", "1,1"), asset("B", "X", "2,2"), asset("C", "X", "3,3")})));
        f.lookup.route(kLookup, [&](const RecordedRequest&) {
            QElapsedTimer busy;
            busy.start();
            while (busy.elapsed() < busyMs) {
            }
            return FakeReply::json(place("Barabara", "Mji"));
        });
        f.open<MaliKitaifaReportsPage>();
        // A second report open at the same time takes its turn too.
        f.open<MaliKitaifaReportsPage>();
        QVERIFY(f.lookup.waitForRequestsTo(kLookup, 6, 20000));
        // One distance and 100 ms more, 300 ms in all, so that a seventh lookup would have had its
        // turn before the count is taken.
        QTest::qWait(int(gap.count()) + 100);
        QCOMPARE(f.lookup.requestsTo(kLookup).size(), 6);
        QCOMPARE(left.size(), 6);
        for (int i = 1; i < left.size(); ++i) {
            // Microseconds keep the fraction for the message: 199950 is printed as 199.95 ms,
            // where whole milliseconds would say 199. The comparison with the distance is between
            // durations, so the units need no conversion.
            const auto apart = std::chrono::duration_cast<std::chrono::microseconds>(left[i] - left[i - 1]);
            QVERIFY2(apart >= gap, qPrintable(QStringLiteral("lookups %1 and %2 left %3 ms apart")
                                                  .arg(QString::number(i), QString::number(i + 1),
                                                       QString::number(double(apart.count()) / 1000.0))));
        }
    }

    void searchIsAsTyped()
    {
        Fixture f;
        Json rows = Json::array({asset("Shamba Kuu", "MBEYA"), asset("Jengo", "DAR ES SALAAM"), asset("Kiwanja", "ARUSHA"),
                                 asset("Jengo la Ofisi", "MBEYA")});
        // A null name is titled "N/A", and the search must cope with such a record as well as with
        // the named ones.
        rows[2]["jina_la_mali"] = nullptr;
        f.servers.primary.route(kList, [&](const RecordedRequest&) { return FakeReply::json(rows); });
        f.open<MaliKitaifaReportsPage>();
        f.waitIdle();
        QCOMPARE(f.titles(kCard), (QStringList{"Shamba Kuu", "Jengo", "N/A", "Jengo la Ofisi"}));
        // Both matches come from the region "MBEYA" and not from the names, so the search covers
        // more than the title and ignores case. The total follows the records shown, not those
        // loaded.
        f.typeSearch(QStringLiteral("mbeya"));
        QCOMPARE(f.titles(kCard), (QStringList{"Shamba Kuu", "Jengo la Ofisi"}));
        QCOMPARE(f.text(QStringLiteral("totalValue")), QStringLiteral("2"));
        // A leading blank is part of the search.
        f.typeSearch(QStringLiteral(" kuu"));
        QCOMPARE(f.titles(kCard), QStringList{"Shamba Kuu"});
        // The match is inside the region "DAR ES SALAAM" of the record titled "Jengo". This text
        // is still in the search field at the refresh below, which nevertheless shows all four
        // records.
        f.typeSearch(QStringLiteral(" es"));
        QCOMPARE(f.titles(kCard), QStringList{"Jengo"});
        // After a refresh every record is shown until the search text changes.
        f.click(QStringLiteral("refreshButton"));
        f.waitIdle();
        QCOMPARE(f.titles(kCard).size(), 4);
        f.typeSearch(QStringLiteral("jengo"));
        QCOMPARE(f.titles(kCard), (QStringList{"Jengo", "Jengo la Ofisi"}));
    }

    void cardLinesAndAttachment_data()
    {
        // The value is kept as JSON text because the cases differ in kind: the four letters null
        // parse to a JSON null, the same word in quotes to a string, and an empty column means
        // that the key is not added at all.
        QTest::addColumn<QByteArray>("attachment");  // JSON text of the value; empty: no key
        QTest::addColumn<QString>("opened");         // empty: the no-attachment message
        QTest::newRow("file name") << QByteArray("\"hati 1.pdf\"") << "kdt/new/uploads/hati%201.pdf";
        QTest::newRow("null text") << QByteArray("\"null\"") << "";
        QTest::newRow("null") << QByteArray("null") << "";
        QTest::newRow("absent") << QByteArray() << "";
        QTest::newRow("empty") << QByteArray("\"\"") << "";
        // This and the four rows after it name something other than a plain file in the uploads
        // folder: a path, a folder, a full address, a scheme or a backslash. Each must end like a
        // missing attachment, with the message and nothing opened.
        QTest::newRow("path") << QByteArray("\"../../etc/passwd\"") << "";
        QTest::newRow("folder") << QByteArray("\"a/b.pdf\"") << "";
        QTest::newRow("address") << QByteArray("\"https://elsewhere.example/x.pdf\"") << "";
        QTest::newRow("scheme") << QByteArray("\"file:x.pdf\"") << "";
        // Two layers of escaping: the C++ literal holds two backslashes, which JSON reads as one,
        // so the page gets ..\x.pdf.
        QTest::newRow("backslash") << QByteArray("\"..\\\\x.pdf\"") << "";
    }
    void cardLinesAndAttachment()
    {
        QFETCH(QByteArray, attachment);
        QFETCH(QString, opened);
        Fixture f;
        // The record has a real place, "Kilimani", so no lookup is due and none is routed in this
        // test.
        Json r = asset("Makao Makuu", "DODOMA", "-6.17, 35.74", "Kilimani");
        r["kijiji"] = "null";
        r["kitongoji"] = nullptr;
        r["hali_usajili"] = "Imesajiliwa";
        r["ukubwa"] = 3;
        r["aina"] = "Jengo";
        r["aina_mfugo"] = "Ng'ombe";
        r["idadi_mfugo"] = 40;
        r["wilaya"] = nullptr;
        if (!attachment.isEmpty())
            r["attachment"] = *json::tryParse(attachment);
        f.servers.primary.route(kList, FakeReply::json(Json::array({r})));
        f.open<MaliKitaifaReportsPage>();
        f.waitIdle();
        QWidget* card = f.expand(kCard, 0);
        // A null district reads "N/A" in the subtitle, while in the lines below it is left out
        // altogether, as are the null kitongoji and the kijiji holding the text "null". The
        // numbers 3 and 40 are shown as plain text.
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("cardSubtitle"))->text(), QStringLiteral("DODOMA - N/A"));
        QCOMPARE(f.lines(card), (QStringList{"Nchi:=TANZANIA", "Kanda:=KATI", "Mkoa:=DODOMA", "GPS Location:=*-6.17, 35.74",
                                             "Mahali Mali Ilipo:=*Kilimani", "Usajili:=Imesajiliwa", "Ukubwa:=3", "Aina:=Jengo",
                                             "Aina ya Mfugo:=Ng'ombe", "Idadi:=40", "Tarehe:=2026-05-01 08:00:00"}));
        f.click(QStringLiteral("attachmentButton"));
        if (opened.isEmpty()) {
            QVERIFY(f.waitForMessage(QStringLiteral("Mali hii haina kiambatisho")));
            QVERIFY(f.opener.opened.isEmpty());
        } else {
            QVERIFY(f.waitForOpened(1));
            // Compared in fully encoded form, so that the blank in "hati 1.pdf" has to be sent as
            // %20.
            QCOMPARE(f.opener.opened[0].toString(QUrl::FullyEncoded), f.servers.primary.url(opened));
            // One the platform cannot open: nothing happens.
            f.opener.canOpenAnswer = false;
            f.click(QStringLiteral("attachmentButton"));
            QTest::qWait(50);
            QCOMPARE(f.opener.opened.size(), 1);
            QVERIFY(f.messages.isEmpty());
        }
    }

    // The query is chosen in this order: coordinates that parse, written without the blank after
    // the comma, even if there is a place; then the place with its outer blanks kept; then the
    // coordinate text itself, trimmed. " 6.8S 39.2E " therefore becomes 6.8S%2039.2E.
    void mapLinks_data()
    {
        QTest::addColumn<QString>("gps");
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("query");
        QTest::newRow("coordinates") << "-6.8, 39.28" << "Posta" << "-6.8,39.28";
        QTest::newRow("place as typed") << "x" << " Posta Mpya " << "%20Posta%20Mpya%20";
        QTest::newRow("coordinate text itself") << " 6.8S 39.2E " << "" << "6.8S%2039.2E";
    }
    void mapLinks()
    {
        QFETCH(QString, gps);
        QFETCH(QString, place);
        QFETCH(QString, query);
        Fixture f;
        f.servers.primary.route(kList, FakeReply::json(Json::array({asset("A", "X", gps.toStdString(), place.toStdString())})));
        // If a lookup were sent it would fail, so the place in the link can only be the one in the
        // record.
        f.lookup.route(kLookup, jsonText("{}", 500));
        f.open<MaliKitaifaReportsPage>();
        f.waitIdle();
        QWidget* card = f.expand(kCard, 0);
        f.clickLink(card, QStringLiteral("GPS Location:"));
        QVERIFY(f.waitForOpened(1));
        QCOMPARE(f.opener.opened[0].toString(QUrl::FullyEncoded), f.lookup.url(QStringLiteral("maps/search/?api=1&query=")) + query);
        // The next two clicks fail in different ways, first an opener that refuses and then one
        // that reports an error. The user is to see the same message for both.
        f.opener.script({FakeUrlOpener::Answer::Refused, FakeUrlOpener::Answer::Error});
        f.clickLink(card, QStringLiteral("GPS Location:"));
        QVERIFY(f.waitForMessage(QStringLiteral("Imeshindikana kufungua browser.")));
        // Without this the wait after the next click would be met by the message of the click
        // before it.
        f.messages.clear();
        f.clickLink(card, QStringLiteral("GPS Location:"));
        QVERIFY(f.waitForMessage(QStringLiteral("Imeshindikana kufungua browser.")));
    }

    void xlsxExportOfTheShownRecords()
    {
        Fixture f;
        // Row 0 has no "kata" key and row 2 is given a null one, which are the two ways a value
        // can lack. Row 2 also has characters that are markup in the XML inside an XLSX file.
        Json rows = Json::array({asset("Makao Makuu", "DODOMA", "-6.17, 35.74", "Kilimani"), asset("Shamba", "MBEYA"),
                                 asset("Ofisi <Kuu> & \"Ndogo\"", "DODOMA")});
        rows[0]["hali_usajili"] = "Imesajiliwa";
        rows[0]["ukubwa"] = 2.5;
        rows[0]["aina"] = "Jengo";
        rows[2]["kata"] = nullptr;
        rows[2]["aina"] = "null";
        f.servers.primary.route(kList, FakeReply::json(Json::array()));
        f.open<MaliKitaifaReportsPage>();
        f.waitIdle();
        // Nothing shown: the Excel button does nothing.
        f.click(QStringLiteral("excelButton"));
        QTest::qWait(50);
        QVERIFY(f.share.calls.isEmpty());

        f.servers.primary.route(kList, FakeReply::json(rows));
        f.click(QStringLiteral("refreshButton"));
        f.waitIdle();
        // Leaves rows 0 and 2, so the sheet has three rows with its header and "Shamba" must not
        // be in it.
        f.typeSearch(QStringLiteral("dodoma"));
        f.click(QStringLiteral("excelButton"));
        QVERIFY(testing_support::waitUntil([&] { return f.share.calls.size() == 1; }));
        const FakeShareService::Call call = f.share.calls[0];
        QCOMPARE(call.text, QStringLiteral("Ripoti ya Mali Kitaifa"));
        const QFileInfo file(call.filePath);
        QCOMPARE(file.fileName(), QStringLiteral("Ripoti_Mali_Kitaifa.xlsx"));
        // In a folder of its own under the user's temporary folder, readable by the user only.
        QCOMPARE(QFileInfo(file.absolutePath()).absolutePath(), QFileInfo(f.folders.temporary()).absoluteFilePath());
        QCOMPARE(QFileInfo(file.absolutePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());

        // The folder goes with the file once the file has been handed on.
        QVERIFY(call.fileExisted);
        QVERIFY(testing_support::waitUntil([&] { return !QFileInfo::exists(file.absolutePath()); }));
        QVERIFY(QDir(f.folders.temporary()).entryList({QStringLiteral("kelmo-export-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());

        // Read from the bytes the fake share facility kept at the time of the call, because the
        // file itself has been removed by now.
        const xlsx_reader::Workbook book = xlsx_reader::readBytes(call.content);
        QVERIFY(book.valid);
        QCOMPARE(book.sheetNames, QStringList{"Ripoti_ya_Mali"});
        QCOMPARE(book.row(1, 12), (QStringList{"NCHI", "KANDA", "MKOA", "WILAYA", "KATA", "JINA LA MALI", "GPS LOCATION",
                                               "MAHALI MALI ILIPO", "USAJILI", "UKUBWA", "AINA", "TAREHE"}));
        QCOMPARE(book.rowCount(), 3);
        QCOMPARE(book.row(2, 12), (QStringList{"TANZANIA", "KATI", "DODOMA", "Wilaya", "", "Makao Makuu", "-6.17, 35.74",
                                               "Kilimani", "Imesajiliwa", "2.5", "Jengo", "2026-05-01 08:00:00"}));
        // Every cell of the report is written: a missing or null value as an empty text cell;
        // the text "null" is written as it is; markup stays text.
        for (int row = 1; row <= 3; ++row)
            for (int column = 1; column <= 12; ++column)
                QVERIFY2(book.has(row, column), qPrintable(QStringLiteral("no cell at row %1, column %2").arg(row).arg(column)));
        QCOMPARE(book.cell(2, 5), QString());
        QCOMPARE(book.cell(3, 5), QString());
        QCOMPARE(book.cell(3, 6), QStringLiteral("Ofisi <Kuu> & \"Ndogo\""));
        QCOMPARE(book.cell(3, 11), QStringLiteral("null"));
        // Every cell is a text cell.
        QVERIFY(!book.cellTypes.isEmpty());
        // "s" is the cell type of a shared string, so the size 2.5, a number in the reply, is also
        // stored as text.
        for (const QString& type : book.cellTypes)
            QCOMPARE(type, QStringLiteral("s"));

        // A share that succeeds ends the export without a message.
        QVERIFY(f.messages.isEmpty());
    }

    // When the share facility fails, the export is kept in the downloads folder (the documents
    // folder without one), under a name of its own when one of that name is there, and the
    // message says where, as the feedback exports do; "Fungua" opens it.
    void aFailedShareKeepsTheExport_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("downloads");
        QTest::addColumn<bool>("earlier"); // an earlier export of that name is in the folder
        QTest::newRow("Excel") << "excelButton" << "Ripoti_Mali_Kitaifa.xlsx" << true << false;
        QTest::newRow("Excel beside an earlier one") << "excelButton" << "Ripoti_Mali_Kitaifa.xlsx" << true << true;
        QTest::newRow("Excel, no downloads folder") << "excelButton" << "Ripoti_Mali_Kitaifa.xlsx" << false << false;
        QTest::newRow("Print/PDF") << "pdfButton" << "Ripoti_Mali_Kitaifa.pdf" << true << false;
    }
    void aFailedShareKeepsTheExport()
    {
        QFETCH(QString, button);
        QFETCH(QString, fileName);
        QFETCH(bool, downloads);
        QFETCH(bool, earlier);
        Fixture f;
        f.folders.hasDownloads = downloads;
        const QDir folder(downloads ? f.folders.downloadsPath() : f.folders.documentsPath());
        // The earlier file is given exactly the name the export would take, with content of its
        // own, so that an overwrite shows up both in the file count and in the comparison of its
        // bytes.
        QFile earlierFile(folder.filePath(fileName));
        if (earlier) {
            QVERIFY(earlierFile.open(QIODevice::WriteOnly));
            earlierFile.write("earlier");
            earlierFile.close();
        }
        f.servers.primary.route(kList, FakeReply::json(Json::array({asset("Makao Makuu", "DODOMA"), asset("Shamba", "MBEYA")})));
        f.open<MaliKitaifaReportsPage>();
        f.waitIdle();
        f.share.failure = QStringLiteral("xdg-email ilishindwa (3)");
        f.click(button);
        // The share call is recorded before the export is kept and the message shown. Waiting for
        // the call alone could look into the folder too early.
        QVERIFY(testing_support::waitUntil([&] { return f.share.calls.size() == 1 && !f.messages.isEmpty(); }, 15000));
        // The part before the dot followed by "*" finds the export under its plain name as well as
        // under a name extended to avoid the earlier file.
        QStringList kept = folder.entryList({fileName.section(QLatin1Char('.'), 0, 0) + QStringLiteral("*")}, QDir::Files);
        QCOMPARE(kept.size(), earlier ? 2 : 1);
        if (earlier) {
            // Left as it was; the new one has a name of its own.
            kept.removeAll(fileName);
            QVERIFY(earlierFile.open(QIODevice::ReadOnly));
            QCOMPARE(earlierFile.readAll(), QByteArray("earlier"));
            // However the name was made distinct, it has to keep its extension: section 1 of
            // "Ripoti_Mali_Kitaifa.xlsx" is "xlsx", so the name must end in ".xlsx".
            QVERIFY(kept.first().endsWith(QLatin1Char('.') + fileName.section(QLatin1Char('.'), 1)));
        } else {
            QCOMPARE(kept.first(), fileName);
        }
        const QString path = folder.filePath(kept.first());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), f.share.calls[0].content);
        QCOMPARE(f.messages, QStringList{QStringLiteral("Ripoti ya Mali Kitaifa\nFaili: ") + path
                                         + QStringLiteral("\n(Share haikufunguka, fungua faili moja kwa moja.)")});
        QCOMPARE(f.navigator.snackBar()->durationMs(), 0);
        testing_support::clickEnabledButton(&f.navigator, QStringLiteral("snackBarAction"));
        QVERIFY(testing_support::waitUntil([&] { return !f.opener.opened.isEmpty(); }));
        QCOMPARE(f.opener.opened.first(), QUrl::fromLocalFile(path));
        // Nothing is left in the temporary folder.
        QVERIFY(testing_support::waitUntil([&] {
            return QDir(f.folders.temporary()).entryList({QStringLiteral("kelmo-export-*")}, QDir::AllEntries | QDir::Hidden).isEmpty();
        }));
    }

    // An export that fails says so, in the error style: no folder to keep it in once the share
    // failed, or a downloads "folder" that is a file.
    void aFailedExportIsSaid_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("fault");     // "nowhere", "file" (Downloads is a file)
        QTest::addColumn<QString>("message");
        QTest::newRow("Excel, nowhere to keep it") << "excelButton" << "nowhere"
                                                   << "Imeshindikana ku-export Excel: Exception: Hakuna folda ya kuhifadhi faili.";
        QTest::newRow("Print/PDF, nowhere to keep it") << "pdfButton" << "nowhere"
                                                       << "Imeshindikana ku-export PDF: Exception: Hakuna folda ya kuhifadhi faili.";
        // Only the start of the message is compared. What follows the last colon is left open
        // here.
        QTest::newRow("Excel, Downloads is a file") << "excelButton" << "file" << "Imeshindikana ku-export Excel: Exception: Folda haiwezi kutengenezwa: ";
    }
    void aFailedExportIsSaid()
    {
        QFETCH(QString, button);
        QFETCH(QString, fault);
        QFETCH(QString, message);
        Fixture f;
        f.servers.primary.route(kList, FakeReply::json(Json::array({asset("Makao Makuu", "DODOMA"), asset("Shamba", "MBEYA")})));
        f.open<MaliKitaifaReportsPage>();
        f.waitIdle();
        // The share has to fail first, since an export is put into a folder of the user only after
        // that.
        f.share.failure = QStringLiteral("xdg-email ilishindwa (3)");
        if (fault == QLatin1String("nowhere")) {
            f.folders.hasDownloads = false;
            f.folders.hasDocuments = false;
        } else {
            // An ordinary file takes the place of the folder at the same path, so the folder is
            // neither there nor can it be created.
            QVERIFY(QDir(f.folders.downloadsPath()).removeRecursively());
            QFile file(f.folders.downloadsPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
        }
        f.click(button);
        QVERIFY(testing_support::waitUntil([&] { return !f.messages.isEmpty(); }, 15000));
        QVERIFY2(f.messages.last().startsWith(message), qPrintable(f.messages.last()));
        QCOMPARE(f.navigator.snackBar()->kind(), SnackBar::Kind::Error);
    }

    void pdfOfTheShownRecordsIsShared()
    {
        Fixture f;
        Json rows = Json::array({asset("Makao Makuu", "DODOMA", "", "Kilimani"), asset("Shamba la Inyala", "MBEYA")});
        f.servers.primary.route(kList, FakeReply::json(rows));
        f.open<MaliKitaifaReportsPage>();
        f.waitIdle();
        f.typeSearch(QStringLiteral("mbeya"));
        f.click(QStringLiteral("pdfButton"));
        QVERIFY(testing_support::waitUntil([&] { return f.share.calls.size() == 1; }, 15000));
        QCOMPARE(QFileInfo(f.share.calls[0].filePath).fileName(), QStringLiteral("Ripoti_Mali_Kitaifa.pdf"));
        // Handed on, then removed with its folder.
        QVERIFY(f.share.calls[0].fileExisted);
        QVERIFY(testing_support::waitUntil([&] { return !QFileInfo::exists(QFileInfo(f.share.calls[0].filePath).absolutePath()); }));
        // The shared file is removed once handed on, so its bytes are written to a temporary
        // folder of the test's own for pdftotext to read.
        QTemporaryDir kept;
        QFile copy(kept.filePath(QStringLiteral("shared.pdf")));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(f.share.calls[0].content);
        copy.close();
        QProcess text;
        // The last argument "-" sends the text to standard output. The test needs pdftotext on the
        // machine: if it cannot be started, waitForFinished() returns false and the test fails
        // there.
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), copy.fileName(), QStringLiteral("-")});
        QVERIFY(text.waitForFinished(30000));
        const QString out = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY2(out.contains(QLatin1String("KELMO - RIPOTI KAMILI YA MALI ZA KITAIFA")), qPrintable(out));
        QVERIFY(out.contains(QLatin1String("Jumla ya Mali: 1")));
        QVERIFY(out.contains(QLatin1String("Shamba la Inyala")));
        // The record's "2026-05-01 08:00:00" is printed as the date alone, unlike in the XLSX
        // export, which keeps the time.
        QVERIFY(out.contains(QLatin1String("2026-05-01")));
        QVERIFY(!out.contains(QLatin1String("08:00:00")));
        QVERIFY(!out.contains(QLatin1String("Makao Makuu")));
    }

    void closingWhileLookupsRunChangesNothing()
    {
        Fixture f;
        // The distance of 100 ms and the answer after 150 ms leave the first lookup open and the
        // second still to come when the page is closed.
        MaliKitaifaReportsPage::setTimingForTesting(std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::milliseconds(100));
        f.servers.primary.route(kList, FakeReply::json(Json::array({asset("A", "X", "1,1"), asset("B", "X", "2,2")})));
        f.lookup.route(kLookup, FakeReply::json(place("R", "C")).after(150));
        f.open<MaliKitaifaReportsPage>();
        QVERIFY(f.lookup.waitForRequestsTo(kLookup, 1, 3000));
        f.closePage();
        QVERIFY(!f.page);
        // Long enough for the first answer to arrive after the page has gone and for the second
        // lookup to have had its turn, so a count of 1 shows that closing ended the series.
        QTest::qWait(400);
        QCOMPARE(f.lookup.requestsTo(kLookup).size(), 1);
    }
};

KELMO_TEST(MaliKitaifaReportsTest)
#include "tst_mali_kitaifa_reports.moc"
