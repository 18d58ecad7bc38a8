// The assembly list used as a user would: how it reads the register page by page (with the
// bound on pages), who qualifies and in which group, the order, the chips, the zone counts,
// the count lines and the search.
#include "branches/card_list.h"
#include "branches/mkutano_makuhani_manabii_page.h"
#include "branches_report/busy_press.h"
#include "branches_report/look_probe.h"
#include "support/screen_window.h"
#include "support/test_registry.h"

#include <QPushButton>
#include <QScopeGuard>

using testing_support::waitUntil;

namespace {

// The defaults give a person with a zone but no retreat and no phone, so a test spells out just
// the fields it is about.
Json member(const char* first, const char* last, const char* role, const char* zone = "MBEYA", const char* retreat = "",
            const char* phone = "")
{
    return Json{{"firstname", first}, {"middlename", ""}, {"lastname", last}, {"kelmo_role", role},
                {"zone", zone}, {"current_retreat", retreat}, {"phone", phone}};
}

// Rows numbered from `from`, `count` of them, every one a priest of MBEYA.
Json numbered(int from, int count)
{
    Json rows = Json::array();
    // The number is padded to five digits, so that sorting by character code is also sorting by
    // number: M00002 comes before M00010.
    for (int i = from; i < from + count; ++i)
        rows.push_back(Json{{"firstname", QStringLiteral("M%1").arg(i, 5, 10, QLatin1Char('0')).toStdString()},
                            {"kelmo_role", "Kuhani"}, {"zone", "MBEYA"}});
    return rows;
}

struct AssemblyScreen : ScreenWindow {
    MkutanoMakuhaniManabiiPage* page = nullptr;
    explicit AssemblyScreen(FakeServer::Handler handler)
    {
        // The route has to be in place before the page opens, because opening it starts the first
        // load.
        servers.primary.route(QStringLiteral("fetch_members.php"), handler);
        page = open<MkutanoMakuhaniManabiiPage>();
    }
    // Gives the rows at offset 0 and a bare empty array at any other offset, so even a list as
    // long as a full page would end at the second request.
    explicit AssemblyScreen(const Json& rows)
        : AssemblyScreen([rows](const RecordedRequest& r) {
            return FakeReply::json(r.query.queryItemValue(QStringLiteral("offset")) == QLatin1String("0") ? Json{{"data", rows}}
                                                                                                         : Json::array());
        }) {}
    // The refresh button is enabled again when a load ends, whether it worked or failed. A true
    // result therefore says nothing about success, and the tests look at the error text or the
    // list afterwards.
    bool loaded()
    {
        return waitUntil([&] { return find<QAbstractButton>(QStringLiteral("refreshButton"))->isEnabled(); }, 10000);
    }
    card_list::CardListView* list() const { return find<card_list::CardListView>(QStringLiteral("assemblyList")); }
    QStringList titles() const
    {
        QStringList out;
        // A hidden list counts as no titles, even if its model still holds rows, so the tests
        // compare what a user can see.
        if (!list()->isVisible())
            return out;
        for (int i = 0; i < list()->model()->rowCount(); ++i)
            out << list()->model()->index(i, 0).data().toString();
        return out;
    }
    QStringList chips() const
    {
        QStringList out;
        for (const char* g : {"Wote", "Makuhani", "Manabii", "Watendakazi", "Mlezi"})
            out << text(QStringLiteral("chip_") + QString::fromLatin1(g));
        return out;
    }
    // Returns the first checked chip in table order, or an empty text when none is checked.
    QString selectedChip() const
    {
        for (const char* g : {"Wote", "Makuhani", "Manabii", "Watendakazi", "Mlezi"})
            if (find<QPushButton>(QStringLiteral("chip_") + QString::fromLatin1(g))->isChecked())
                return QString::fromLatin1(g);
        return {};
    }
    void chooseZone(const QString& zone)
    {
        auto* box = find<QComboBox>(QStringLiteral("zoneFilter"));
        // Looked up by the item's data, because the visible text also carries a count that changes
        // with the group.
        const int index = box->findData(zone);
        QVERIFY(index >= 0);
        box->setCurrentIndex(index);
        // Setting the index from code does not emit activated, which Qt keeps for a choice made by
        // the user, so it is emitted here by hand.
        emit box->activated(index);
    }
    // One entry for each recorded request, so comparing the whole list also catches a request too
    // many.
    QStringList offsets() const
    {
        QStringList out;
        for (const RecordedRequest& r : servers.primary.requestsTo(QStringLiteral("fetch_members.php")))
            out << r.query.queryItemValue(QStringLiteral("offset"));
        return out;
    }
};

} // namespace

