// The members report driven as a user: request addresses with filters and the zone lock, the
// pager, the search pause, the reload guard, zone counts, the spiritual filter, the retreat
// selector, member cards and picture addresses.
#include "report_fixture.h"
#include "support/test_registry.h"

#include "core/server_config.h"

#include <QTimer>

using namespace report_testing;

// Each test builds its own Fixture, sets fake replies, opens the page with a user's JSON, drives
// widgets by object name and then reads back the recorded requests, texts and messages. Replies
// needed by the first load must be set before open, which sends statistics and then the page.
// After an action a test waits for the request count to rise and then for the page to be idle,
// since a request seen by the server is not yet a drawn reply. Whole query strings are compared,
// so the order of parameters is checked as well.
class ReportsPageTest : public QObject {
    Q_OBJECT

private slots:
    void firstRequestsCarryFiltersAndZoneLock_data();
    void firstRequestsCarryFiltersAndZoneLock();
    void zoneLockedUserCannotChooseAnotherZone();
    void filtersTravelInOrder();
    void pagerTextsAndButtons_data();
    void pagerTextsAndButtons();
    void shrinkingTotalLowersThePage();
    void searchPauseFoldsKeystrokesIntoOneReload();
    void blankSearchSendsNoQuery();
    void reloadGuardFoldsRequestsIntoOneFurtherPass();
    void zoneCountsFillTheZoneChoices();
    void spiritualFilterToggles();
    void zoneChoiceClearsSpiritualAndRetreatFilters();
    void retreatSelectorListsSearchesAndHints();
    void retreatPickerByKeyboard();
    void retreatPickerSaysAFailedLoad_data();
    void retreatPickerSaysAFailedLoad();
    void memberCardsShowCodeNameAndRole();
    void memberCode_data();
    void memberCode();
    void pictureAddress_data();
    void pictureAddress();
    void pageFailures();
};

// ---------------------------------------------------------------------------------------------

void ReportsPageTest::firstRequestsCarryFiltersAndZoneLock_data()
{
    // The user is kept as JSON text so that a missing field, a null and an empty string stay three
    // different cases. An empty lockLine means that the line is hidden.
    QTest::addColumn<QString>("userJson");
    QTest::addColumn<QString>("statsQuery");
    QTest::addColumn<QString>("pageQuery");
    QTest::addColumn<QString>("lockLine");
    QTest::addColumn<QString>("zoneShown");

    // Without an id the requester parameter is left out, not sent empty.
    QTest::newRow("no id, no scope") << R"({"role":"user"})"
                                     << "stats_only=1" << "limit=80&offset=0" << "" << "Kanda: Zote (0)";
    // A numeric text counts as an id, while "x7" in the next row is dropped as if no id were
    // there.
    QTest::newRow("id as text") << R"({"id":"7","role":"user"})"
                                << "stats_only=1&requester_user_id=7" << "limit=80&offset=0&requester_user_id=7" << "" << "Kanda: Zote (0)";
    QTest::newRow("id not numeric") << R"({"id":"x7","role":"user"})"
                                    << "stats_only=1" << "limit=80&offset=0" << "" << "Kanda: Zote (0)";
    // The scope is trimmed and put in upper case: " mbeya" becomes MBEYA in both requests, in the
    // lock line and in the selector.
    QTest::newRow("scope lower case with blank") << R"({"id":7,"role":"user","zone_scope":" mbeya"})"
                                                 << "stats_only=1&requester_user_id=7&zone=MBEYA"
                                                 << "limit=80&offset=0&requester_user_id=7&zone=MBEYA"
                                                 << "Mtumiaji huyu amewekewa kanda: MBEYA" << "Kanda: MBEYA (0)";
    QTest::newRow("zoneScope when zone_scope absent") << R"({"id":7,"role":"user","zoneScope":"KATI"})"
                                                      << "stats_only=1&requester_user_id=7&zone=KATI"
                                                      << "limit=80&offset=0&requester_user_id=7&zone=KATI"
                                                      << "Mtumiaji huyu amewekewa kanda: KATI" << "Kanda: KATI (0)";
    // A null zone_scope counts as absent, so the lookup goes on to zoneScope, whose "kati" becomes
    // KATI.
    QTest::newRow("zoneScope when zone_scope is null") << R"({"id":7,"role":"user","zone_scope":null,"zoneScope":"kati"})"
                                                       << "stats_only=1&requester_user_id=7&zone=KATI"
                                                       << "limit=80&offset=0&requester_user_id=7&zone=KATI"
                                                       << "Mtumiaji huyu amewekewa kanda: KATI" << "Kanda: KATI (0)";
    // An empty string is present, unlike null, and ends the lookup: KATI is not used and no lock
    // results.
    QTest::newRow("empty zone_scope wins over zoneScope") << R"({"id":7,"role":"user","zone_scope":"","zoneScope":"KATI"})"
                                                          << "stats_only=1&requester_user_id=7" << "limit=80&offset=0&requester_user_id=7" << ""
                                                          << "Kanda: Zote (0)";
    // "bila kanda" locks like a named zone. Its blank travels as %20.
    QTest::newRow("no zone scope") << R"({"id":7,"role":"user","zone_scope":"bila kanda"})"
                                   << "stats_only=1&requester_user_id=7&zone=BILA%20KANDA"
                                   << "limit=80&offset=0&requester_user_id=7&zone=BILA%20KANDA"
                                   << "Mtumiaji huyu amewekewa kanda: BILA KANDA" << "Kanda: BILA KANDA (0)";
    // "Zote" means no restriction, so no zone parameter is sent.
    QTest::newRow("all zones in any case") << R"({"id":7,"role":"user","zone_scope":"Zote"})"
                                           << "stats_only=1&requester_user_id=7" << "limit=80&offset=0&requester_user_id=7" << ""
                                           << "Kanda: Zote (0)";
    // Blanks trim to nothing, which means no lock.
    QTest::newRow("empty scope") << R"({"id":7,"role":"user","zone_scope":"  "})"
                                 << "stats_only=1&requester_user_id=7" << "limit=80&offset=0&requester_user_id=7" << ""
                                 << "Kanda: Zote (0)";
    // The role is compared without regard to case, and an administrator's scope is ignored
    // although MBEYA is set.
    QTest::newRow("administrator with a scope") << R"({"id":1,"role":"Admin","zone_scope":"MBEYA"})"
                                                << "stats_only=1&requester_user_id=1" << "limit=80&offset=0&requester_user_id=1" << ""
                                                << "Kanda: Zote (0)";
}

