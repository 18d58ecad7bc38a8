// The branch report used as a user would: the shapes of the listing it accepts, the zone
// filter and the search, the cards, the details sheet and the set-zone flow.
#include "branches/branch_record.h"
#include "branches/cheti_viewer_page.h"
#include "busy_press.h"
#include "report_screen.h"
#include "support/test_registry.h"

#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>

using namespace std::chrono_literals;
using testing_support::waitUntil;

// Drives the branch report page through a ReportScreen backed by fake servers, then checks both
// what the page shows and what was sent. A test gives the screen a canned listing, waits for
// loaded() and usually picks a zone next, because no card is listed before that. Further steps
// find widgets by object name and wait for a visible result or a recorded request, since replies
// arrive asynchronously. Routes set on the primary server replace a reply and must be in place
// before the action that triggers the request. The _data slots feed rows to the slot of the same
// name, and the metatype declarations let those rows carry FakeReply and SnackBar::Kind.
Q_DECLARE_METATYPE(FakeReply)
Q_DECLARE_METATYPE(SnackBar::Kind)

namespace {

// With the defaults a test that cares only about the zone passes three arguments. The zone and
// district keys are present even when blank, so a row that must lack a key has to be built by
// hand.
Json branch(qint64 id, const char* name, const char* kanda, const char* mkoa = "MBEYA", const char* wilaya = "")
{
    return Json{{"id", id}, {"jina_tawi", name}, {"mkoa", mkoa}, {"wilaya", wilaya}, {"kanda", kanda}, {"kanda_ndogo", ""}};
}

// Covers the ways a zone can arrive: exact, empty, padded in lower case, missing and blanks only,
// plus an entry that is no object. zonesAndTheCountLine expects ids 1 and 4 under MBEYA and 2, 5
// and 6 under BILA KANDA.
Json sampleRows()
{
    Json rows = Json::array();
    rows.push_back(branch(1, "NYIBUKO", "MBEYA", "MBEYA", "MBEYA JIJI"));
    rows.push_back(branch(2, "MBALIZI", "", "MBEYA", "MBEYA VIJIJINI"));
    rows.push_back(branch(3, "NJIRO", "KASKAZINI", "ARUSHA", "ARUSHA JIJI"));
    // Listed under MBEYA, so the zone must be compared without its outer blanks and without regard
    // to case.
    rows.push_back(branch(4, "UYOLE", "  mbeya ", "MBEYA", ""));
    // The id is a text here and the district is missing as well; the row must still be listed.
    Json noZone = Json{{"id", "5"}, {"jina_tawi", "KIMARA"}, {"mkoa", "DAR ES SALAAM"}};  // no kanda at all
    rows.push_back(noZone);
    rows.push_back(branch(6, "SINZA", "   ", "DAR ES SALAAM", "UBUNGO"));
    // A stray entry must be passed over without failing the whole listing: BILA KANDA counts 3
    // branches, not 4.
    rows.push_back(Json("not a row"));
    return rows;
}

} // namespace