class MkutanoTest : public QObject {
    Q_OBJECT
private slots:
    void init() { testing_support::resetApplicationState(); }
    // The bound on pages is static and outlives the page. Resetting it here, which Qt Test does
    // after a failed test too, keeps a small bound from reaching the next test.
    void cleanup() { MkutanoMakuhaniManabiiPage::resetMaxPages(); }

    void paging_data()
    {
        QTest::addColumn<int>("firstPage");
        QTest::addColumn<QString>("secondPage");  // "rows", "empty", "blank", "500"
        QTest::addColumn<QStringList>("offsets");
        QTest::addColumn<int>("shown");           // -1: the load fails
        // 2000 is the page size asked for, so a full first page may have more behind it: 2000 + 10
        // rows make 2010.
        QTest::newRow("a full page asks for the next") << 2000 << "rows" << QStringList{"0", "2000"} << 2010;
        // One row short of the limit shows that the register has ended. The second page would have
        // rows to give, but it must not be asked for.
        QTest::newRow("1999 rows end the fetch") << 1999 << "rows" << QStringList{"0"} << 1999;
        QTest::newRow("an empty second page ends it") << 2000 << "empty" << QStringList{"0", "2000"} << 2000;
        QTest::newRow("a blank second body ends it") << 2000 << "blank" << QStringList{"0", "2000"} << 2000;
        QTest::newRow("a second page with status 500 fails the whole load") << 2000 << "500" << QStringList{"0", "2000"} << -1;
    }
    void paging()
    {
        QFETCH(int, firstPage);
        QFETCH(QString, secondPage);
        QFETCH(QStringList, offsets);
        QFETCH(int, shown);
        AssemblyScreen s([=](const RecordedRequest& r) {
            if (r.query.queryItemValue(QStringLiteral("offset")) == QLatin1String("0"))
                return FakeReply::json(Json{{"data", numbered(0, firstPage)}});
            // The second page comes under "flat_data" and the first under "data", so this case
            // also covers reading the rows from either key.
            if (secondPage == QLatin1String("rows"))
                return FakeReply::json(Json{{"flat_data", numbered(firstPage, 10)}});
            if (secondPage == QLatin1String("empty"))
                return FakeReply::json(Json{{"data", Json::array()}});
            if (secondPage == QLatin1String("blank"))
                return FakeReply::text("  ", 200, "application/json");
            // The body carries ten good rows, so the load can fail here on the status alone.
            return FakeReply::json(Json{{"data", numbered(firstPage, 10)}}, 500);
        });
        QVERIFY(s.loaded());
        QCOMPARE(s.offsets(), offsets);
        for (const RecordedRequest& r : s.servers.primary.requestsTo(QStringLiteral("fetch_members.php")))
            QCOMPARE(r.query.queryItemValue(QStringLiteral("limit")), QStringLiteral("2000"));
        if (shown < 0) {
            // The secondary answers nothing for this script: the primary's failure stands.
            QVERIFY(s.shown(QStringLiteral("errorText")));
            QVERIFY2(s.text(QStringLiteral("errorText")).startsWith(QStringLiteral("Imeshindikana kupakia data: ")),
                     qPrintable(s.text(QStringLiteral("errorText"))));
            // The 2000 people of the first page are not kept when the second page fails: the count
            // is 0, not a part of the register.
            QCOMPARE(s.text(QStringLiteral("countLine")), QStringLiteral("Watu wenye sifa za Mkutano Mkuu: 0"));
        } else {
            QCOMPARE(s.list()->model()->rowCount(), shown);
            QCOMPARE(s.text(QStringLiteral("countLine")), QStringLiteral("Watu wenye sifa za Mkutano Mkuu: %1").arg(shown));
        }
    }

    void aServerErrorOnBothServersShowsTheStatus()
    {
        AssemblyScreen s([](const RecordedRequest& r) {
            if (r.query.queryItemValue(QStringLiteral("offset")) == QLatin1String("0"))
                return FakeReply::json(Json{{"data", numbered(0, 2000)}});
            return FakeReply::json(Json::object(), 500);
        });
        // With the same status from both servers there is nothing to fall back on, so the message
        // must name the code. The first page still succeeds, which puts the failure on the second.
        s.servers.secondary.route(QStringLiteral("fetch_members.php"), FakeReply::json(Json::object(), 500));
        QVERIFY(s.loaded());
        QCOMPARE(s.text(QStringLiteral("errorText")), QStringLiteral("Imeshindikana kupakia data: Exception: Server error: 500"));
    }