void ReportsPageTest::firstRequestsCarryFiltersAndZoneLock()
{
    QFETCH(QString, userJson);
    QFETCH(QString, statsQuery);
    QFETCH(QString, pageQuery);
    QFETCH(QString, lockLine);
    QFETCH(QString, zoneShown);

    Fixture f;
    f.open(*json::tryParse(userJson));
    // Opening runs a single pass: one statistics request and one page request.
    QCOMPARE(f.count(isStats), 1);
    QCOMPARE(f.count(isPage), 1);
    // Statistics first, then the page.
    QVERIFY(isStats(f.servers.primary.requests().first()));
    QCOMPARE(f.lastQuery(isStats), statsQuery);
    QCOMPARE(f.lastQuery(isPage), pageQuery);
    QCOMPARE(f.find<QLabel>(QStringLiteral("zoneLockLine"))->isVisible(), !lockLine.isEmpty());
    if (!lockLine.isEmpty())
        QCOMPARE(f.text(QStringLiteral("zoneLockLine")), lockLine);
    QCOMPARE(f.find<QComboBox>(QStringLiteral("zoneSelector"))->currentText(), zoneShown);
    // The primary server answered, so the secondary must not have been asked.
    QCOMPARE(f.servers.secondary.requests().size(), 0);
}

// The lock has to hold in the selector and in the three kinds of request that a user can still
// trigger from the page.
void ReportsPageTest::zoneLockedUserCannotChooseAnotherZone()
{
    Fixture f;
    f.retreatReply = [](const RecordedRequest&) { return FakeReply::json(Json{{"data", Json::array({"FARAGHA A"})}}); };
    f.open(Json{{"id", 7}, {"role", "user"}, {"zone_scope", " mbeya"}});
    auto* combo = f.find<QComboBox>(QStringLiteral("zoneSelector"));
    // The selector stays enabled. The lock works by turning the choice back, not by disabling the
    // widget.
    QVERIFY(combo->isEnabled());
    const int before = f.servers.primary.requests().size();
    f.chooseZone(QStringLiteral("KATI"));
    // The choice of KATI falls back to the locked zone, and the unchanged request count shows that
    // no reload was started.
    QCOMPARE(combo->currentText(), QStringLiteral("Kanda: MBEYA (0)"));
    QCOMPARE(f.servers.primary.requests().size(), before);

    // The retreat names of the locked user come from the locked zone too.
    f.click(QStringLiteral("retreatSelector"));
    QVERIFY(f.waitFor(isRetreat, 1));
    QCOMPARE(f.lastQuery(isRetreat), QStringLiteral("faragha_only=1&faragha_limit=300&faragha_offset=0&requester_user_id=7&zone=MBEYA"));
    // The picker lies over the page and is closed before the duplicate switch is used.
    f.navigator.closeAllOverlays();

    // So do the duplicate groups.
    f.click(QStringLiteral("duplicateToggle"));
    QVERIFY(f.waitFor(isDuplicates, 1));
    QCOMPARE(f.lastQuery(isDuplicates), QStringLiteral("duplicate_only=1&duplicate_limit=80&duplicate_offset=0&requester_user_id=7&zone=MBEYA"));
}