// Qt Test runs the private slots as tests. The class has no data members, so each test builds its
// own screen and none depends on what an earlier one left in it.
class TawiReportTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every data row too, not just once per test function.
    void init() { testing_support::resetApplicationState(); }
    // Qt Test runs this even after a failed check, so a changed request timeout cannot reach the
    // next test.
    void cleanup() { branch_record::resetRequestTimeout(); }

    // The error column also selects the path in listingShapes: empty means the rows must load, "*"
    // accepts whatever non-empty text is shown, and other values need only be the beginning of the
    // text.
    void listingShapes_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("error");
        const Json rows = Json::array({branch(1, "NYIBUKO", "MBEYA"), branch(2, "IYUNGA", "MBEYA")});
        QTest::newRow("an array") << FakeReply::json(rows) << QString();
        QTest::newRow("an object with data") << FakeReply::json(Json{{"success", true}, {"data", rows}}) << QString();
        QTest::newRow("the rows under another key")
            << FakeReply::json(Json{{"rows", rows}}) << "Exception: Muundo wa data si sahihi";
        QTest::newRow("data that is not a list")
            << FakeReply::json(Json{{"data", Json{{"a", 1}}}}) << "Exception: Muundo wa data si sahihi";
        QTest::newRow("blanks only") << FakeReply::text("  \n\t ", 200, "application/json")
                                     << "Exception: Hakuna majibu kutoka kwenye server";
        // The body alone would be a valid listing, so this row proves that the status decides
        // before the rows are used.
        QTest::newRow("status 500 with rows") << FakeReply::json(rows, 500) << "Exception: Server error: 500";
        QTest::newRow("an HTML page") << FakeReply::text("<html>oops</html>") << "Jibu la server halikuweza kusomwa.";
        QTest::newRow("a dropped connection") << FakeReply::drop() << "*";
    }
    // Every shape starts from the same single kind of request: a GET without a query to the
    // primary server and nothing to the secondary. After that an accepted reply is checked through
    // the zone filter, a failed one through the retry button.
    void listingShapes()
    {
        QFETCH(FakeReply, reply);
        QFETCH(QString, error);
        ReportScreen s(reply);
        QVERIFY(s.loaded());
        const RecordedRequest asked = s.servers.primary.requestsTo(QStringLiteral("pata_taarifa_za_tawi.php")).first();
        QCOMPARE(asked.method, QByteArray("GET"));
        QVERIFY(asked.rawQuery.isEmpty());
        QCOMPARE(s.servers.secondary.requests().size(), 0);
        // Even a good listing shows only the prompt until a zone is chosen.
        if (error.isEmpty()) {
            QCOMPARE(s.bodyText(), QStringLiteral("Chagua kanda kwanza ili kuona ripoti ya matawi."));
            s.choose(QStringLiteral("zoneFilter"), QStringLiteral("MBEYA"));
            QCOMPARE(s.titles(), (QStringList{"NYIBUKO", "IYUNGA"}));
            QCOMPARE(s.countLine(), QStringLiteral("Idadi ya Matawi ya MBEYA: 2"));
            return;
        }
        QVERIFY(s.shown(QStringLiteral("retryButton")));
        if (error == QLatin1String("*"))
            QVERIFY(!s.bodyText().isEmpty());
        else
            QVERIFY2(s.bodyText().startsWith(error), qPrintable(s.bodyText()));
        // The error stays whatever zone is chosen, without a count line.
        s.choose(QStringLiteral("zoneFilter"), QStringLiteral("MBEYA"));
        QVERIFY(s.countLine().isEmpty());
        QVERIFY(!s.bodyText().isEmpty() && s.titles().isEmpty());
        // "Jaribu tena" loads again; the chosen zone survives and applies to the new rows.
        s.servers.primary.route(QStringLiteral("pata_taarifa_za_tawi.php"),
                                FakeReply::json(Json::array({branch(9, "SAE", "MBEYA")})));
        // The working route is set before the press, otherwise the retry would get the failing
        // reply again.
        s.press(QStringLiteral("retryButton"));
        // The zone is not chosen again here: it was picked while the error was showing, so SAE
        // appears only if that choice was kept.
        QVERIFY(waitUntil([&] { return s.titles() == QStringList{"SAE"}; }));
        QCOMPARE(s.countLine(), QStringLiteral("Idadi ya Matawi ya MBEYA: 1"));
        QCOMPARE(s.bodyText(), QString());
    }

    // The filter offers a fixed set of zones and does not build it from the rows: RUKWA and ZIWA
    // are there although no sample row names them.
    void zonesAndTheCountLine()
    {
        ReportScreen s(sampleRows());
        QVERIFY(s.loaded());
        QCOMPARE(s.items(QStringLiteral("zoneFilter")),
                 (QStringList{"BILA KANDA", "MBEYA", "KUSINI KATI", "RUKWA", "MAGHARIBI", "KATI", "ZIWA", "MASHARIKI",
                              "KASKAZINI"}));
        // No zone: nothing listed, whatever the search text.
        s.search(QStringLiteral("nyi"));
        // NYIBUKO would match "nyi", so the empty list comes from the missing zone and not from
        // the search.
        QVERIFY(s.titles().isEmpty());
        QVERIFY(s.countLine().isEmpty());
        QCOMPARE(s.bodyText(), QStringLiteral("Chagua kanda kwanza ili kuona ripoti ya matawi."));
        // The search has to be cleared first, since none of the three branches expected under BILA
        // KANDA contains "nyi".
        s.search(QString());
        s.choose(QStringLiteral("zoneFilter"), QStringLiteral("BILA KANDA"));
        // Cards keep the order of the reply: ids 2, 5 and 6.
        QCOMPARE(s.titles(), (QStringList{"MBALIZI", "KIMARA", "SINZA"}));
        // BILA KANDA has its own wording in the count line; its name is not put into the usual
        // sentence.
        QCOMPARE(s.countLine(), QStringLiteral("Idadi ya Matawi yasiyo na Kanda: 3"));
        s.choose(QStringLiteral("zoneFilter"), QStringLiteral("MBEYA"));
        QCOMPARE(s.titles(), (QStringList{"NYIBUKO", "UYOLE"}));
        QCOMPARE(s.countLine(), QStringLiteral("Idadi ya Matawi ya MBEYA: 2"));
        s.choose(QStringLiteral("zoneFilter"), QStringLiteral("ZIWA"));
        QVERIFY(s.titles().isEmpty());
        // A zone without branches still gets a count line, with 0, and a text other than the
        // prompt for a missing zone.
        QCOMPARE(s.countLine(), QStringLiteral("Idadi ya Matawi ya ZIWA: 0"));
        QCOMPARE(s.bodyText(), QStringLiteral("Hakuna taarifa za tawi zilizopatikana kwa kanda hii."));
    }

    // The twelve rows share one zone and differ so that each query can match for one reason only:
    // the region in rows 0 to 2, the sub-zone in row 5, the ward in none.
    void theSearchAfterItsPause()
    {
        Json rows = Json::array();
        for (int i = 0; i < 12; ++i) {
            Json row = branch(i + 1, qPrintable(QStringLiteral("TAWI %1").arg(i)), "KASKAZINI", i < 3 ? "ARUSHA" : "KILIMANJARO");
            // Every row has "ARUSHA" and "KATA" in its ward, so a search that looked there would
            // find 12 branches instead of 3 or none.
            row["kata"] = "ARUSHA KATA";
            row["kanda_ndogo"] = i == 5 ? "Njiro Ndogo" : "";
            rows.push_back(row);
        }
        ReportScreen s(rows);
        QVERIFY(s.loaded());
        s.choose(QStringLiteral("zoneFilter"), QStringLiteral("KASKAZINI"));
        QCOMPARE(s.countLine(), QStringLiteral("Idadi ya Matawi ya KASKAZINI: 12"));
        // Typing changes nothing until the pause has passed.
        auto* edit = s.find<QLineEdit>(QStringLiteral("searchField"));
        // Outer blanks and mixed case must not matter: "  aRu " has to act as "aru", which the
        // region ARUSHA of rows 0 to 2 contains.
        QTest::keyClicks(edit, QStringLiteral("  aRu "));
        // Read directly after the last key; a filter applied on each key would already show 3.
        QCOMPARE(s.countLine(), QStringLiteral("Idadi ya Matawi ya KASKAZINI: 12"));
        QVERIFY(waitUntil([&] { return s.countLine() == QStringLiteral("Idadi ya Matawi ya KASKAZINI: 3"); }));
        QCOMPARE(s.titles(), (QStringList{"TAWI 0", "TAWI 1", "TAWI 2"}));
        // The sub-zone is searched, the ward is not.
        s.search(QStringLiteral("NJIRO"));
        QCOMPARE(s.titles(), QStringList{"TAWI 5"});
        s.search(QStringLiteral("kata"));
        QVERIFY(s.titles().isEmpty());
        // The zone itself is searched too.
        s.search(QStringLiteral("kaskaz"));
        QCOMPARE(s.titles().size(), 12);
    }

    // Each row leaves out or blanks different fields, which shows how a card's title, lines, note
    // and end piece are put together from what remains.
    void cards()
    {
        Json rows = Json::array();
        rows.push_back(Json{{"id", 1}, {"jina_tawi", ""}, {"mkoa", "MBEYA"}, {"wilaya", "CHUNYA"}, {"kanda", "MBEYA"},
                            {"cheti_path", "http://x.example/uploads/a.pdf"}});
        // Markup in a name must come out as plain text. With no region the first line is the
        // district alone, without the " - ", and an empty zone adds no "Kanda:" line.
        rows.push_back(Json{{"id", 2}, {"jina_tawi", "<b>ILOMBA</b>"}, {"wilaya", "MBEYA JIJI"}, {"kanda", ""}});
        // A single blank counts as no zone for the filter and the button, yet it is not empty for
        // the "Kanda:" line.
        rows.push_back(Json{{"id", 3}, {"jina_tawi", "SAE"}, {"kanda", " "}});
        ReportScreen s(rows);
        QVERIFY(s.loaded());
        s.choose(QStringLiteral("zoneFilter"), QStringLiteral("MBEYA"));
        QCOMPARE(s.titles(), QStringList{"Jina halijatajwa"});
        QCOMPARE(s.cardData(0, card_list::LinesRole).toStringList(), (QStringList{"MBEYA - CHUNYA", "Kanda: MBEYA"}));
        // The note comes from the stored cheti_path; the next zone's card has none and its note is
        // empty.
        QCOMPARE(s.cardData(0, card_list::NoteRole).toString(), QStringLiteral("Cheti kimehifadhiwa"));
        // A branch that has a zone ends in an arrow, one without a zone in the "Weka Kanda"
        // button.
        QCOMPARE(s.cardData(0, card_list::EndRole).toInt(), int(card_list::Card::End::Arrow));
        s.choose(QStringLiteral("zoneFilter"), QStringLiteral("BILA KANDA"));
        QCOMPARE(s.titles(), (QStringList{"<b>ILOMBA</b>", "SAE"}));
        QCOMPARE(s.cardData(0, card_list::LinesRole).toStringList(), QStringList{"MBEYA JIJI"});
        QCOMPARE(s.cardData(0, card_list::NoteRole).toString(), QString());
        QCOMPARE(s.cardData(0, card_list::EndRole).toInt(), int(card_list::Card::End::Button));
        QCOMPARE(s.cardData(0, card_list::ButtonTipRole).toString(), QStringLiteral("Weka Kanda"));
        // A blank zone: an edit button, and "Kanda: " followed by the blank.
        QCOMPARE(s.cardData(1, card_list::LinesRole).toStringList(), QStringList{"Kanda:  "});
        QCOMPARE(s.cardData(1, card_list::EndRole).toInt(), int(card_list::Card::End::Button));
    }

    // By keyboard alone: Enter or Space on the current card opens it, Shift+Enter presses its
    // "Weka Kanda" button; the button's tip names that key, and the menu key opens a menu with
    // the button and its key.
    void cardsByKeys_data()
    {
        // Key and modifiers travel as int, which test columns carry without a metatype
        // declaration, and are cast back at the key press.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("opens");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << "tawiDetailsSheet";
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << "tawiDetailsSheet";
        QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "editKandaDialog";
    }
    // The opens column holds the object name of the sheet or dialog that must appear. Its branch
    // has no zone, because only such a card has the button that Shift+Enter presses.
    void cardsByKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, opens);
        ReportScreen s(Json::array({Json{{"id", 13}, {"jina_tawi", "KIMARA"}, {"mkoa", "MBEYA"}, {"kanda", ""}}}));
        QVERIFY(s.loaded());
        s.choose(QStringLiteral("zoneFilter"), QStringLiteral("BILA KANDA"));
        card_list::CardListView* list = s.list();
        list->setFocus(Qt::TabFocusReason);
        // The keys act on the current card, so one is made current explicitly; no mouse click has
        // done it.
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(waitUntil([&] { return s.shown(opens); }));
    }
    // Checks the key in both places where it is named, the tooltip and the menu, and then that the
    // menu action leads to the same dialog as the button.
    void theCardButtonShowsItsKey()
    {
        ReportScreen s(Json::array({Json{{"id", 13}, {"jina_tawi", "KIMARA"}, {"kanda", ""}}}));
        QVERIFY(s.loaded());
        s.choose(QStringLiteral("zoneFilter"), QStringLiteral("BILA KANDA"));
        card_list::CardListView* list = s.list();
        // The native spelling of a shortcut differs between platforms, so the expected text is
        // built by Qt and not written out.
        const QString key = QKeySequence(Qt::ShiftModifier | Qt::Key_Return).toString(QKeySequence::NativeText);
        const QPoint at = list->buttonRect(0).center();
        // The position is given twice, in viewport and in global coordinates. The event goes to
        // the viewport because buttonRect is used in its coordinates.
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list->viewport(), &help);
        QCOMPARE(QToolTip::text(), QStringLiteral("Weka Kanda (%1)").arg(key));

        list->setFocus(Qt::TabFocusReason);
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_Menu);
        QMenu* menu = nullptr;
        // The menu may not exist until the key has been handled, so it is looked up again on each
        // try. A failed QVERIFY leaves the test, so the pointer is not null below.
        QVERIFY(waitUntil([&] {
            menu = list->findChild<QMenu*>(QStringLiteral("cardActionsMenu"));
            return menu && menu->isVisible();
        }));
        QCOMPARE(menu->actions().size(), 1);
        // Qt menus show what follows the tab in the shortcut column.
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Weka Kanda\t%1").arg(key));
        menu->actions().first()->trigger();
        QVERIFY(waitUntil([&] { return s.shown(QStringLiteral("editKandaDialog")); }));
    }

    // The same count may arrive under either spelling; both rows must end in "Waliotubu: 25".
    void theDetailsSheet_data()
    {
        QTest::addColumn<QString>("countKey");
        QTest::newRow("the form's key") << "wanajumuia_waliotubu";
        QTest::newRow("the upper-case key") << "WANAJUMUIYA_waliotubu";
    }
    // Opens the sheet for a full row and for a nearly empty one, with a trip to the certificate
    // viewer between them to check that the sheet is still there afterwards.
    void theDetailsSheet()
    {
        QFETCH(QString, countKey);
        // The country, the kind of leadership and the second priest's name are filled in here but
        // have no line among the rows expected below.
        Json full{{"id", 1}, {"jina_tawi", "NYIBUKO"}, {"nchi", "TANZANIA"}, {"mkoa", "MBEYA"}, {"wilaya", "MBEYA JIJI"},
                  {"kata", "IYUNGA"}, {"mtaa", "SOWETO"}, {"alama_karibu", "SOKONI"}, {"namba_kitalu", "B"},
                  {"namba_kiwanja", "12"}, {"namba_nyumba", "7"}, {"mwaka_kuanza_faragha", "2001"},
                  {"umiliki_nyumba", "Tumepanga"}, {"aina_msimamizi_faragha", kWawiliText()},
                  {"jina_kuhani", "YOHANA"}, {"namba_kuhani", "0754"}, {"jina_kuhani_wa_pili", "PETRO"},
                  {"kanda", "MBEYA"}, {"kanda_ndogo", "IYUNGA"}, {"cheti_path", "http://127.0.0.1:1/uploads/a.pdf"}};
        // Added as a JSON number, so the sheet must also turn numbers into text.
        full[countKey.toStdString()] = 25;
        // The priest's name is present but empty while the ward is absent; the sheet must leave
        // out both alike.
        Json bare{{"id", 2}, {"jina_tawi", "SAE"}, {"mkoa", "MBEYA"}, {"kanda", ""}, {"jina_kuhani", ""}};
        ReportScreen s(Json::array({full, bare}));
        QVERIFY(s.loaded());
        s.choose(QStringLiteral("zoneFilter"), QStringLiteral("MBEYA"));
        // Only the full row is in MBEYA; the bare one has no zone, so card 0 is certain.
        s.clickCard(0);
        QVERIFY(waitUntil([&] { return s.shown(QStringLiteral("tawiDetailsSheet")); }));
        QCOMPARE(s.text(QStringLiteral("sheetTitle")), QStringLiteral("NYIBUKO"));
        // The comparison is exact, so order matters too. Entries beginning with "# " are the
        // section titles.
        QCOMPARE(s.sheetRows(),
                 (QStringList{"# Taarifa za Tawi (Faragha)", "Mkoa: MBEYA", "Wilaya: MBEYA JIJI", "Kata: IYUNGA", "Mtaa: SOWETO",
                              "Alama ya Karibu: SOKONI", "Namba ya Kitalu: B", "Namba ya Kiwanja: 12", "Namba ya Nyumba: 7",
                              "Mwaka wa Kuanza Faragha: 2001", "Umiliki wa Nyumba: Tumepanga", "# Taarifa za WANAJUMUIYA",
                              "Waliotubu: 25", "# Taarifa za Kuhani / Msimamizi", "Jina la Kuhani: YOHANA",
                              "Namba ya Kuhani: 0754", "# Taarifa za Kanda", "Kanda: MBEYA", "Kanda Ndogo: IYUNGA"}));
        QVERIFY(s.shown(QStringLiteral("openChetiButton")));

        // The certificate opens above the sheet; going back returns to it.
        s.press(QStringLiteral("openChetiButton"));
        QVERIFY(waitUntil([&] { return s.nav->pageCount() == 2; }));
        // The cast gives null if another page is on top, and the check after it stops the test
        // before the pointer is used.
        auto* viewer = qobject_cast<ChetiViewerPage*>(s.nav->currentPage());
        QVERIFY(viewer);
        QCOMPARE(viewer->jinaTawi, QStringLiteral("NYIBUKO"));
        QCOMPARE(viewer->chetiPath, QStringLiteral("http://127.0.0.1:1/uploads/a.pdf"));
        // The sheet is hidden and not destroyed while the viewer is open: find() must still return
        // it here.
        QVERIFY(!s.find(QStringLiteral("tawiDetailsSheet"))->isVisible());
        s.nav->pop();
        QVERIFY(waitUntil([&] { return s.shown(QStringLiteral("tawiDetailsSheet")); }));
        s.press(QStringLiteral("sheetCloseButton"));
        QVERIFY(waitUntil([&] { return !s.shown(QStringLiteral("tawiDetailsSheet")); }));

        // Empty values are left out; the section titles stay.
        s.choose(QStringLiteral("zoneFilter"), QStringLiteral("BILA KANDA"));
        s.clickCard(0);
        QVERIFY(waitUntil([&] { return s.shown(QStringLiteral("tawiDetailsSheet")); }));
        QCOMPARE(s.sheetRows(), (QStringList{"# Taarifa za Tawi (Faragha)", "Mkoa: MBEYA", "# Taarifa za WANAJUMUIYA",
                                             "# Taarifa za Kuhani / Msimamizi", "# Taarifa za Kanda"}));
        // The button may be missing or merely hidden; the null result is tested first.
        QVERIFY(!s.find(QStringLiteral("openChetiButton")) || !s.shown(QStringLiteral("openChetiButton")));
    }

    // Sets a zone twice, once with a sub-zone and once without. The update script gets no route
    // here, so the test relies on the screen's own default reply being a success.
    void theSetZoneFlow()
    {
        Json rows = Json::array();
        // The id is a text in the listing, but the request must carry the number 12.
        rows.push_back(Json{{"id", "12"}, {"jina_tawi", "MBALIZI"}, {"kanda", ""}, {"kanda_ndogo", "MBALIZI NDOGO"}});
        rows.push_back(Json{{"id", 13}, {"jina_tawi", "KIMARA"}, {"kanda", ""}});
        ReportScreen s(rows);
        QVERIFY(s.loaded());
        s.choose(QStringLiteral("zoneFilter"), QStringLiteral("BILA KANDA"));
        QCOMPARE(s.countLine(), QStringLiteral("Idadi ya Matawi yasiyo na Kanda: 2"));
        s.clickCardButton(0);
        QVERIFY(waitUntil([&] { return s.shown(QStringLiteral("editKandaDialog")); }));
        QCOMPARE(s.text(QStringLiteral("editKandaNdogoField")), QStringLiteral("MBALIZI NDOGO"));
        QVERIFY(!s.items(QStringLiteral("editKandaField")).contains(QStringLiteral("BILA KANDA")));
        // These are the filter's nine entries less BILA KANDA, which is a filter choice and not a
        // zone that can be saved.
        QCOMPARE(s.items(QStringLiteral("editKandaField")).size(), 8);
        // Saving stays disabled until a zone is chosen, so an update with an empty zone cannot be
        // sent.
        QVERIFY(!s.find<QPushButton>(QStringLiteral("editKandaSave"))->isEnabled());
        s.choose(QStringLiteral("editKandaField"), QStringLiteral("KATI"));
        QVERIFY(s.find<QPushButton>(QStringLiteral("editKandaSave"))->isEnabled());
        auto* sub = s.find<QLineEdit>(QStringLiteral("editKandaNdogoField"));
        sub->setText(QStringLiteral("  dodoma ndogo "));
        s.press(QStringLiteral("editKandaSave"));
        // The request has to be recorded before first() may be called on the list.
        QVERIFY(s.servers.primary.waitForRequestsTo(QStringLiteral("update_tawi_kanda.php"), 1));
        const RecordedRequest post = s.servers.primary.requestsTo(QStringLiteral("update_tawi_kanda.php")).first();
        QCOMPARE(post.method, QByteArray("POST"));
        QVERIFY(post.header("Content-Type").startsWith("application/json"));
        // The id as a JSON integer, the sub-zone trimmed but not upper-cased.
        QCOMPARE(QString::fromUtf8(post.body), QStringLiteral("{\"id\":12,\"kanda\":\"KATI\",\"kanda_ndogo\":\"dodoma ndogo\"}"));
        QVERIFY(s.waitForMessages(1));
        QCOMPARE(s.lastMessage(), QStringLiteral("Kanda imesasishwa kikamilifu."));
        // The branch leaves the list of branches without a zone and shows under its new zone.
        QCOMPARE(s.titles(), QStringList{"KIMARA"});
        QCOMPARE(s.countLine(), QStringLiteral("Idadi ya Matawi yasiyo na Kanda: 1"));
        s.choose(QStringLiteral("zoneFilter"), QStringLiteral("KATI"));
        QCOMPARE(s.titles(), QStringList{"MBALIZI"});
        // With its zone set, the card has lost the button and ends in the arrow.
        QCOMPARE(s.cardData(0, card_list::EndRole).toInt(), int(card_list::Card::End::Arrow));

        // An empty sub-zone is sent as "".
        s.choose(QStringLiteral("zoneFilter"), QStringLiteral("BILA KANDA"));
        // MBALIZI has left this list, so card 0 is now KIMARA with id 13.
        s.clickCardButton(0);
        QVERIFY(waitUntil([&] { return s.shown(QStringLiteral("editKandaDialog")); }));
        s.choose(QStringLiteral("editKandaField"), QStringLiteral("ZIWA"));
        s.press(QStringLiteral("editKandaSave"));
        // The server counts both updates of this test, hence 2 here and last() for the newer one.
        QVERIFY(s.servers.primary.waitForRequestsTo(QStringLiteral("update_tawi_kanda.php"), 2));
        QCOMPARE(QString::fromUtf8(s.servers.primary.requestsTo(QStringLiteral("update_tawi_kanda.php")).last().body),
                 QStringLiteral("{\"id\":13,\"kanda\":\"ZIWA\",\"kanda_ndogo\":\"\"}"));
    }

    // While a zone update waits for its slow reply, "Weka Kanda" opens no second dialog and
    // sends nothing more.
    void aSecondUpdateWhileOneRunsIsIgnored()
    {
        ReportScreen s(Json::array({Json{{"id", 4}, {"jina_tawi", "MBALIZI"}, {"kanda", ""}}}));
        // The delay leaves time for the second press. The refusal keeps the branch without a zone,
        // so its button is still there to be pressed after the reply.
        s.servers.primary.route(QStringLiteral("update_tawi_kanda.php"), FakeReply::json({{"success", false}}).after(500));
        QVERIFY(s.loaded());
        s.choose(QStringLiteral("zoneFilter"), QStringLiteral("BILA KANDA"));
        s.clickCardButton(0);
        QVERIFY(waitUntil([&] { return s.shown(QStringLiteral("editKandaDialog")); }));
        s.choose(QStringLiteral("editKandaField"), QStringLiteral("KATI"));
        s.press(QStringLiteral("editKandaSave"));
        QVERIFY(s.servers.primary.waitForRequestsTo(QStringLiteral("update_tawi_kanda.php"), 1));
        // The dialog closes before the reply comes, so the next press reaches the card again.
        QVERIFY(waitUntil([&] { return !s.shown(QStringLiteral("editKandaDialog")); }));
        s.clickCardButton(0);
        // Gives a dialog opened by mistake the chance to appear before the check.
        QCoreApplication::processEvents();
        QVERIFY(!s.shown(QStringLiteral("editKandaDialog")));
        // The message marks the end of the first update, so a count read after it covers the whole
        // wait.
        QVERIFY(s.waitForMessages(1));
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("update_tawi_kanda.php")), 1);
        // After the reply the button works again.
        s.clickCardButton(0);
        QVERIFY(waitUntil([&] { return s.shown(QStringLiteral("editKandaDialog")); }));
    }

    void cancellingTheDialogSendsNothing()
    {
        ReportScreen s(Json::array({Json{{"id", 4}, {"jina_tawi", "MBALIZI"}, {"kanda", ""}}}));
        QVERIFY(s.loaded());
        s.choose(QStringLiteral("zoneFilter"), QStringLiteral("BILA KANDA"));
        s.clickCardButton(0);
        QVERIFY(waitUntil([&] { return s.shown(QStringLiteral("editKandaDialog")); }));
        s.choose(QStringLiteral("editKandaField"), QStringLiteral("KATI"));
        s.press(QStringLiteral("editKandaCancel"));
        QVERIFY(waitUntil([&] { return !s.shown(QStringLiteral("editKandaDialog")); }));
        // A request that should not come cannot be waited for, so a stray one gets 50 ms to
        // arrive.
        QTest::qWait(50);
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("update_tawi_kanda.php")), 0);
        // The chosen KATI must not have been applied to the listed branch either.
        QCOMPARE(s.titles(), QStringList{"MBALIZI"});
    }

    void rowsWithoutAWholeNumberId_data()
    {
        QTest::addColumn<QString>("id");  // "-" for no id at all
        QTest::newRow("a letter") << "1a";
        QTest::newRow("no id") << "-";
        // Numeric but not whole: it must be refused and not cut down to 4.
        QTest::newRow("a real number") << "4.5";
    }
    // The branch is still listed and its button still answers, but with a message in place of the
    // dialog, because an update needs an id to send.
    void rowsWithoutAWholeNumberId()
    {
        QFETCH(QString, id);
        Json row{{"jina_tawi", "MBALIZI"}, {"kanda", ""}};
        if (id != QLatin1String("-"))
            row["id"] = id.toStdString();
        ReportScreen s(Json::array({row}));
        QVERIFY(s.loaded());
        s.choose(QStringLiteral("zoneFilter"), QStringLiteral("BILA KANDA"));
        s.clickCardButton(0);
        QVERIFY(s.waitForMessages(1));
        QCOMPARE(s.lastMessage(), QStringLiteral("ID ya tawi haikupatikana kwa uhariri."));
        QCOMPARE(s.lastKind(), SnackBar::Kind::Default);
        QVERIFY(!s.shown(QStringLiteral("editKandaDialog")));
    }

    // Each row pairs a server reply with the message, its kind and whether the branch leaves the
    // list. The kind also tells zoneUpdateRefusals how many times the report is loaded.
    void zoneUpdateRefusals_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<SnackBar::Kind>("kind");
        QTest::addColumn<bool>("leavesTheList"); // the branch got its zone here: it leaves "BILA KANDA"
        const auto plain = SnackBar::Kind::Default;
        QTest::newRow("refused with a message") << FakeReply::json({{"success", false}, {"message", "Tawi halipo"}})
                                                << "Kosa la kusasisha kanda: Exception: Tawi halipo" << plain << false;
        QTest::newRow("refused without a message")
            << FakeReply::json({{"success", false}}) << "Kosa la kusasisha kanda: Exception: Imeshindikana kusasisha kanda"
            << plain << false;
        // Only the JSON value true counts as success here, not the text "true". A null message
        // falls back to the same stock text as a missing one.
        QTest::newRow("success as a text") << FakeReply::json({{"success", "true"}, {"message", nullptr}})
                                           << "Kosa la kusasisha kanda: Exception: Imeshindikana kusasisha kanda" << plain
                                           << false;
        // The failing status outweighs the success in the body.
        QTest::newRow("status 500") << FakeReply::json({{"success", true}}, 500)
                                    << "Kosa la kusasisha kanda: Exception: Server error: 500" << plain << false;
        // The body is no JSON, yet the message names the status as in the row before, not a
        // reading error.
        QTest::newRow("a page under 500") << FakeReply::text("<html/>", 500)
                                          << "Kosa la kusasisha kanda: Exception: Server error: 500" << plain << false;
        // The other accepted form of success: a status text and no success key at all.
        QTest::newRow("status success is a success") << FakeReply::json({{"status", "success"}})
                                                     << "Kanda imesasishwa kikamilifu." << plain << true;
        // The script ran (a 2xx) but its answer cannot be read, or it read the change and gave no
        // whole answer: the change may be on the server, which a reload shows; no raw socket text.
        QTest::newRow("200 with a warning before its JSON")
            << FakeReply::text("<br />\n<b>Warning</b>:  Undefined array key \"x\"<br />\n{\"success\":true}")
            << "Kanda imefika kwenye server, lakini jibu lake halikuweza kusomwa. Pakia upya ripoti kuona kanda ya tawi."
            << SnackBar::Kind::Warning << false;
        QTest::newRow("read and dropped")
            << FakeReply::drop()
            << "Hatukupata jibu kamili la server: huenda kanda tayari imesasishwa. Pakia upya ripoti kuona kanda ya tawi kabla ya kujaribu tena."
            << SnackBar::Kind::Error << false;
    }
    // Runs the same steps for each reply: choose RUKWA, save, then compare message, kind, number
    // of loads and the remaining list.
    void zoneUpdateRefusals()
    {
        QFETCH(FakeReply, reply);
        QFETCH(QString, message);
        QFETCH(SnackBar::Kind, kind);
        QFETCH(bool, leavesTheList);
        ReportScreen s(Json::array({Json{{"id", 4}, {"jina_tawi", "MBALIZI"}, {"kanda", ""}}}));
        s.servers.primary.route(QStringLiteral("update_tawi_kanda.php"), reply);
        QVERIFY(s.loaded());
        s.choose(QStringLiteral("zoneFilter"), QStringLiteral("BILA KANDA"));
        s.clickCardButton(0);
        QVERIFY(waitUntil([&] { return s.shown(QStringLiteral("editKandaDialog")); }));
        s.choose(QStringLiteral("editKandaField"), QStringLiteral("RUKWA"));
        s.press(QStringLiteral("editKandaSave"));
        QVERIFY(s.waitForMessages(1));
        QCOMPARE(s.lastMessage(), message);
        QCOMPARE(s.lastKind(), kind);
        // Where the change may be on the server, the report is loaded again to show it.
        const int loads = kind == SnackBar::Kind::Default ? 1 : 2;
        QVERIFY(s.servers.primary.waitForRequestsTo(QStringLiteral("pata_taarifa_za_tawi.php"), loads));
        QVERIFY(s.loaded());
        // The wait above is satisfied once enough requests are there; the exact count also rules
        // out one too many.
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("pata_taarifa_za_tawi.php")), loads);
        // The reload gets the same canned listing, in which MBALIZI has no zone, so it stays in
        // the list after the unclear replies.
        QCOMPARE(s.titles(), leavesTheList ? QStringList{} : QStringList{"MBALIZI"});
        // The update must not be repeated by itself, not even after a dropped connection, since
        // the server may have applied it already.
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("update_tawi_kanda.php")), 1);
    }

    // The 300 ms delay keeps the first load running while the button and the spinner are checked;
    // loaded() then waits for its end.
    void theRefreshButtonIsDisabledWhileLoading()
    {
        ReportScreen s(FakeReply::json(Json::array({branch(1, "NYIBUKO", "MBEYA")})).after(300));
        auto* refresh = s.find<QAbstractButton>(QStringLiteral("refreshButton"));
        QVERIFY(!refresh->isEnabled());
        QVERIFY(s.shown(QStringLiteral("loadingSpinner")));
        QVERIFY(s.loaded());
        QVERIFY(refresh->isEnabled());
        s.choose(QStringLiteral("zoneFilter"), QStringLiteral("MBEYA"));
        s.servers.primary.route(QStringLiteral("pata_taarifa_za_tawi.php"),
                                FakeReply::json(Json::array({branch(1, "NYIBUKO", "MBEYA"), branch(2, "SAE", "MBEYA")})));
        // The new route has one row more than the first, so the second title can only come from
        // this refresh.
        refresh->click();
        QVERIFY(waitUntil([&] { return s.titles().size() == 2; }));
        QCOMPARE(s.countLine(), QStringLiteral("Idadi ya Matawi ya MBEYA: 2"));
    }

    void theRefreshButtonKeepsTheFocusWhileBusy()
    {
        ReportScreen s(Json::array({branch(1, "NYIBUKO", "MBEYA")}));
        QVERIFY(s.loaded());
        // A widget has the keyboard focus only while its window is active.
        s.window.activateWindow();
        // Set after loaded(), so the first load is quick and only the refresh takes 1500 ms, which
        // leaves time to press the button while it is busy.
        s.servers.primary.route(QStringLiteral("pata_taarifa_za_tawi.php"),
                                FakeReply::json(Json::array({branch(1, "NYIBUKO", "MBEYA")})).after(1500));
        branch_tests::pressWhileBusy(s.find<QAbstractButton>(QStringLiteral("refreshButton")), s.servers.primary,
                                     QStringLiteral("pata_taarifa_za_tawi.php"));
    }

private:
    // Outside the private slots, so Qt Test does not run it as a test. theDetailsSheet can use it
    // before its declaration because member function bodies see the complete class.
    static const char* kWawiliText() { return "INAONGOZWA NA MAKUHANI WAWILI"; }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included at the
// end, after the class.
KELMO_TEST(TawiReportTest)
#include "tst_tawi_report_page.moc"