    void aServerThatIgnoresTheOffsetStopsAtTheBound()
    {
        // Set before the page is opened, since the load starts with it.
        MkutanoMakuhaniManabiiPage::setMaxPagesForTesting(3);
        QStringList log;
        // A Qt message handler is a plain function pointer, so the lambda cannot capture the local
        // log and reaches it through this static pointer.
        static QStringList* sink = nullptr;
        sink = &log;
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            if (sink)
                *sink << m;
        });
        AssemblyScreen s([](const RecordedRequest&) { return FakeReply::json(Json{{"data", numbered(0, 2000)}}); });
        QVERIFY(s.loaded());
        qInstallMessageHandler(previous);
        // The static pointer outlives the log, so it is cleared while the log still exists.
        sink = nullptr;
        // With a bound of 3 the page asks for offsets 0, 2000 and 4000 and then stops, although
        // the third page was full as well. The same 2000 people come back each time and are not
        // merged, which gives 6000 rows.
        QCOMPARE(s.offsets(), (QStringList{"0", "2000", "4000"}));
        QCOMPARE(s.list()->model()->rowCount(), 6000);
        bool logged = false;
        for (const QString& line : log)
            logged = logged || line.contains(QStringLiteral("kurasa 3"));
        QVERIFY2(logged, qPrintable(log.join(QLatin1Char('\n'))));
    }

    void theSecondaryServesWhenThePrimaryFails()
    {
        // The primary drops the connection without any reply, so the one name in the list can have
        // come from the secondary alone.
        AssemblyScreen s([](const RecordedRequest&) { return FakeReply::drop(); });
        s.servers.secondary.route(QStringLiteral("fetch_members.php"), [](const RecordedRequest& r) {
            return FakeReply::json(r.query.queryItemValue(QStringLiteral("offset")) == QLatin1String("0")
                                       ? Json::array({member("ASHA", "KIMARO", "Nabii")})
                                       : Json::array());
        });
        QVERIFY(s.loaded());
        QCOMPARE(s.titles(), QStringList{"ASHA KIMARO"});
    }

    void anEmptyRegister()
    {
        AssemblyScreen s(Json::array());
        QVERIFY(s.loaded());
        // A register without anyone is reported as an error, not shown as an empty list.
        QCOMPARE(s.text(QStringLiteral("errorText")), QStringLiteral("Imeshindikana kupakia data: Exception: Hakuna data iliyorejeshwa."));
    }

    void groupsOrderAndNames()
    {
        Json rows = Json::array();
        // Spaces around the role and its capitals must not matter. Of the twelve entries in this
        // test nine qualify: the chairman of a branch, the text that is not an object and the
        // empty role fall out.
        rows.push_back(member("ZAKARIA", "MOLLEL", "  KUHANI  "));
        rows.push_back(member("BARAKA", "SANGA", "Mtendakazi"));
        // The group word is found inside a longer role, in mixed case and in its plural form.
        rows.push_back(member("ESTA", "TEMBA", "WaLeZi wa vijana"));
        rows.push_back(member("MUSA", "NGOWI", "Mwenyekiti wa Tawi"));
        // This role fits two groups. The person is listed once, under Makuhani, although Mlezi is
        // written first.
        rows.push_back(member("asha", "LYIMO", "Mlezi, Kuhani"));
        rows.push_back(member("Asha", "MREMA", "Nabii"));
        rows.push_back(member("ABEL", "MASSAWE", "Manabii"));
        // A first name of spaces counts as missing, and full_name is then taken before name.
        rows.push_back(Json{{"firstname", " "}, {"full_name", "JINA KAMILI"}, {"name", "JINA"}, {"kelmo_role", "Mlezi"}});
        // Without any name field the title becomes "Mwanajumuiya", whereas the next entry has a
        // name that is present but empty and keeps an empty title.
        rows.push_back(Json{{"kelmo_role", "Mlezi"}});
        rows.push_back(Json{{"name", ""}, {"kelmo_role", "mtendakazi"}});
        rows.push_back(Json("not a member"));
        rows.push_back(member("ELIA", "KAAYA", ""));
        AssemblyScreen s(rows);
        QVERIFY(s.loaded());
        // By group in character-code order, then by name in character-code order.
        QCOMPARE(s.titles(), (QStringList{"ZAKARIA MOLLEL", "asha LYIMO", "ABEL MASSAWE", "Asha MREMA", "ESTA TEMBA",
                                          "JINA KAMILI", "Mwanajumuiya", "", "BARAKA SANGA"}));
        // The role is shown as the server sent it, next to the group chosen from it, and an empty
        // retreat or phone becomes a dash.
        QCOMPARE(s.list()->model()->index(1, 0).data(card_list::LinesRole).toStringList(),
                 (QStringList{"Kundi: Makuhani", "Kanda: MBEYA", "Sifa: Mlezi, Kuhani", "Faragha: -", "Simu: -"}));
        // The badge letter comes from the group and not from the name: ZAKARIA has M for Makuhani,
        // and BARAKA in the last row has W for Watendakazi.
        QCOMPARE(s.list()->model()->index(0, 0).data(card_list::BadgeRole).toString(), QStringLiteral("M"));
        QCOMPARE(s.list()->model()->index(8, 0).data(card_list::BadgeRole).toString(), QStringLiteral("W"));
        // The chips keep the table order.
        QCOMPARE(s.chips(), (QStringList{"Wote (9)", "Makuhani (2)", "Manabii (2)", "Watendakazi (2)", "Mlezi (3)"}));
        QCOMPARE(s.selectedChip(), QStringLiteral("Wote"));
    }

    void zonesCountsAndChips()
    {
        Json rows = Json::array();
        rows.push_back(member("A", "A", "Nabii", "MBEYA"));
        // Zones are compared trimmed and in capitals, so "mbeya " joins MBEYA and makes its count
        // 3; " ziwa " and "Pwani" are treated alike.
        rows.push_back(member("B", "B", "Nabii", "mbeya "));
        rows.push_back(member("C", "C", "Kuhani", "MBEYA"));
        rows.push_back(member("D", "D", "Nabii", " ziwa "));
        rows.push_back(member("E", "E", "Kuhani", ""));
        // No zone field at all, while the row before has an empty one; both end up under "BILA
        // KANDA", which therefore counts 2.
        rows.push_back(Json{{"firstname", "F"}, {"kelmo_role", "Mlezi"}});
        rows.push_back(member("G", "G", "Mtendakazi", "Pwani"));
        AssemblyScreen s(rows);
        QVERIFY(s.loaded());
        auto* box = s.find<QComboBox>(QStringLiteral("zoneFilter"));
        QStringList entries;
        for (int i = 0; i < box->count(); ++i)
            entries << box->itemText(i);
        // "BILA KANDA" sorts first; a zone outside the list joins it.
        QCOMPARE(entries, (QStringList{"KANDA ZOTE (7)", "BILA KANDA (2)", "KASKAZINI (0)", "KATI (0)", "KUSINI KATI (0)",
                                       "MAGHARIBI (0)", "MASHARIKI (0)", "MBEYA (3)", "PWANI (1)", "RUKWA (0)", "ZIWA (1)"}));
        QCOMPARE(s.text(QStringLiteral("countLine")), QStringLiteral("Watu wenye sifa za Mkutano Mkuu: 7"));
        QCOMPARE(s.text(QStringLiteral("shownLine")), QStringLiteral("Inayoonekana sasa (baada ya filters na search): 7"));

        // A group with all zones: the count line keeps the whole number, the shown line follows.
        s.press(QStringLiteral("chip_Manabii"));
        QCOMPARE(s.selectedChip(), QStringLiteral("Manabii"));
        QCOMPARE(s.text(QStringLiteral("countLine")), QStringLiteral("Watu wenye sifa za Mkutano Mkuu: 7"));
        // B and D count among the three prophets although their zones are written in small letters
        // and with spaces.
        QCOMPARE(s.text(QStringLiteral("shownLine")), QStringLiteral("Inayoonekana sasa (baada ya filters na search): 3"));
        QCOMPARE(box->itemText(0), QStringLiteral("KANDA ZOTE (7)"));
        // The zone counts follow the chosen group, so MBEYA falls from 3 to 2 because C is a
        // priest. The entry for all zones keeps the whole 7.
        QCOMPARE(box->itemText(box->findData(QStringLiteral("MBEYA"))), QStringLiteral("MBEYA (2)"));
        QCOMPARE(box->itemText(box->findData(QStringLiteral("ZIWA"))), QStringLiteral("ZIWA (1)"));

        // Zone and group: the count line gives the prophets of MBEYA; the chips stay over all zones.
        s.chooseZone(QStringLiteral("MBEYA"));
        QCOMPARE(s.text(QStringLiteral("countLine")), QStringLiteral("Idadi ya MBEYA: 2"));
        QCOMPARE(s.titles(), (QStringList{"A A", "B B"}));
        QCOMPARE(s.chips(), (QStringList{"Wote (7)", "Makuhani (2)", "Manabii (3)", "Watendakazi (1)", "Mlezi (1)"}));
        // Pressing the chosen chip keeps it chosen.
        s.press(QStringLiteral("chip_Manabii"));
        QCOMPARE(s.selectedChip(), QStringLiteral("Manabii"));
        s.press(QStringLiteral("chip_Wote"));
        QCOMPARE(s.text(QStringLiteral("countLine")), QStringLiteral("Idadi ya MBEYA: 3"));
        s.chooseZone(QStringLiteral("BILA KANDA"));
        // E comes first because Makuhani sorts before Mlezi. F has no last name, and the title has
        // no trailing space.
        QCOMPARE(s.titles(), (QStringList{"E E", "F"}));
        s.press(QStringLiteral("chip_Watendakazi"));
        // The one Mtendakazi is in PWANI, so this zone and group have nobody in common and the
        // empty text takes the place of the list.
        QVERIFY(s.titles().isEmpty());
        QCOMPARE(s.text(QStringLiteral("emptyText")), QStringLiteral("Hakuna walioonekana kwa vigezo ulivyochagua."));
    }

    void theSearchRunsAtOnce()
    {
        Json rows = Json::array();
        rows.push_back(member("ASHA", "KIMARO", "Kuhani", "MBEYA", "FARAGHA YA UYOLE", "0712345678"));
        rows.push_back(member("JUMA", "MREMA", "Nabii", "ZIWA", "FARAGHA YA BUGANDO", "0755000111"));
        rows.push_back(member("ÉLISE", "ŠIMBA", "Mlezi", "ZIWA", "", ""));
        AssemblyScreen s(rows);
        QVERIFY(s.loaded());
        auto* edit = s.find<QLineEdit>(QStringLiteral("searchField"));
        // The leading space is typed on purpose: the search text is trimmed before it is matched
        // against the retreat. The titles are read straight after the keys, without waiting, so a
        // delayed search would fail here.
        QTest::keyClicks(edit, QStringLiteral(" uyole"));
        QCOMPARE(s.titles(), QStringList{"ASHA KIMARO"});
        // Matches the start of the phone number of JUMA; the other phone begins with 0712.
        edit->setText(QStringLiteral("0755"));
        QCOMPARE(s.titles(), QStringList{"JUMA MREMA"});
        // Found through the role, with a trailing space and in other capitals than the "Nabii" in
        // the data.
        edit->setText(QStringLiteral("NABII "));
        QCOMPARE(s.titles(), QStringList{"JUMA MREMA"});
        edit->setText(QStringLiteral("ziwa"));  // the zone is not searched
        QVERIFY(s.titles().isEmpty());
        // Each text on its own: the end of one and the start of the next make no match.
        edit->setText(QStringLiteral("kimaro0712"));
        QVERIFY(s.titles().isEmpty());
        edit->setText(QStringLiteral("nabiifaragha"));
        QVERIFY(s.titles().isEmpty());
        // Letters beyond ASCII, in either case.
        edit->setText(QStringLiteral("élise šim"));
        // The match runs across the space between first and last name, so the full name is
        // searched as one text.
        QCOMPARE(s.titles(), QStringList{QStringLiteral("ÉLISE ŠIMBA")});
        // The count line ignores the search and stays at 3 while one person is shown; the shown
        // line is the one that follows the search.
        QCOMPARE(s.text(QStringLiteral("countLine")), QStringLiteral("Watu wenye sifa za Mkutano Mkuu: 3"));
        edit->setText(QStringLiteral("ziwa"));
        QCOMPARE(s.text(QStringLiteral("shownLine")), QStringLiteral("Inayoonekana sasa (baada ya filters na search): 0"));
    }

    void theRefreshButtonKeepsTheFocusWhileBusy()
    {
        const Json rows = Json::array({member("A", "A", "Nabii", "ZIWA")});
        AssemblyScreen s(rows);
        QVERIFY(s.loaded());
        // A widget gets the keyboard focus only in an active window, and the focus is what this
        // test is about.
        s.window.activateWindow();
        // The route is replaced after the first load, so that the opening stays quick and the
        // refresh alone takes 1500 ms, long enough to act on the button while it is busy.
        s.servers.primary.route(QStringLiteral("fetch_members.php"),
                                FakeReply::json(Json{{"data", rows}}).after(1500));
        branch_tests::pressWhileBusy(s.find<QAbstractButton>(QStringLiteral("refreshButton")), s.servers.primary,
                                     QStringLiteral("fetch_members.php"));
    }

    // In both themes every group chip not chosen has a frame that stands out 3:1 from the card,
    // the chosen one (filled) a label that stands out 4.5:1 from its fill, and the letter in a
    // card's round badge stands out 4.5:1 from the badge.
    void chipsAndBadgesInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void chipsAndBadgesInBothThemes()
    {
        QFETCH(bool, dark);
        branch_tests::useTheme(dark);
        // A failed check returns from the test at once; the guard drops the theme on that path
        // too, so it does not leak into the next test.
        auto restore = qScopeGuard([] { branch_tests::dropTheme(); });
        AssemblyScreen s(Json::array({member("A", "A", "Nabii", "ZIWA"), member("B", "B", "Kuhani", "ZIWA")}));
        s.window.resize(1366, 768);
        QVERIFY(s.loaded());
        QWidget* card = s.find(QStringLiteral("assemblySummary"));
        for (const char* group : {"Wote", "Makuhani", "Manabii", "Watendakazi", "Mlezi"}) {
            auto* chip = s.find<QPushButton>(QStringLiteral("chip_") + QString::fromLatin1(group));
            QCOMPARE(chip->isChecked(), QByteArray(group) == "Wote");
            // The chosen chip is measured by its label and the others by their frame, which is why
            // the limit below changes from 4.5 to 3.0 along with it.
            const double c = chip->isChecked() ? branch_tests::textContrast(chip, card) : branch_tests::frameContrast(chip, card);
            QVERIFY2(c >= (chip->isChecked() ? 4.5 : 3.0), qPrintable(QStringLiteral("%1: %2:1").arg(QString::fromLatin1(group), QString::number(c, 'f', 2))));
        }
        card_list::CardListView* list = s.list();
        // Lets pending layout and paint events run before the list is grabbed as an image.
        QCoreApplication::processEvents();
        const QImage image = list->viewport()->grab().toImage();
        const QRect first = list->visualRect(list->model()->index(0, 0));
        // The badge: 40 pixels round, 12 in from the card's left edge, at its middle height.
        const QRect badge(first.left() + 12 + 10, first.center().y() - 10, 20, 20);
        const double c = testing_support::inkIn(image, badge).contrast;
        QVERIFY2(c >= 4.5, qPrintable(QStringLiteral("badge: %1:1").arg(QString::number(c, 'f', 2))));
    }

    void aRefreshKeepsTheChoices()
    {
        Json rows = Json::array({member("A", "A", "Nabii", "ZIWA"), member("B", "B", "Kuhani", "ZIWA")});
        AssemblyScreen s(rows);
        QVERIFY(s.loaded());
        s.press(QStringLiteral("chip_Manabii"));
        s.chooseZone(QStringLiteral("ZIWA"));
        // Added before the lambda below copies the rows. The first route holds its own copy, so
        // the new person appears with the refresh and not earlier.
        rows.push_back(member("C", "C", "Nabii", "ZIWA"));
        s.servers.primary.route(QStringLiteral("fetch_members.php"), [rows](const RecordedRequest& r) {
            return FakeReply::json(r.query.queryItemValue(QStringLiteral("offset")) == QLatin1String("0") ? rows : Json::array());
        });
        s.press(QStringLiteral("refreshButton"));
        // Waits for the result itself: the old data gives one prophet in ZIWA, so two titles show
        // that the new rows have arrived and that zone and chip still apply. Without the chip, B
        // would make it three.
        QVERIFY(waitUntil([&] { return s.titles().size() == 2; }));
        QCOMPARE(s.titles(), (QStringList{"A A", "C C"}));
        QCOMPARE(s.text(QStringLiteral("countLine")), QStringLiteral("Idadi ya ZIWA: 2"));
    }
};

KELMO_TEST(MkutanoTest)
#include "tst_mkutano.moc"