// Sets the filters one by one and then compares the complete query. The fixed order is requester,
// search text, retreat, zone, spiritual state.
void ReportsPageTest::filtersTravelInOrder()
{
    Fixture f;
    f.statsReply = FakeReply::json(stats(5));
    // Sent as B then A, so finding A in row 1 below shows that the list is sorted.
    f.retreatReply = [](const RecordedRequest&) { return FakeReply::json(Json{{"data", Json::array({"FARAGHA B", "FARAGHA A"})}}); };
    f.open(Json{{"id", 7}, {"role", "user"}});

    f.chooseZone(QStringLiteral("KATI"));
    QVERIFY(f.waitFor(isPage, 2));
    f.waitIdle();
    QCOMPARE(f.lastQuery(isPage), QStringLiteral("limit=80&offset=0&requester_user_id=7&zone=KATI"));

    f.click(QStringLiteral("retreatSelector"));
    QVERIFY(f.waitFor(isRetreat, 1));
    QCOMPARE(f.lastQuery(isRetreat), QStringLiteral("faragha_only=1&faragha_limit=300&faragha_offset=0&requester_user_id=7&zone=KATI"));
    auto* list = f.find<QListWidget>(QStringLiteral("retreatList"));
    // The list exists before its names arrive. Three rows are "Faragha zote" and the two names.
    QVERIFY(testing_support::waitUntil([&] { return list->count() == 3; }));
    QCOMPARE(list->item(0)->text(), QStringLiteral("Faragha zote"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("FARAGHA A"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    QVERIFY(f.waitFor(isPage, 3));
    f.waitIdle();
    // The name comes from the clicked row and the 5 from the total in the statistics reply.
    QCOMPARE(f.text(QStringLiteral("retreatLine")), QStringLiteral("Faragha yako kwa sasa: FARAGHA A | Idadi: 5"));
    QCOMPARE(f.text(QStringLiteral("retreatSelector")), QStringLiteral("FARAGHA A"));

    f.click(QStringLiteral("outsideCounter"));
    QVERIFY(f.waitFor(isPage, 4));
    f.waitIdle();

    // The text is trimmed and then encoded: the inner blanks become %20 and the ampersand %26. A
    // bare ampersand would end the q parameter after "juma ".
    QTest::keyClicks(f.find<QLineEdit>(QStringLiteral("searchField")), QStringLiteral(" juma & co "));
    // Search reloads only after a pause in typing, hence the longer limit.
    QVERIFY(f.waitFor(isPage, 5, 3000));
    f.waitIdle();
    // One string serves the three comparisons below, so statistics, page and duplicate requests
    // must carry the same filters in the same order.
    const QString filters = QStringLiteral("requester_user_id=7&q=juma%20%26%20co&current_retreat_faragha=FARAGHA%20A&zone=KATI&spiritual_filter=nje");
    QCOMPARE(f.lastQuery(isStats), QStringLiteral("stats_only=1&") + filters);
    QCOMPARE(f.lastQuery(isPage), QStringLiteral("limit=80&offset=0&") + filters);
    f.click(QStringLiteral("duplicateToggle"));
    QVERIFY(f.waitFor(isDuplicates, 1));
    QCOMPARE(f.lastQuery(isDuplicates), QStringLiteral("duplicate_only=1&duplicate_limit=80&duplicate_offset=0&") + filters);

    // "Faragha zote" lifts the retreat filter.
    f.click(QStringLiteral("retreatSelector"));
    // The earlier picker closed when a name was picked, so its list pointer must not be used
    // again.
    list = nullptr;
    QVERIFY(testing_support::waitUntil([&] {
        list = f.find<QListWidget>(QStringLiteral("retreatList"));
        return list && list->count() == 3;
    }));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QVERIFY(f.waitFor(isPage, 6));
    f.waitIdle();
    // Lifting the filter removes the parameter altogether instead of sending it empty.
    QVERIFY(!f.lastQuery(isPage).contains(QStringLiteral("current_retreat_faragha")));
    QVERIFY(!f.find<QLabel>(QStringLiteral("retreatLine"))->isVisible());
}

// ---------------------------------------------------------------------------------------------
// Pager

void ReportsPageTest::pagerTextsAndButtons_data()
{
    // With 80 rows a page, the page count is the total divided by 80, rounded up and at least 1:
    // 80 gives 1, 81 gives 2 and 250 gives 4.
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("nextClicks");
    QTest::addColumn<QString>("lastOffset");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("pageText");
    QTest::addColumn<bool>("previousEnabled");
    QTest::addColumn<bool>("nextEnabled");

    // An empty report still counts as page 1 of 1, and its range starts at 0 instead of 1.
    QTest::newRow("empty") << qint64(0) << 0 << "0" << "Inaonyesha: 0 - 0 kati ya 0" << "Ukurasa 1 / 1" << false << false;
    QTest::newRow("exactly one page") << qint64(80) << 0 << "0" << "Inaonyesha: 1 - 80 kati ya 80" << "Ukurasa 1 / 1" << false << false;
    QTest::newRow("81 on page 1") << qint64(81) << 0 << "0" << "Inaonyesha: 1 - 80 kati ya 81" << "Ukurasa 1 / 2" << false << true;
    // Page 2 starts at offset 80, so its first row is 81. The last row is the smaller of 160 and
    // the total, again 81.
    QTest::newRow("81 on page 2") << qint64(81) << 1 << "80" << "Inaonyesha: 81 - 81 kati ya 81" << "Ukurasa 2 / 2" << true << false;
    // Offset 80 shows rows 81 to 160, and with pages on both sides both buttons are enabled.
    QTest::newRow("middle page") << qint64(250) << 1 << "80" << "Inaonyesha: 81 - 160 kati ya 250" << "Ukurasa 2 / 4" << true << true;
}

void ReportsPageTest::pagerTextsAndButtons()
{
    QFETCH(qint64, total);
    QFETCH(int, nextClicks);
    QFETCH(QString, lastOffset);
    QFETCH(QString, range);
    QFETCH(QString, pageText);
    QFETCH(bool, previousEnabled);
    QFETCH(bool, nextEnabled);

    Fixture f;
    f.statsReply = FakeReply::json(stats(total));
    f.open(user(7, QStringLiteral("user")));
    for (int i = 0; i < nextClicks; ++i) {
        f.click(QStringLiteral("nextPageButton"));
        // Opening made page request 1, so click i is answered by request 2 + i.
        QVERIFY(f.waitFor(isPage, 2 + i));
        f.waitIdle();
    }
    QCOMPARE(f.requests(isPage).last().query.queryItemValue(QStringLiteral("offset")), lastOffset);
    QCOMPARE(f.text(QStringLiteral("rangeLine")), range);
    QCOMPARE(f.text(QStringLiteral("pageLabel")), pageText);
    QCOMPARE(f.find<QPushButton>(QStringLiteral("previousPageButton"))->isEnabled(), previousEnabled);
    QCOMPARE(f.find<QPushButton>(QStringLiteral("nextPageButton"))->isEnabled(), nextEnabled);
}

// Works because each pass asks for statistics before the page: the new total can lower the page
// number before the offset is worked out.
void ReportsPageTest::shrinkingTotalLowersThePage()
{
    Fixture f;
    f.statsReply = FakeReply::json(stats(400));
    f.open(user(7, QStringLiteral("user")));
    // 400 members fill five pages, so four clicks lead from page 1 to the last one.
    for (int i = 0; i < 4; ++i) {
        f.click(QStringLiteral("nextPageButton"));
        QVERIFY(f.waitFor(isPage, 2 + i));
        f.waitIdle();
    }
    QCOMPARE(f.text(QStringLiteral("pageLabel")), QStringLiteral("Ukurasa 5 / 5"));
    // While the user steps back to page 4, only three pages remain: page 3 is asked for.
    f.statsReply = FakeReply::json(stats(200));
    f.click(QStringLiteral("previousPageButton"));
    QVERIFY(f.waitFor(isPage, 6));
    f.waitIdle();
    // Page 4 would be offset 240, past the 200 members left. 200 rows make three pages, and page 3
    // starts at (3 - 1) * 80 = 160.
    QCOMPARE(f.requests(isPage).last().query.queryItemValue(QStringLiteral("offset")), QStringLiteral("160"));
    QCOMPARE(f.text(QStringLiteral("pageLabel")), QStringLiteral("Ukurasa 3 / 3"));
    // The last page is partly filled, so the range ends at the total and not at 240.
    QCOMPARE(f.text(QStringLiteral("rangeLine")), QStringLiteral("Inaonyesha: 161 - 200 kati ya 200"));
}

// ---------------------------------------------------------------------------------------------
// Search pause and reload guard

void ReportsPageTest::searchPauseFoldsKeystrokesIntoOneReload()
{
    Fixture f;
    f.statsReply = FakeReply::json(stats(200));
    f.open(user(7, QStringLiteral("user")));
    // Starting from page 2 lets the test see that a new search goes back to page 1.
    f.click(QStringLiteral("nextPageButton"));
    QVERIFY(f.waitFor(isPage, 2));
    f.waitIdle();
    const int statsBefore = f.count(isStats);
    const int pagesBefore = f.count(isPage);

    auto* search = f.find<QLineEdit>(QStringLiteral("searchField"));
    QTest::keyClicks(search, QStringLiteral("ab"));
    QTest::keyClick(search, Qt::Key_C);
    auto* pause = f.page->findChild<QTimer*>(QStringLiteral("searchDebounce"));
    // The timer is running and nothing has been sent yet, so the keystrokes are still being
    // collected.
    QVERIFY(pause->isActive());
    QCOMPARE(f.count(isPage), pagesBefore);

    QVERIFY(f.waitFor(isPage, pagesBefore + 1, 3000));
    f.waitIdle();
    QVERIFY(!pause->isActive());
    // Three keystrokes cost one statistics request and one page request.
    QCOMPARE(f.count(isStats), statsBefore + 1);
    QCOMPARE(f.count(isPage), pagesBefore + 1);
    QCOMPARE(f.lastQuery(isPage), QStringLiteral("limit=80&offset=0&requester_user_id=7&q=abc"));
    // The total of 200 still makes three pages, but the search has moved the report from page 2 to
    // page 1.
    QCOMPARE(f.text(QStringLiteral("pageLabel")), QStringLiteral("Ukurasa 1 / 3"));
}

void ReportsPageTest::blankSearchSendsNoQuery()
{
    Fixture f;
    f.open(user(7, QStringLiteral("user")));
    // Typing blanks still starts a reload. The text trims to nothing, so the q parameter is left
    // out.
    QTest::keyClicks(f.find<QLineEdit>(QStringLiteral("searchField")), QStringLiteral("   "));
    QVERIFY(f.waitFor(isPage, 2, 3000));
    f.waitIdle();
    QCOMPARE(f.lastQuery(isPage), QStringLiteral("limit=80&offset=0&requester_user_id=7"));
}

// While a pass runs, further reload requests do not start passes of their own. They are folded
// into one pass that follows and uses the filter chosen last.
void ReportsPageTest::reloadGuardFoldsRequestsIntoOneFurtherPass()
{
    Fixture f;
    f.open(user(7, QStringLiteral("user")));
    QCOMPARE(f.count(isStats), 1);

    // A slow statistics reply keeps the first pass running while two more reloads are asked for.
    f.statsReply = FakeReply::json(stats(3)).after(400);
    f.click(QStringLiteral("insideCounter"));
    // The slow request must have reached the server before the next two clicks, or there would be
    // no running pass for them to meet.
    QVERIFY(f.waitFor(isStats, 2));
    f.click(QStringLiteral("outsideCounter"));
    f.click(QStringLiteral("fallenCounter"));
    // Three page requests: the opening, the slow pass and the one further pass for both clicks.
    QVERIFY(f.waitFor(isPage, 3));
    f.waitIdle();

    // A further, distinguishable reload shows what ran in between.
    f.statsReply = FakeReply::json(stats(3));
    f.click(QStringLiteral("insideCounter"));
    QVERIFY(f.waitFor(isPage, 4));
    f.waitIdle();
    QStringList filters;
    for (const RecordedRequest& r : f.requests(isStats))
        filters << r.query.queryItemValue(QStringLiteral("spiritual_filter"));
    // One entry for each pass: the opening without a filter, the slow one, the folded one and the
    // marker. "nje" is missing because the outside click was overtaken by the fallen click before
    // a new pass began.
    QCOMPARE(filters, (QStringList{"", "inside", "ameanguka", "inside"}));
    QCOMPARE(f.count(isPage), 4);
}

// ---------------------------------------------------------------------------------------------
// Counts and filters

void ReportsPageTest::zoneCountsFillTheZoneChoices()
{
    Fixture f;
    Json zones = Json::object();
    // Zone names are trimmed and put in upper case, and a count sent as text is read as a number,
    // so this becomes MBEYA with 7.
    zones[" mbeya "] = "7";
    // Members without a zone arrive under an empty key and are shown as BILA KANDA.
    zones[""] = 3;
    // A count that is not a number becomes 0, and the zone keeps its place in the list.
    zones["KaTi"] = "many";
    // A zone outside the fixed choices is added in alphabetical order, here between MBEYA and
    // RUKWA.
    zones["pemba"] = 2;
    f.statsReply = FakeReply::json(stats(12, 5, 4, 3, zones));
    f.open(user(7, QStringLiteral("user")));
    // "Zote" comes first with the overall total of 12, not the sum of the zone counts. Fixed zones
    // that the reply does not mention are listed with 0.
    QCOMPARE(f.zoneItems(), (QStringList{"Kanda: Zote (12)", "Kanda: BILA KANDA (3)", "Kanda: KASKAZINI (0)", "Kanda: KATI (0)",
                                         "Kanda: KUSINI KATI (0)", "Kanda: MAGHARIBI (0)", "Kanda: MASHARIKI (0)", "Kanda: MBEYA (7)",
                                         "Kanda: PEMBA (2)", "Kanda: RUKWA (0)", "Kanda: ZIWA (0)"}));
    QCOMPARE(f.text(QStringLiteral("insideCounter")), QStringLiteral("Ndani: 5"));
    QCOMPARE(f.text(QStringLiteral("outsideCounter")), QStringLiteral("Walio Nje: 4"));
    QCOMPARE(f.text(QStringLiteral("fallenCounter")), QStringLiteral("Waliyoanguka: 3"));

    // A refused statistics request leaves the counts as they were.
    f.statsReply = FakeReply::json(Json{{"message", "down"}}, 500);
    f.chooseZone(QStringLiteral("MBEYA"));
    // The page is still asked for after the statistics have been refused.
    QVERIFY(f.waitFor(isPage, 2));
    f.waitIdle();
    QCOMPARE(f.text(QStringLiteral("insideCounter")), QStringLiteral("Ndani: 5"));
    // Index 7 is MBEYA in the list above. Its count of 7 dates from the first reply.
    QCOMPARE(f.zoneItems().at(7), QStringLiteral("Kanda: MBEYA (7)"));
    QCOMPARE(f.find<QComboBox>(QStringLiteral("zoneSelector"))->currentText(), QStringLiteral("Kanda: MBEYA (7)"));
}

// The chosen state is a single value: pressing it again clears it, and pressing another state
// replaces it.
void ReportsPageTest::spiritualFilterToggles()
{
    Fixture f;
    f.open(user(7, QStringLiteral("user")));
    auto step = [&](const QString& button, const QString& sent, const QString& message) {
        const int pages = f.count(isPage);
        f.click(button);
        QVERIFY(f.waitFor(isPage, pages + 1));
        f.waitIdle();
        // queryItemValue gives an empty string for a missing parameter, so an empty `sent` stands
        // for a cleared filter.
        QCOMPARE(f.requests(isPage).last().query.queryItemValue(QStringLiteral("spiritual_filter")), sent);
        QCOMPARE(f.lastMessage(), message);
        QCOMPARE(f.kinds.last(), SnackBar::Kind::Info);
    };
    step(QStringLiteral("outsideCounter"), QStringLiteral("nje"), QStringLiteral("Unaona walio nje tu"));
    step(QStringLiteral("outsideCounter"), QString(), QStringLiteral("Filter ya hali ya kiroho imeondolewa"));
    step(QStringLiteral("outsideCounter"), QStringLiteral("nje"), QStringLiteral("Unaona walio nje tu"));
    // Goes straight from "nje" to "inside" with no clearing step or message in between.
    step(QStringLiteral("insideCounter"), QStringLiteral("inside"), QStringLiteral("Unaona waliopo ndani tu"));
    step(QStringLiteral("reportFallenButton"), QStringLiteral("ameanguka"), QStringLiteral("Unaona walioanguka tu"));
    // The filter was set with the report button and is cleared here with the counter, which shows
    // that both work on the same state.
    step(QStringLiteral("fallenCounter"), QString(), QStringLiteral("Filter ya hali ya kiroho imeondolewa"));
    step(QStringLiteral("reportOutsideButton"), QStringLiteral("nje"), QStringLiteral("Unaona walio nje tu"));
}

// Sets a search text, a retreat, a spiritual state and page 2, then picks a zone. The search text
// must survive, while the rest goes back to its start.
void ReportsPageTest::zoneChoiceClearsSpiritualAndRetreatFilters()
{
    Fixture f;
    // 300 members make four pages, so there is a next page to turn to.
    f.statsReply = FakeReply::json(stats(300));
    f.retreatReply = [](const RecordedRequest&) { return FakeReply::json(Json{{"data", Json::array({"FARAGHA A"})}}); };
    f.open(user(7, QStringLiteral("user")));
    QTest::keyClicks(f.find<QLineEdit>(QStringLiteral("searchField")), QStringLiteral("neema"));
    QVERIFY(f.waitFor(isPage, 2, 3000));
    f.waitIdle();
    f.click(QStringLiteral("retreatSelector"));
    QListWidget* list = nullptr;
    QVERIFY(testing_support::waitUntil([&] {
        list = f.find<QListWidget>(QStringLiteral("retreatList"));
        return list && list->count() == 2;
    }));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    QVERIFY(f.waitFor(isPage, 3));
    f.waitIdle();
    f.click(QStringLiteral("fallenCounter"));
    QVERIFY(f.waitFor(isPage, 4));
    f.waitIdle();
    // Turned last, so that the request just before the zone choice carries offset=80 and the
    // return to 0 can be seen.
    f.click(QStringLiteral("nextPageButton"));
    QVERIFY(f.waitFor(isPage, 5));
    f.waitIdle();
    QCOMPARE(f.lastQuery(isPage), QStringLiteral("limit=80&offset=80&requester_user_id=7&q=neema&current_retreat_faragha=FARAGHA%20A&spiritual_filter=ameanguka"));

    f.chooseZone(QStringLiteral("ZIWA"));
    QVERIFY(f.waitFor(isPage, 6));
    f.waitIdle();
    QCOMPARE(f.lastQuery(isPage), QStringLiteral("limit=80&offset=0&requester_user_id=7&q=neema&zone=ZIWA"));
    QVERIFY(!f.find<QLabel>(QStringLiteral("retreatLine"))->isVisible());
    QCOMPARE(f.text(QStringLiteral("retreatSelector")), QStringLiteral("Chagua faragha yako kwa sasa"));
}

void ReportsPageTest::retreatSelectorListsSearchesAndHints()
{
    Fixture f;
    f.retreatReply = [](const RecordedRequest& r) {
        // A typed text travels as faragha_q, which lets one handler answer the full list and the
        // search differently.
        if (r.query.hasQueryItem(QStringLiteral("faragha_q")))
            return FakeReply::json(Json{{"data", Json::array({"BUGANDO"})}, {"has_more", true}});
        // Names are trimmed, the empty one is dropped, the repeated KIHESA is folded and the
        // number is taken as text. Five entries leave 12, BUGANDO and KIHESA.
        return FakeReply::json(Json{{"data", Json::array({" KIHESA ", "", "BUGANDO", "KIHESA", 12})}, {"has_more", true}});
    };
    f.open(user(0, QStringLiteral("user")));
    const int pages = f.count(isPage);
    f.click(QStringLiteral("retreatSelector"));
    QListWidget* list = nullptr;
    // Reads through the captured `list` variable, so it follows each later assignment and gives an
    // empty list while the pointer is null.
    auto items = [&] {
        QStringList out;
        for (int i = 0; list && i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    };
    QVERIFY(testing_support::waitUntil([&] {
        list = f.find<QListWidget>(QStringLiteral("retreatList"));
        // Three names between "Faragha zote" and the hint row, which appears because has_more is
        // true.
        return list && list->count() == 5;
    }));
    // User id 0 is not sent as a requester.
    QCOMPARE(f.lastQuery(isRetreat), QStringLiteral("faragha_only=1&faragha_limit=300&faragha_offset=0"));
    QCOMPARE(items(), (QStringList{"Faragha zote", "12", "BUGANDO", "KIHESA", "Andika kutafuta faragha zaidi..."}));

    // Typing filters the list at once and asks the server after the pause.
    QTest::keyClicks(f.find<QLineEdit>(QStringLiteral("retreatSearch")), QStringLiteral("hes"));
    // The match ignores case. "Faragha zote" and the hint row are left out while a text is typed.
    QCOMPARE(items(), QStringList{"KIHESA"});
    QVERIFY(f.waitFor(isRetreat, 2, 3000));
    QCOMPARE(f.lastQuery(isRetreat), QStringLiteral("faragha_only=1&faragha_limit=300&faragha_offset=0&faragha_q=hes"));
    // The three keystrokes led to one request beyond the first.
    QCOMPARE(f.count(isRetreat), 2);
    // The server's answer for a typed text carries no hint item.
    QVERIFY(testing_support::waitUntil([&] { return items().isEmpty(); }));
    f.find<QLineEdit>(QStringLiteral("retreatSearch"))->clear();
    // Clearing first filters the names held, which are now just BUGANDO. The full list of five
    // returns once the pause has passed and the server has answered, so this short state must be
    // seen first.
    QVERIFY(testing_support::waitUntil([&] { return items() == QStringList{"Faragha zote", "BUGANDO"}; }));
    QVERIFY(testing_support::waitUntil([&] { return items().size() == 5; }));

    // The hint item explains and changes nothing.
    list = f.find<QListWidget>(QStringLiteral("retreatList"));
    // Row 4 is the hint, the last of the five rows.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(4)).center());
    QVERIFY(f.waitForMessage(QStringLiteral("Andika jina la faragha yako kwa sasa kwenye kisanduku cha kutafuta hapo juu.")));
    QCOMPARE(f.kinds.last(), SnackBar::Kind::Info);
    // No new page request: the hint is not taken as the name of a retreat.
    QCOMPARE(f.count(isPage), pages);

    // A failing retreat request offers only "Faragha zote".
    f.retreatReply = [](const RecordedRequest&) { return FakeReply::text("<html>oops</html>"); };
    f.click(QStringLiteral("retreatSelector"));
    const int asked = f.count(isRetreat);
    QVERIFY(f.waitFor(isRetreat, asked + 1));
    QVERIFY(testing_support::waitUntil([&] {
        list = f.find<QListWidget>(QStringLiteral("retreatList"));
        return list && f.count(isRetreat) > asked;
    }));
    // An answer that cannot be read leaves no names, but the fixed first row stays so that the
    // filter can still be lifted.
    QVERIFY(testing_support::waitUntil([&] { return items() == QStringList{"Faragha zote"}; }));
}

// ---------------------------------------------------------------------------------------------
// Member cards

void ReportsPageTest::memberCardsShowCodeNameAndRole()
{
    Fixture f;
    f.statsReply = FakeReply::json(stats(3));
    f.pageReply = [](const RecordedRequest&) {
        // Blank name and role and a missing age, so that this card has to show its fallbacks.
        Json unnamed = Json{{"id", 1234567}, {"firstname", " "}, {"kelmo_role", "  "}, {"gender", "Me"}};
        Json full = member(42, QStringLiteral("NEEMA"), QStringLiteral("MREMA"));
        full["kelmo_role"] = " Mchungaji ";
        full["age"] = 41;
        // The third entry is not an object and is skipped, which is why two cards are expected.
        return FakeReply::json(Json{{"data", Json::array({full, unnamed, "not a row"})}});
    };
    f.open(user(7, QStringLiteral("user")));
    const QList<QWidget*> cards = f.find<QWidget>(QStringLiteral("memberGrid"))->findChildren<QWidget*>(QStringLiteral("memberCard"));
    QCOMPARE(cards.size(), 2);
    auto label = [](QWidget* card, const char* name) { return card->findChild<QLabel*>(QString::fromLatin1(name))->text(); };
    // Ids are padded with zeros to six digits. The seven-digit id of the other card is shown
    // uncut.
    QCOMPARE(label(cards[0], "memberCode"), QStringLiteral("000042"));
    QCOMPARE(label(cards[0], "memberName"), QStringLiteral("NEEMA MREMA"));
    QCOMPARE(label(cards[0], "memberAgeGender"), QStringLiteral("41 Years Ke"));
    // The role was sent with blanks around it and is shown trimmed.
    QCOMPARE(label(cards[0], "memberRole"), QStringLiteral("Mchungaji"));
    QCOMPARE(label(cards[1], "memberCode"), QStringLiteral("1234567"));
    // A blank name, a missing age and a blank role give "Bila jina", "-" and "Mwanajumuiya", so no
    // line of the card is left empty.
    QCOMPARE(label(cards[1], "memberName"), QStringLiteral("Bila jina"));
    QCOMPARE(label(cards[1], "memberAgeGender"), QStringLiteral("- Years Me"));
    QCOMPARE(label(cards[1], "memberRole"), QStringLiteral("Mwanajumuiya"));
    QVERIFY(!f.find<QLabel>(QStringLiteral("noDataText"))->isVisible());
    // Cards stay within 260 wide and keep their proportions.
    QVERIFY(cards[0]->width() <= 260);
    // Width over height is 0.72, so a card 260 wide is about 361 high. The tolerance takes up the
    // rounding to whole pixels.
    QVERIFY(qAbs(cards[0]->width() / double(cards[0]->height()) - 0.72) < 0.01);
}

void ReportsPageTest::memberCode_data()
{
    // The id is written as JSON so that one column can hold a number, a text, a real or null.
    QTest::addColumn<QString>("idJson");
    QTest::addColumn<QString>("code");
    QTest::newRow("42") << "42" << "000042";
    QTest::newRow("text 7") << "\"7\"" << "000007";
    QTest::newRow("six digits") << "123456" << "123456";
    QTest::newRow("longer") << "12345678" << "12345678";
    // A code is given to positive whole numbers. Zero, negative numbers, other text and reals show
    // "-".
    QTest::newRow("zero") << "0" << "-";
    QTest::newRow("negative") << "-5" << "-";
    QTest::newRow("not a number") << "\"abc\"" << "-";
    // A real is refused and not cut down to 4, which would show another member's code.
    QTest::newRow("real") << "4.5" << "-";
    QTest::newRow("missing") << "null" << "-";
}

void ReportsPageTest::memberCode()
{
    QFETCH(QString, idJson);
    QFETCH(QString, code);
    Json row = Json::object();
    const Json id = *json::tryParse(idJson);
    // A null in the table stands for a row that has no id field at all.
    if (!id.is_null())
        row["id"] = id;
    QCOMPARE(ReportsPage::_memberCode(row), code);
}

void ReportsPageTest::pictureAddress_data()
{
    // The first field is tried before the second, which is used when the first names no file.
    QTest::addColumn<QString>("profileUrl");
    QTest::addColumn<QString>("profilePicture");
    QTest::addColumn<QString>("expected");   // "" = no picture
    // Addresses are written with ROOT for the primary root's host and port.
    QTest::newRow("null text") << "NuLL" << "" << "";
    // Blanks count as no address, and the second field is empty too, so there is no picture.
    QTest::newRow("blank") << "   " << "" << "";
    // For a relative path the folder is dropped and the last part is looked up under /uploads/,
    // with its blank encoded as %20.
    QTest::newRow("relative with a blank") << "pics/my photo.jpg" << "" << "https://ROOT/uploads/my%20photo.jpg";
    // The name is trimmed first. The plus sign is encoded as %2B because servers may read a bare
    // one in an address as a blank.
    QTest::newRow("bare file name") << " a+b.png " << "" << "https://ROOT/uploads/a%2Bb.png";
    // A path that ends in a slash has no file name, so the second field supplies x.png.
    QTest::newRow("relative ending in slash") << "pics/" << "x.png" << "https://ROOT/uploads/x.png";
    // On the primary host the longer folder path is shortened to /uploads/, while the scheme stays
    // as sent: http here and https in the next row.
    QTest::newRow("api uploads over http") << "http://ROOT/kdt/new/api/uploads/p1.jpg" << "" << "http://ROOT/uploads/p1.jpg";
    QTest::newRow("api uploads over https") << "https://ROOT/kdt/new/api/uploads/p1.jpg" << "" << "https://ROOT/uploads/p1.jpg";
    QTest::newRow("old folder over http") << "http://ROOT/kdt/new/uploads/p2.jpg" << "" << "http://ROOT/uploads/p2.jpg";
    // A full address without a file name also falls back to the second field. The bare p3.jpg then
    // gets https, not the http of the first field.
    QTest::newRow("uploads folder alone") << "http://ROOT/uploads/" << "p3.jpg" << "https://ROOT/uploads/p3.jpg";
    // "uploads" at the end is the folder and is not taken for a file name. The second field holds
    // the text "null", which counts as nothing.
    QTest::newRow("uploads without slash") << "https://ROOT/uploads" << "null" << "";
    // An address on another host is passed through untouched, even though its path looks like the
    // one shortened above.
    QTest::newRow("another host") << "https://cdn.example.org/kdt/new/api/uploads/p.jpg" << "" << "https://cdn.example.org/kdt/new/api/uploads/p.jpg";
    QTest::newRow("profile missing, picture set") << "" << "http://ROOT/uploads/p4.jpg" << "http://ROOT/uploads/p4.jpg";
}

void ReportsPageTest::pictureAddress()
{
    QFETCH(QString, profileUrl);
    QFETCH(QString, profilePicture);
    QFETCH(QString, expected);
    Fixture f;
    // authority() includes the port, so the expected addresses also match a server that is not on
    // a standard port.
    const QString host = QUrl(ServerConfig::primaryServerRoot()).authority();
    profileUrl.replace(QStringLiteral("ROOT"), host);
    profilePicture.replace(QStringLiteral("ROOT"), host);
    expected.replace(QStringLiteral("ROOT"), host);
    // The same two texts fill the picture fields and the fingerprint fields, so one table covers
    // both functions.
    const Json row{{"id", 1}, {"profile_url", profileUrl.toStdString()}, {"profile_picture", profilePicture.toStdString()},
                   {"finger_url", profileUrl.toStdString()}, {"fingerprint_img", profilePicture.toStdString()}};
    // No address comes back as an empty optional, which value_or turns into the "" used in the
    // table.
    QCOMPARE(ReportsPage::_memberProfileUrl(row).value_or(QString()), expected);
    QCOMPARE(ReportsPage::_memberFingerUrl(row).value_or(QString()), expected);

    // The card's picture is asked for at the same address.
    f.pageReply = [row](const RecordedRequest&) { return FakeReply::json(Json{{"data", Json::array({row})}}); };
    f.open(user(7, QStringLiteral("user")));
    // The label keeps its address in the imageUrl property, so the check does not depend on a
    // picture being loaded.
    QCOMPARE(f.find<QLabel>(QStringLiteral("memberAvatar"))->property("imageUrl").toString(), expected);
}

// Three kinds of bad page reply have three outcomes: a refusal keeps the old cards silently, an
// unreadable reply gives an error message, and a reply without rows shows the no-data text.
void ReportsPageTest::pageFailures()
{
    Fixture f;
    f.statsReply = FakeReply::json(stats(2));
    f.pageReply = [](const RecordedRequest&) { return FakeReply::json(Json{{"data", Json::array({member(1), member(2)})}}); };
    f.open(user(7, QStringLiteral("user")));
    auto cardCount = [&] { return f.find<QWidget>(QStringLiteral("memberGrid"))->findChildren<QWidget*>(QStringLiteral("memberCard")).size(); };
    QCOMPARE(cardCount(), 2);

    // Refused on both servers: the rows stay, no message.
    f.pageReply = [](const RecordedRequest&) { return FakeReply::json(Json{{"message", "busy"}}, 503); };
    // Toggling the filter serves here as the way to start another reload.
    f.click(QStringLiteral("insideCounter"));
    QVERIFY(f.waitFor(isPage, 2));
    // After the primary server's 503 the same request goes to the secondary, so the refusal is
    // final only once that one has been asked.
    QVERIFY(f.servers.secondary.waitForRequestsTo(QStringLiteral("fetch_members.php"), 1));
    f.waitIdle();
    QCOMPARE(cardCount(), 2);
    // The last message is still the one from the filter click, so the refusal added none of its
    // own.
    QCOMPARE(f.lastMessage(), QStringLiteral("Unaona waliopo ndani tu"));

    // Not JSON: a red message.
    f.pageReply = [](const RecordedRequest&) { return FakeReply::text("<html>error</html>"); };
    f.click(QStringLiteral("insideCounter"));
    QVERIFY(f.waitFor(isPage, 3));
    // Only the fixed opening is compared, since the reason that follows comes from the failure
    // itself.
    QVERIFY(testing_support::waitUntil([&] { return f.lastMessage().startsWith(QStringLiteral("Kosa la kuunganisha: ")); }));
    QCOMPARE(f.kinds.last(), SnackBar::Kind::Error);
    // A failed load must also end the loading state.
    QVERIFY(!f.loading());

    // A reply without a data array: the no-data text.
    f.pageReply = [](const RecordedRequest&) { return FakeReply::json(Json{{"success", true}}); };
    f.click(QStringLiteral("insideCounter"));
    QVERIFY(f.waitFor(isPage, 4));
    f.waitIdle();
    QVERIFY(testing_support::waitUntil([&] { return f.find<QLabel>(QStringLiteral("noDataText"))->isVisible(); }));
    QCOMPARE(f.text(QStringLiteral("noDataText")), QStringLiteral("Hakuna data iliyopatikana"));
}

// The retreat picker is used from the keyboard alone: Space opens it with the focus in its
// search field, Down moves the highlighted row and Enter there picks it.
void ReportsPageTest::retreatPickerByKeyboard()
{
    // The picker's list has three rows here: "Faragha zote", BUGANDO and KIHESA.
    Fixture f;
    f.retreatReply = [](const RecordedRequest&) { return FakeReply::json(Json{{"data", Json::array({"BUGANDO", "KIHESA"})}}); };
    f.open(user(0, QStringLiteral("user")));
    // Keyboard focus is given only in an active window, and the focus checks below rely on it.
    QVERIFY(QTest::qWaitForWindowActive(&f.navigator));
    const int pages = f.count(isPage);
    auto* selector = f.find<QPushButton>(QStringLiteral("retreatSelector"));
    selector->setFocus(Qt::TabFocusReason);
    QTest::keyClick(selector, Qt::Key_Space);
    QListWidget* list = nullptr;
    QVERIFY(testing_support::waitUntil([&] {
        list = f.find<QListWidget>(QStringLiteral("retreatList"));
        return list && list->count() == 3;
    }));
    auto* search = f.find<QLineEdit>(QStringLiteral("retreatSearch"));
    // The keys below are sent to the search field, so it must have taken the focus first.
    QVERIFY(testing_support::waitUntil([&] { return search->hasFocus(); }));
    // The keys go to the search field although the list moves. Two steps down pass BUGANDO and
    // reach KIHESA.
    QTest::keyClick(search, Qt::Key_Down);
    QTest::keyClick(search, Qt::Key_Down);
    QTest::keyClick(search, Qt::Key_Return);
    QVERIFY(f.waitFor(isPage, pages + 1));
    f.waitIdle();
    QCOMPARE(selector->text(), QStringLiteral("KIHESA"));
    // Picking a name closes the picker.
    QVERIFY(f.find<QListWidget>(QStringLiteral("retreatList")) == nullptr);
}

// A load of the retreat names that fails is said above the list ("Kuna tatizo: " and why) with
// "Jaribu tena", which asks again for the typed text; the list keeps what it held, the search
// box what was typed, and the report its chosen retreat.
void ReportsPageTest::retreatPickerSaysAFailedLoad_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("said");
    // The status is 200, so the failure shows up when the body is read, not in the status.
    QTest::newRow("an answer that cannot be read") << 200 << QByteArray("<html>oops</html>") << "Kuna tatizo: Jibu la server halikuweza kusomwa.";
    // The body is valid JSON, but the status decides, and the text shown carries the status and
    // not the "db" from the body.
    QTest::newRow("both servers answer 500") << 500 << QByteArray(R"({"error":"db"})") << "Kuna tatizo: Exception: Server error: 500";
}

void ReportsPageTest::retreatPickerSaysAFailedLoad()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, said);
    Fixture f;
    // The handler captures this by reference, so the test can switch between failure and success
    // without setting a new handler.
    bool failing = true;
    const FakeReply failure = FakeReply::text(body, status, status == 200 ? "text/html" : "application/json");
    f.retreatReply = [&](const RecordedRequest& r) {
        if (failing)
            return failure;
        if (r.query.hasQueryItem(QStringLiteral("faragha_q")))
            return FakeReply::json(Json{{"data", Json::array({"KIHESA", "KIHESA KATI"})}});
        return FakeReply::json(Json{{"data", Json::array({"BUGANDO", "KIHESA"})}});
    };
    // The secondary server gives the same answers. Otherwise its reply could stand in for the
    // failing primary and hide the failure.
    f.servers.secondary.route(QStringLiteral("fetch_members.php"), [&](const RecordedRequest& r) { return f.retreatReply(r); });
    f.open(user(0, QStringLiteral("user")));
    QListWidget* list = nullptr;
    auto items = [&] {
        QStringList out;
        for (int i = 0; list && i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    };
    // An error bar that does not exist and one that is hidden both count as not shown.
    auto barShown = [&] {
        QWidget* bar = f.find(QStringLiteral("retreatLoadError"));
        return bar && bar->isVisible();
    };

    // Failing as the picker opens: the reason and "Jaribu tena" over "Faragha zote".
    f.click(QStringLiteral("retreatSelector"));
    QVERIFY(testing_support::waitUntil(barShown));
    list = f.find<QListWidget>(QStringLiteral("retreatList"));
    QCOMPARE(f.text(QStringLiteral("retreatLoadErrorText")), said);
    // No names had been loaded before this failure, so the fixed first row is all there is.
    QCOMPARE(items(), QStringList{"Faragha zote"});
    failing = false;
    const int asked = f.count(isRetreat);
    f.click(QStringLiteral("retreatRetryButton"));
    QVERIFY(testing_support::waitUntil([&] { return items().size() == 3; }));
    // One press of the retry button sends one request.
    QCOMPARE(f.count(isRetreat), asked + 1);
    QVERIFY(!barShown());
    QCOMPARE(items(), (QStringList{"Faragha zote", "BUGANDO", "KIHESA"}));

    // Failing for a typed text: the text stays, and so do the names held, filtered by it.
    failing = true;
    auto* search = f.find<QLineEdit>(QStringLiteral("retreatSearch"));
    QTest::keyClicks(search, QStringLiteral("kih"));
    // The second request since `asked` was taken: the retry was the first, and the three
    // keystrokes share this one after the pause.
    QVERIFY(f.waitFor(isRetreat, asked + 2, 3000));
    QVERIFY(testing_support::waitUntil(barShown));
    QCOMPARE(f.text(QStringLiteral("retreatLoadErrorText")), said);
    QCOMPARE(search->text(), QStringLiteral("kih"));
    // BUGANDO and KIHESA are still held from the last good load, and "kih" leaves KIHESA.
    QCOMPARE(items(), QStringList{"KIHESA"});
    // "Jaribu tena" asks again for the typed text.
    failing = false;
    f.click(QStringLiteral("retreatRetryButton"));
    QVERIFY(testing_support::waitUntil([&] { return items().size() == 2; }));
    QCOMPARE(f.lastQuery(isRetreat), QStringLiteral("faragha_only=1&faragha_limit=300&faragha_offset=0&faragha_q=kih"));
    QVERIFY(!barShown());
    QCOMPARE(search->text(), QStringLiteral("kih"));
    // KIHESA KATI was not among the names held, so these rows come from the server's answer to the
    // typed text.
    QCOMPARE(items(), (QStringList{"KIHESA", "KIHESA KATI"}));
    const int pages = f.count(isPage);
    // While a text is typed the "Faragha zote" row is left out, so row 0 is the name KIHESA.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QVERIFY(f.waitFor(isPage, pages + 1));
    f.waitIdle();
    QCOMPARE(f.text(QStringLiteral("retreatSelector")), QStringLiteral("KIHESA"));

    // A failure while a retreat is chosen leaves it chosen.
    failing = true;
    f.click(QStringLiteral("retreatSelector"));
    QVERIFY(testing_support::waitUntil(barShown));
    QCOMPARE(f.text(QStringLiteral("retreatLoadErrorText")), said);
    // Escape closes the picker without a choice.
    QTest::keyClick(f.find<QLineEdit>(QStringLiteral("retreatSearch")), Qt::Key_Escape);
    QVERIFY(testing_support::waitUntil([&] { return f.find<QListWidget>(QStringLiteral("retreatList")) == nullptr; }));
    QCOMPARE(f.text(QStringLiteral("retreatSelector")), QStringLiteral("KIHESA"));
    // The one extra page request belongs to the pick of KIHESA. The failed load and the Escape
    // after it caused no reload.
    QCOMPARE(f.count(isPage), pages + 1);
}

KELMO_TEST(ReportsPageTest)
#include "tst_reports_page.moc"
