// The branch asset report used as a user: the list request and its reply shapes and failures,
// the search over branch, region and district, the card lines, the movable-asset and
// livestock sub-lists, the document link with its safe form, and the map link.
#include "asset_registers/mali_tawi_reports_page.h"
#include "asset_reports_fixture.h"
#include "support/test_registry.h"

using namespace asset_reports_testing;

namespace {

const QString kTawiCard = QStringLiteral("tawiRecordCard");

// The id is 1 in each record built here, so a list made from several of them also shows that rows
// sharing an id keep their own cards.
Json branch(const char* name, const char* mkoa, const char* wilaya)
{
    return Json{{"id", 1}, {"jina_tawi", name}, {"mkoa", mkoa}, {"wilaya", wilaya}, {"jina_mali", "Kiwanja"}};
}

} // namespace

// Each test builds its own Fixture, so no routes, opened links or messages carry over. The routes
// are set before the page is opened, because opening it already starts the first load. The tests
// then wait for the page to be idle before reading cards or text, unless the loading state itself
// is under test.
class MaliTawiReportsTest : public QObject {
    Q_OBJECT

private slots:
    void replyShapesAndFailures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("message");
        // Four entries of which two are objects: the number 7 and the text "x" make no card, and
        // the null name gets the fallback title. Hence the two expected titles, and a total of 2.
        const QByteArray records = "[{\"jina_tawi\":\"Mbeya Mjini\",\"mkoa\":\"MBEYA\"},{\"jina_tawi\":null},7,\"x\"]";
        QTest::newRow("bare array") << records << 200 << QStringList{"Mbeya Mjini", "Jina la Tawi halijatajwa"} << QString();
        QTest::newRow("under data") << QByteArray("{\"success\":true,\"data\":" + records + "}") << 200
                                    << QStringList{"Mbeya Mjini", "Jina la Tawi halijatajwa"} << QString();
        // An object without a list under "data" counts as a failure, not as an empty list, even
        // though the records are there under another key.
        QTest::newRow("other key") << QByteArray("{\"rows\":" + records + "}") << 200 << QStringList{}
                                   << QStringLiteral("Exception: Muundo wa data sio sahihi.");
        // A body of blanks gets its own message, different from the one for unreadable JSON, so it
        // has to be recognised apart from a parse error.
        QTest::newRow("blanks") << QByteArray(" \n\t ") << 200 << QStringList{}
                                << QStringLiteral("Exception: Hakuna data ya mali za tawi iliyorejeshwa.");
        // The body is a valid empty list, so the status alone makes this load fail.
        QTest::newRow("status 500") << QByteArray("[]") << 500 << QStringList{} << QStringLiteral("Exception: Server error: 500");
        // The one message here without the "Exception" prefix: an empty list is a successful load,
        // so the total is still shown, as 0.
        QTest::newRow("empty list") << QByteArray("[]") << 200 << QStringList{} << QStringLiteral("Hakuna taarifa za mali za tawi.");
    }
    void replyShapesAndFailures()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QStringList, titles);
        QFETCH(QString, message);
        Fixture f;
        f.servers.primary.route(QStringLiteral("get_mali_tawi.php"), jsonText(body, status));
        f.open<MaliTawiReportsPage>();
        f.waitIdle();
        const QList<RecordedRequest> sent = f.servers.primary.requestsTo(QStringLiteral("get_mali_tawi.php"));
        // One request for one opening: a bad reply or status is reported without asking again.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("GET"));
        QCOMPARE(sent[0].rawQuery, QStringLiteral("limit=120"));
        QCOMPARE(f.titles(kTawiCard), titles);
        QCOMPARE(f.bodyMessage(), message);
        // The total is shown only when the load did not fail.
        const bool failed = message.startsWith(QLatin1String("Exception"));
        // The label counts cards, not entries in the reply: the four-entry list gives 2, the empty
        // list gives 0, and a failed load leaves the label blank.
        QCOMPARE(f.text(QStringLiteral("totalLabel")),
                 failed ? QString() : QStringLiteral("Jumla ya Matawi yenye Mali: ") + QString::number(titles.size()));
    }

    // Three loads of one open page, the route being replaced before each refresh. An error from
    // one load must neither block the next nor stay on screen after a good reply.
    void aNetworkFailureShowsItsTextAndTheRefreshTriesAgain()
    {
        Fixture f;
        f.servers.primary.route(QStringLiteral("get_mali_tawi.php"), FakeReply::drop());
        f.open<MaliTawiReportsPage>();
        f.waitIdle();
        // The wording for a dropped connection comes from outside the page, so the test asks just
        // for some text without the "Exception" prefix that the page's own failures carry.
        QVERIFY(!f.bodyMessage().isEmpty());
        QVERIFY(!f.bodyMessage().startsWith(QLatin1String("Exception")));
        // Invalid JSON shows the platform's own text.
        f.servers.primary.route(QStringLiteral("get_mali_tawi.php"), jsonText("[{"));
        f.click(QStringLiteral("refreshButton"));
        f.waitIdle();
        QCOMPARE(f.bodyMessage(), QStringLiteral("Jibu la server halikuweza kusomwa."));
        f.servers.primary.route(QStringLiteral("get_mali_tawi.php"), FakeReply::json(Json::array({branch("Iringa", "IRINGA", "Mufindi")})));
        f.click(QStringLiteral("refreshButton"));
        f.waitIdle();
        QCOMPARE(f.titles(kTawiCard), QStringList{"Iringa"});
    }

    void theRefreshIsDisabledWhileLoading()
    {
        Fixture f;
        // The 400 ms delay keeps the load running while the button is checked; with an immediate
        // reply the loading state could be over before it is seen.
        f.servers.primary.route(QStringLiteral("get_mali_tawi.php"), FakeReply::json(Json::array()).after(400));
        f.open<MaliTawiReportsPage>();
        QVERIFY(f.loading());
        QVERIFY(!f.find<QAbstractButton>(QStringLiteral("refreshButton"))->isEnabled());
        f.waitIdle();
        QVERIFY(f.find<QAbstractButton>(QStringLiteral("refreshButton"))->isEnabled());
    }

    void searchLooksAtBranchRegionAndDistrictOnly()
    {
        Fixture f;
        Json rows = Json::array({branch("Kati Kuu", "ARUSHA", "Meru"), branch("Ilala", "DAR ES SALAAM", "Ilala"),
                                 branch("Mwanga", "KILIMANJARO", "Mwanga")});
        // Puts "arusha" into the asset name of a row whose branch, region and district lack it. If
        // the search also read the asset name, the first search below would find "Ilala" besides
        // "Kati Kuu".
        rows[1]["jina_mali"] = "Shamba la arusha";
        // The handler reads rows anew at each request, so the record added further down reaches
        // the page with the refresh; a fixed reply would go on sending the first three.
        f.servers.primary.route(QStringLiteral("get_mali_tawi.php"), [&](const RecordedRequest&) { return FakeReply::json(rows); });
        f.open<MaliTawiReportsPage>();
        f.waitIdle();
        // The blanks around the word are dropped and the case is ignored, so it matches the region
        // "ARUSHA". The total follows the filter: 1, not 3.
        f.typeSearch(QStringLiteral("  arusha  "));
        QCOMPARE(f.titles(kTawiCard), QStringList{"Kati Kuu"});
        QCOMPARE(f.text(QStringLiteral("totalLabel")), QStringLiteral("Jumla ya Matawi yenye Mali: 1"));
        f.typeSearch(QStringLiteral("MWANGA"));
        QCOMPARE(f.titles(kTawiCard), QStringList{"Mwanga"});
        // A search without a match shows the same text as an empty list from the server.
        f.typeSearch(QStringLiteral("hakuna"));
        QCOMPARE(f.bodyMessage(), QStringLiteral("Hakuna taarifa za mali za tawi."));
        // The search text stays across a reload and is applied to the new records.
        f.typeSearch(QStringLiteral("ilala"));
        // The refresh now brings four rows. "ilala" is not typed again, yet just the two rows
        // containing it are shown.
        rows.push_back(branch("Ilala Mashariki", "DAR ES SALAAM", "Ilala"));
        f.click(QStringLiteral("refreshButton"));
        f.waitIdle();
        QCOMPARE(f.titles(kTawiCard), (QStringList{"Ilala", "Ilala Mashariki"}));
    }

    void cardLinesSubListsAndLinks()
    {
        Fixture f;
        // The record mixes filled fields with three kinds of empty one: the text "null", a JSON
        // null and an empty text. The movable-asset list also holds a bare 5 among its objects.
        Json r = Json{{"id", 4},
                      {"jina_tawi", "Mbalizi"},
                      {"mkoa", "MBEYA"},
                      {"wilaya", "Mbeya Vijijini"},
                      {"kata", "null"},
                      {"kijiji", nullptr},
                      {"kitongoji", ""},
                      {"jina_mali", "Kanisa"},
                      {"gps_location", "-8.9, 33.46"},
                      {"mahali_mali_ilipo", "Karibu na soko"},
                      {"ukubwa", 1200},
                      {"inatambulika", "Ndio"},
                      {"hali_usajili", "Imesajiliwa"},
                      {"namba_usajili_mali_tawi", "TW-77"},
                      {"ulinzi", "Ukuta, Mlinzi"},
                      {"document_path", "uploads/tawi/hati ya 4.pdf"},
                      {"created_at", "2026-03-01 10:00:00"},
                      {"mali_hamishika", Json::array({Json{{"jina_mali_hamishika", "Pikipiki"}, {"namba_usajili", "MC 123"},
                                                           {"aina", "Honda"}, {"muundo", nullptr}},
                                                      5})},
                      {"mifugo", Json::array({Json{{"aina_mfugo", "Ng'ombe"}, {"idadi_mfugo", 12}, {"mahali_mfugo", "Zizini"}}})}};
        f.servers.primary.route(QStringLiteral("get_mali_tawi.php"), FakeReply::json(Json::array({r})));
        f.open<MaliTawiReportsPage>();
        f.waitIdle();
        QWidget* card = f.expand(kTawiCard, 0);
        QVERIFY(card);
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("cardSubtitle"))->text(), QStringLiteral("MBEYA - Mbeya Vijijini"));
        QWidget* details = card->findChild<QWidget*>(QStringLiteral("cardDetails"));
        QWidget* movable = details->findChild<QWidget*>(QStringLiteral("maliHamishikaList"));
        QWidget* livestock = details->findChild<QWidget*>(QStringLiteral("mifugoList"));
        QVERIFY(movable && livestock);
        // The two sub-lists lie inside the details widget, so the comparison takes the first
        // twelve lines, the card's own, and the sub-lists are checked by themselves below.
        QStringList all = f.lines(details);
        const QStringList own = all.mid(0, 12);
        // The JSON null in kijiji and the empty kitongoji give no line, while the text "null" in
        // kata is shown as it stands. The star marks the value that is a link, the one clicked
        // below.
        QCOMPARE(own, (QStringList{"Mkoa=MBEYA", "Wilaya=Mbeya Vijijini", "Kata=null", "Jina la Mali=Kanisa",
                                   "GPS Location=-8.9, 33.46", "Mahali Mali Ilipo=*Karibu na soko", "Ukubwa=1200",
                                   "Inatambulika?=Ndio", "Hali ya Usajili=Imesajiliwa", "Namba ya Usajili=TW-77",
                                   "Ulinzi=Ukuta, Mlinzi", "Imehifadhiwa Tarehe=2026-03-01 10:00:00"}));
        // The null muundo leaves no line, and the asset's name is not among the lines either.
        QCOMPARE(f.lines(movable), (QStringList{"Namba ya Usajili=MC 123", "Aina=Honda"}));
        // One item from two entries: the bare 5 is passed over.
        QCOMPARE(f.findAll<QFrame>(QStringLiteral("maliHamishikaItem"), movable).size(), 1);
        QCOMPARE(f.lines(livestock), (QStringList{"Aina ya Mfugo=Ng'ombe", "Idadi=12", "Mahali Ilipo=Zizini"}));

        // The place opens the map at the coordinates.
        f.clickLink(details, QStringLiteral("Mahali Mali Ilipo"));
        QVERIFY(f.waitForOpened(1));
        // The query is built from the two numbers, so the blank after the comma in "-8.9, 33.46"
        // is gone.
        QCOMPARE(f.opener.opened[0], QUrl(f.lookup.url(QStringLiteral("maps/search/?api=1&query=-8.9,33.46"))));
        // The document opens under the server's root, its segments encoded.
        f.click(QStringLiteral("documentButton"));
        // The count runs from the start of the test, so the map link is number one and the
        // document number two.
        QVERIFY(f.waitForOpened(2));
        // The fully encoded form is compared because the default text of a QUrl turns %20 back
        // into a blank, which would hide whether the segments were encoded.
        QCOMPARE(f.opener.opened[1].toString(QUrl::FullyEncoded),
                 f.servers.primary.url(QStringLiteral("uploads/tawi/hati%20ya%204.pdf")));
    }

    void documentLinkRules_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("opened");  // empty: refused with the no-document message
        QTest::newRow("relative") << "uploads/a.pdf" << "uploads/a.pdf";
        // The leading slash adds nothing: this path and the one above lead to the same address
        // under the server's root.
        QTest::newRow("leading slash") << "/uploads/a.pdf" << "uploads/a.pdf";
        // Here the text "null" means no document, unlike in the card lines, where it is printed.
        // The next row shows that case and outer blanks make no difference.
        QTest::newRow("null text") << "null" << "";
        QTest::newRow("Null text") << " NULL " << "";
        QTest::newRow("scheme") << "https://elsewhere.example/a.pdf" << "";
        QTest::newRow("file scheme") << "file:/etc/passwd" << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << "";
        // By the URL rules a path starting with two slashes names another host, so joining it to
        // the root would leave the server.
        QTest::newRow("two slashes") << "//elsewhere.example/a.pdf" << "";
        // The first ".." cancels "uploads" and the second climbs above the root.
        QTest::newRow("dot dot") << "uploads/../../secret" << "";
        QTest::newRow("backslash") << "uploads\\a.pdf" << "";
        // The question mark and the equals sign are encoded as %3F and %3D, so the whole text
        // remains a file name and does not start a query.
        QTest::newRow("query stays a name") << "uploads/a.pdf?x=1" << "uploads/a.pdf%3Fx%3D1";
    }
    void documentLinkRules()
    {
        QFETCH(QString, path);
        QFETCH(QString, opened);
        Fixture f;
        Json r = branch("Tawi A", "MBEYA", "Kyela");
        r["document_path"] = path.toStdString();
        f.servers.primary.route(QStringLiteral("get_mali_tawi.php"), FakeReply::json(Json::array({r})));
        f.open<MaliTawiReportsPage>();
        f.waitIdle();
        f.expand(kTawiCard, 0);
        // The button is there for refused paths too: the path is judged when it is pressed, and
        // the refusal comes as a message.
        f.click(QStringLiteral("documentButton"));
        if (opened.isEmpty()) {
            QVERIFY(f.waitForMessage(QStringLiteral("Hakuna kiambatisho cha kuonyesha.")));
            // Both of the opener's records must stay empty, which shows that a refused path stops
            // inside the page and never reaches the opener.
            QVERIFY(f.opener.opened.isEmpty());
            QVERIFY(f.opener.asked.isEmpty());
        } else {
            QVERIFY(f.waitForOpened(1));
            QCOMPARE(f.opener.opened[0].toString(QUrl::FullyEncoded), f.servers.primary.url(opened));
        }
    }

    void aDocumentThePlatformCannotOpenIsNamed()
    {
        Fixture f;
        Json r = branch("Tawi A", "MBEYA", "Kyela");
        r["document_path"] = "uploads/a.pdf";
        f.servers.primary.route(QStringLiteral("get_mali_tawi.php"), FakeReply::json(Json::array({r})));
        // The path is a good one, so the opener's answer alone decides. The message must name the
        // full address under the server's root, not the path from the record.
        f.opener.canOpenAnswer = false;
        f.open<MaliTawiReportsPage>();
        f.waitIdle();
        f.expand(kTawiCard, 0);
        f.click(QStringLiteral("documentButton"));
        QVERIFY(f.waitForMessage(QStringLiteral("Imeshindwa kufungua: ") + f.servers.primary.url(QStringLiteral("uploads/a.pdf"))));
        QVERIFY(f.opener.opened.isEmpty());
    }

    void mapLinkRules_data()
    {
        QTest::addColumn<QString>("gps");
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("query");  // empty: no link at all
        // With both values usable, the coordinates win over the place.
        QTest::newRow("coordinates") << "-6.8, 39.28" << "Posta" << "-6.8,39.28";
        // The numbers are read and written out again, not copied: "-6,39" becomes "-6.0,39.0".
        QTest::newRow("whole numbers") << "-6,39" << "Posta" << "-6.0,39.0";
        // The text is no pair of numbers, so the place is used instead. Its outer blanks are kept
        // and appear as %20 at both ends.
        QTest::newRow("bad coordinates") << "6.8S 39.2E" << " Dodoma Mjini " << "%20Dodoma%20Mjini%20";
        // The link sits on the place line, so good coordinates without a place have nothing to be
        // clicked on.
        QTest::newRow("coordinates without place") << "-6.8, 39.28" << "" << "";
    }
    void mapLinkRules()
    {
        QFETCH(QString, gps);
        QFETCH(QString, place);
        QFETCH(QString, query);
        Fixture f;
        Json r = branch("Tawi A", "DODOMA", "Dodoma");
        r["gps_location"] = gps.toStdString();
        r["mahali_mali_ilipo"] = place.toStdString();
        f.servers.primary.route(QStringLiteral("get_mali_tawi.php"), FakeReply::json(Json::array({r})));
        f.open<MaliTawiReportsPage>();
        f.waitIdle();
        QWidget* card = f.expand(kTawiCard, 0);
        if (query.isEmpty()) {
            QVERIFY(f.findAll<QLabel>(QStringLiteral("detailLink"), card).isEmpty());
            return;
        }
        f.clickLink(card, QStringLiteral("Mahali Mali Ilipo"));
        QVERIFY(f.waitForOpened(1));
        QCOMPARE(f.opener.opened[0].toString(QUrl::FullyEncoded),
                 f.lookup.url(QStringLiteral("maps/search/?api=1&query=")) + query);
        // A map the platform cannot open says so.
        f.opener.canOpenAnswer = false;
        f.clickLink(card, QStringLiteral("Mahali Mali Ilipo"));
        QVERIFY(f.waitForMessage(QStringLiteral("Imeshindikana kufungua ramani.")));
        // The count is still 1 from the first click, so the second one opened nothing.
        QCOMPARE(f.opener.opened.size(), 1);
    }

    void subListsNeedArraysOfObjects()
    {
        Fixture f;
        Json rows = Json::array();
        // Absent, null, an empty array, a text holding an array, an array without objects.
        const Json values[] = {Json(), Json(nullptr), Json::array(), Json("[{\"aina\":\"x\"}]"), Json::array({1, "a"})};
        for (int i = 0; i < 5; ++i) {
            Json r = branch("Tawi", "MBEYA", "Kyela");
            // Row 0 keeps both keys out of the record altogether, which is a different case from
            // the null in row 1; values[0] is therefore never read.
            if (i > 0) {
                r["mali_hamishika"] = values[i];
                r["mifugo"] = values[i];
            }
            rows.push_back(r);
        }
        f.servers.primary.route(QStringLiteral("get_mali_tawi.php"), FakeReply::json(rows));
        f.open<MaliTawiReportsPage>();
        f.waitIdle();
        // An unusable sub-list costs the record nothing but that list: all five cards are still
        // made.
        QCOMPARE(f.cards(kTawiCard).size(), 5);
        for (int i = 0; i < 5; ++i) {
            QWidget* card = f.expand(kTawiCard, i);
            QVERIFY(!card->findChild<QWidget*>(QStringLiteral("maliHamishikaList")));
            QVERIFY(!card->findChild<QWidget*>(QStringLiteral("mifugoList")));
            // A record without a document has no document button.
            QVERIFY(!card->findChild<QPushButton*>(QStringLiteral("documentButton")));
        }
    }

    void closingWhileLoadingChangesNothing()
    {
        Fixture f;
        f.servers.primary.route(QStringLiteral("get_mali_tawi.php"), FakeReply::json(Json::array({branch("A", "B", "C")})).after(200));
        f.open<MaliTawiReportsPage>();
        f.closePage();
        QVERIFY(!f.page);
        // The wait outlasts the reply's 200 ms delay and keeps events running, so the late answer
        // arrives after the page is gone.
        QTest::qWait(400);
        QCOMPARE(f.servers.primary.countTo(QStringLiteral("get_mali_tawi.php")), 1);
    }
};

KELMO_TEST(MaliTawiReportsTest)
#include "tst_mali_tawi_reports.moc"
