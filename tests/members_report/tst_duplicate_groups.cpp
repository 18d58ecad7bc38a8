// The duplicate-groups card of the members report, driven as a user: tiles and notes, rights,
// one-group merge and delete, the paging fetch of all groups, the "all" actions and their
// messages, busy buttons, and groups that name each other's kept records.
#include "report_fixture.h"
#include "support/test_registry.h"

#include "core/server_config.h"

#include <QApplication>
#include "members/reports_widgets.h"
#include "ui/busy_button.h"

// Test columns carry their values through Qt's metatype system; these declarations let the
// project's own types be used with addColumn and QFETCH.
Q_DECLARE_METATYPE(FakeReply)
Q_DECLARE_METATYPE(SnackBar::Kind)
Q_DECLARE_METATYPE(Json)

using namespace report_testing;

namespace {

// The total counts the kept record with the listed ones, so ids [2, 3] give 3. Ids that are not an
// array give 0, which lets a test send a malformed duplicate_ids such as "5,6".
Json group(const QString& key, const Json& keepId, Json ids, const char* type = "phone")
{
    Json g{{"duplicate_key", key.toStdString()}, {"key_type", type}, {"total", ids.is_array() ? qint64(ids.size() + 1) : 0},
           {"duplicate_ids", ids}, {"sample_name", "ASHA KIMARO"}, {"sample_phone", "0712000000"}};
    // A null keepId leaves the key out, so the page sees a group with no keep_id rather than one
    // with a null value.
    if (!keepId.is_null())
        g["keep_id"] = keepId;
    return g;
}

// Both optionals leave their key out when unset: a missing has_more or count_total is a case of
// its own, different from false or 0.
Json groupsReply(const QList<Json>& groups, std::optional<bool> hasMore = std::nullopt, std::optional<qint64> countTotal = std::nullopt)
{
    Json data = Json::array();
    for (const Json& g : groups)
        data.push_back(g);
    Json body{{"data", data}};
    if (countTotal)
        body["count_total"] = *countTotal;
    if (hasMore)
        body["has_more"] = *hasMore;
    return body;
}

// Group n keeps 10000+n and lists 20000+n, so with n below 10000 no record is in two groups. The
// from argument shifts a later page: manyGroups(500, 500) gives k500 to k999, with kept records
// 10500 to 10999.
QList<Json> manyGroups(int n, int from = 0)
{
    QList<Json> out;
    for (int i = 0; i < n; ++i)
        out << group(QStringLiteral("k%1").arg(from + i), 10000 + from + i, Json::array({20000 + from + i}));
    return out;
}

// The user with the right to merge and delete: edit_members is what the refused user in
// rights_data() lacks. Id 7 comes back as requester_user_id in the queries and bodies compared
// below.
const Json kEditor = Json{{"id", 7}, {"role", "user"}, {"permissions", "members_report, edit_members"}};

// Bodies of the JSON posts to a script, in order.
QList<Json> bodiesTo(const FakeServer& server, const QString& script)
{
    QList<Json> out;
    for (const RecordedRequest& r : server.requestsTo(script))
        out << r.json();
    return out;
}

// Keeps the order of sending and any repeats, so comparing with a list checks which records were
// sent, in what order, and that none was sent twice.
QList<qint64> deletedIds(const FakeServer& server)
{
    QList<qint64> out;
    for (const Json& body : bodiesTo(server, QStringLiteral("delete_member.php")))
        out << body["id"].get<qint64>();
    return out;
}

// Searched afresh on each call because a reload of the groups rebuilds the tiles. Keep no tile or
// button pointer across a reload; ask again by index.
QList<QWidget*> tiles(const Fixture& f)
{
    return f.find<QWidget>(QStringLiteral("duplicateList"))->findChildren<QWidget*>(QStringLiteral("duplicateTile"));
}

// The tile index must exist, as at() does not accept one out of range. A tile without a button of
// that name gives nullptr, which clickTile() checks and direct callers do not.
QPushButton* tileButton(const Fixture& f, int tile, const char* name)
{
    return tiles(f).at(tile)->findChild<QPushButton*>(QString::fromLatin1(name));
}

void clickTile(Fixture& f, int tile, const char* name)
{
    QPushButton* b = tileButton(f, tile, name);
    // A mouse click on a disabled button has no effect, so without this check a test would fail
    // later, at a wait that runs out, and far from the cause.
    QVERIFY(b && b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton);
}

// Opens the report and the duplicate list, and waits for the card's groups.
void openWithGroups(Fixture& f, const Json& user, const QList<Json>& groups, std::optional<qint64> countTotal = std::nullopt)
{
    // The groups are captured by value because the reply function is stored in the Fixture and is
    // called long after this function has returned.
    f.duplicateReply = [groups, countTotal](const RecordedRequest& r) {
        // The card asks with duplicate_limit=80, while the fetch behind the "all" buttons asks
        // with 500. Only the card's request gets countTotal, so a test can give the card a total
        // that differs from the number of groups sent.
        if (r.query.queryItemValue(QStringLiteral("duplicate_limit")) == QLatin1String("80"))
            return FakeReply::json(groupsReply(groups, false, countTotal));
        return FakeReply::json(groupsReply(groups, false));
    };
    f.open(user);
    f.click(QStringLiteral("duplicateToggle"));
    // Two waits are needed: the first shows that the fetch reached the server, the second that its
    // reply was taken in, since the refresh button stays disabled while the groups load.
    QVERIFY(f.waitFor(isDuplicates, 1));
    QVERIFY(testing_support::waitUntil([&] { return f.find<QPushButton>(QStringLiteral("duplicateRefresh"))->isEnabled(); }));
}

} // namespace

// Each case builds its own Fixture, so servers, messages and recorded requests start empty and the
// cases do not depend on their order. A slot ending in _data supplies the rows for the slot of the
// same name without that ending. Because Q_OBJECT is used in a .cpp file, the moc output has to be
// included at the end of it.
class DuplicateGroupsTest : public QObject {
    Q_OBJECT

private slots:
    void cardShowsTilesAndNotes_data();
    void cardShowsTilesAndNotes();
    void cardFetchIsOnDemandAndKeepsGroupsOnFailure();
    void rights_data();
    void rights();
    void deleteOneGroupSendsValidIds();
    void deletionsWithoutAWholeAnswerAreSaid_data();
    void deletionsWithoutAWholeAnswerAreSaid();
    void groupWithoutKeepIdIsNeitherMergedNorDeleted();
    void mergeOneGroup_data();
    void mergeOneGroup();
    void busyButtonsWhileOneGroupMerges();
    void cancelSendsNothing_data();
    void cancelSendsNothing();
    void fetchOfAllGroupsPages_data();
    void fetchOfAllGroupsPages();
    void allActionsCountOutcomes_data();
    void allActionsCountOutcomes();
    void overlappingGroupsKeepEveryKeptRecord_data();
    void overlappingGroupsKeepEveryKeptRecord();
    void oneGroupAfterAnotherKeepsKeptAndDeletedRecords_data();
    void oneGroupAfterAnotherKeepsKeptAndDeletedRecords();
    void nextActionWaitsForTheGroupsToReload();
    void refreshKeepsTheFocusWhileBusy();
    void aMergeByKeysKeepsTheFocusAndTheDrawnTabOrder();
};

// ---------------------------------------------------------------------------------------------

void DuplicateGroupsTest::cardShowsTilesAndNotes_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("note");
    QTest::newRow("none") << 0 << 0 << "";
    // The limit itself: 20 groups fill the card and nothing is left out, so no note may appear.
    QTest::newRow("exactly 20") << 20 << 20 << "";
    // The note counts the groups the card holds, 45, although the server reports a count_total of
    // 145 in this row and the heading shows that larger number.
    QTest::newRow("45") << 45 << 20 << "Inaonyesha makundi 20 tu kati ya 45. Tumia filter au refresh kuona mabadiliko.";
}

void DuplicateGroupsTest::cardShowsTilesAndNotes()
{
    QFETCH(int, held);
    QFETCH(int, shown);
    QFETCH(QString, note);
    Fixture f;
    QList<Json> groups = manyGroups(held);
    if (held > 0) {
        // The first group carries untidy values: keep_id and total as text, no phone, and a list
        // in which "x" and 0 are not record ids. The tile has to draw it all the same.
        groups[0] = group(QStringLiteral("k0"), "5", Json::array({6, "x", 0, 7}), "nida");
        groups[0].erase("sample_phone");
        groups[0]["total"] = "4";
    }
    // The count sent is 100 above the number of groups, so the heading can be right only if it
    // comes from count_total: 20 groups must read 120. With no groups the key is left out and the
    // heading must read 0.
    openWithGroups(f, kEditor, groups, held > 0 ? std::optional<qint64>(held + 100) : std::nullopt);
    // The whole raw query is compared, so the order of the parameters matters here as well as
    // their values.
    QCOMPARE(f.lastQuery(isDuplicates), QStringLiteral("duplicate_only=1&duplicate_limit=80&duplicate_offset=0&requester_user_id=7"));
    QCOMPARE(f.text(QStringLiteral("duplicateCountLabel")),
             QStringLiteral("Data zilizojirudia: %1 makundi").arg(held > 0 ? held + 100 : 0));
    QCOMPARE(f.text(QStringLiteral("duplicateToggle")), QStringLiteral("Ficha"));
    QCOMPARE(tiles(f).size(), shown);
    // A widget counts as visible only when its parents are shown too, so this and the next
    // visibility check also need the list to be open.
    QCOMPARE(f.find<QLabel>(QStringLiteral("duplicateMoreNote"))->isVisible(), !note.isEmpty());
    if (!note.isEmpty())
        QCOMPARE(f.text(QStringLiteral("duplicateMoreNote")), note);
    QCOMPARE(f.find<QLabel>(QStringLiteral("duplicateEmptyText"))->isVisible(), held == 0);
    if (held > 0) {
        QWidget* first = tiles(f).first();
        QCOMPARE(first->findChild<QLabel*>(QStringLiteral("duplicateTileTitle"))->text(), QStringLiteral("nida | total: 4 | keep_id: 5"));
        // A field missing from the group is drawn as "-": the phone was erased above, and group()
        // never sends a NIDA sample.
        QCOMPARE(first->findChild<QLabel*>(QStringLiteral("duplicateTileSample"))->text(),
                 QStringLiteral("Mfano: ASHA KIMARO | Simu: - | NIDA: -"));
        // The button says 4 while just 6 and 7 could be sent. The number on the tile is not the
        // number of valid ids; the confirmation dialog gives that one.
        QCOMPARE(tileButton(f, 0, "deleteGroupButton")->text(), QStringLiteral("Futa duplicates (4)"));
        QCOMPARE(tileButton(f, 0, "mergeGroupButton")->text(), QStringLiteral("Merge kuwa moja"));
    } else {
        QCOMPARE(f.text(QStringLiteral("duplicateEmptyText")), QStringLiteral("Hakuna duplicate zilizopatikana kwa filter uliyochagua."));
    }
    // Hiding the list keeps the count.
    f.click(QStringLiteral("duplicateToggle"));
    QCOMPARE(f.text(QStringLiteral("duplicateToggle")), QStringLiteral("Onesha duplicates"));
    // Only the list is checked for being hidden; the tiles inside it may go on existing.
    QVERIFY(!f.find<QWidget>(QStringLiteral("duplicateList"))->isVisible());
}

// Follows one card through its fetches in order: none before the list is opened, one on opening,
// none on hiding and showing again, then three refreshes of which two fail. The expected counts
// are running totals, so a step added in between shifts the later ones.
void DuplicateGroupsTest::cardFetchIsOnDemandAndKeepsGroupsOnFailure()
{
    Fixture f;
    f.duplicateReply = [](const RecordedRequest&) { return FakeReply::json(groupsReply(manyGroups(3), false, 3)); };
    f.open(kEditor);
    // Opening the report and changing a filter fetch no groups.
    f.click(QStringLiteral("outsideCounter"));
    // The first page request comes from open(), the second from pressing the counter. Waiting for
    // it shows that the filter did take effect, which gives the zero count below its meaning.
    QVERIFY(f.waitFor(isPage, 2));
    f.waitIdle();
    QCOMPARE(f.count(isDuplicates), 0);
    f.click(QStringLiteral("duplicateToggle"));
    QVERIFY(f.waitFor(isDuplicates, 1));
    // The arrival of a request does not mean that the tiles are drawn, so the tiles are waited for
    // separately.
    QVERIFY(testing_support::waitUntil([&] { return tiles(f).size() == 3; }));
    // Hiding and showing again with groups held fetches nothing.
    f.click(QStringLiteral("duplicateToggle"));
    f.click(QStringLiteral("duplicateToggle"));
    QCOMPARE(f.count(isDuplicates), 1);

    // A refused or broken refresh leaves the groups and count, without a message.
    const int messages = f.messages.size();
    f.duplicateReply = [](const RecordedRequest&) { return FakeReply::json(Json{{"message", "no"}}, 500); };
    f.click(QStringLiteral("duplicateRefresh"));
    // Checked right after the press, before any wait: the button must be disabled by the press
    // itself and not when the reply arrives. The wait for it to be enabled again depends on that,
    // or it could pass before the fetch had begun.
    QVERIFY(!f.find<QPushButton>(QStringLiteral("duplicateRefresh"))->isEnabled());
    QVERIFY(testing_support::waitUntil([&] { return f.find<QPushButton>(QStringLiteral("duplicateRefresh"))->isEnabled(); }));
    // The second kind of failure: a body that is not JSON, where the first was a JSON body with
    // status 500. Both must leave the three tiles as they are.
    f.duplicateReply = [](const RecordedRequest&) { return FakeReply::text("<b>fatal</b>"); };
    f.click(QStringLiteral("duplicateRefresh"));
    // The third request in total: the opening of the list, the refresh answered with 500, and this
    // one.
    QVERIFY(f.waitFor(isDuplicates, 3));
    QVERIFY(testing_support::waitUntil([&] { return f.find<QPushButton>(QStringLiteral("duplicateRefresh"))->isEnabled(); }));
    QCOMPARE(tiles(f).size(), 3);
    QCOMPARE(f.text(QStringLiteral("duplicateCountLabel")), QStringLiteral("Data zilizojirudia: 3 makundi"));
    // Compares the number of messages with the number before the two failed refreshes, so a
    // message of any wording would be noticed.
    QCOMPARE(f.messages.size(), messages);

    // Without count_total the number of groups received counts.
    f.duplicateReply = [](const RecordedRequest&) { return FakeReply::json(groupsReply(manyGroups(2), false)); };
    f.click(QStringLiteral("duplicateRefresh"));
    // Two groups arrive without count_total, so the heading must fall from 3 to 2. Had the old
    // total been kept, it would still say 3.
    QVERIFY(testing_support::waitUntil([&] { return f.text(QStringLiteral("duplicateCountLabel")) == QLatin1String("Data zilizojirudia: 2 makundi"); }));
}

// ---------------------------------------------------------------------------------------------

void DuplicateGroupsTest::rights_data()
{
    QTest::addColumn<QString>("userJson");
    QTest::addColumn<bool>("tileButtonsEnabled");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");
    QTest::addColumn<SnackBar::Kind>("kind");

    // May open the report but lacks edit_members. There are no rows for the tile buttons with this
    // user because those are disabled, and clickTile() insists on an enabled button.
    const QString noRight = R"({"id":7,"role":"user","permissions":"members_report"})";
    // The role alone gives the right here, in capitals and without a permissions list, so the tile
    // buttons are enabled. What stops this user is the missing id, which the requests need as
    // requester_user_id.
    const QString noId = R"({"role":"ADMIN"})";
    QTest::newRow("no right, merge all") << noRight << false << "mergeAllDuplicates"
                                         << "Huna access ya ku-merge duplicate. Wasiliana na admin." << SnackBar::Kind::Warning;
    QTest::newRow("no right, delete all") << noRight << false << "deleteAllDuplicates"
                                          << "Huna access ya kufuta duplicate. Wasiliana na admin." << SnackBar::Kind::Warning;
    // A missing id is reported as an error, a missing right as a warning. The four rows for this
    // user press each of the four buttons, as the id is needed by both single-group and "all"
    // actions.
    QTest::newRow("no id, merge all") << noId << true << "mergeAllDuplicates"
                                      << "ID ya mtumiaji haikupatikana kwa ajili ya uthibitisho." << SnackBar::Kind::Error;
    QTest::newRow("no id, delete all") << noId << true << "deleteAllDuplicates"
                                       << "ID ya mtumiaji haikupatikana kwa ajili ya uthibitisho." << SnackBar::Kind::Error;
    QTest::newRow("no id, merge one") << noId << true << "mergeGroupButton"
                                      << "ID ya mtumiaji haikupatikana kwa ajili ya uthibitisho." << SnackBar::Kind::Error;
    QTest::newRow("no id, delete one") << noId << true << "deleteGroupButton"
                                       << "ID ya mtumiaji haikupatikana kwa ajili ya uthibitisho." << SnackBar::Kind::Error;
}

// A refused press must stop before it has any effect: a message of the right kind, no dialog, no
// fetch of groups, and nothing sent to either script.
void DuplicateGroupsTest::rights()
{
    QFETCH(QString, userJson);
    QFETCH(bool, tileButtonsEnabled);
    QFETCH(QString, button);
    QFETCH(QString, message);
    QFETCH(SnackBar::Kind, kind);
    Fixture f;
    // The parse result is dereferenced without a check, so the user text in each row has to be
    // valid JSON.
    openWithGroups(f, *json::tryParse(userJson), {group(QStringLiteral("a"), 1, Json::array({2}))});
    QCOMPARE(tileButton(f, 0, "mergeGroupButton")->isEnabled(), tileButtonsEnabled);
    QCOMPARE(tileButton(f, 0, "deleteGroupButton")->isEnabled(), tileButtonsEnabled);
    // The "all" buttons are offered to everyone; the right is tested when pressed.
    QVERIFY(f.find<QPushButton>(QStringLiteral("mergeAllDuplicates"))->isEnabled());
    QVERIFY(f.find<QPushButton>(QStringLiteral("deleteAllDuplicates"))->isEnabled());
    // Taken after the card's own fetch and before the press, so the comparison below catches a
    // fetch of all groups that starts before the right or the id is tested.
    const int duplicateRequests = f.count(isDuplicates);
    // The names of the tile buttons end in "GroupButton" and they repeat in each tile, so they are
    // pressed through a tile index; the "all" buttons exist once and are found by name.
    if (button.endsWith(QLatin1String("GroupButton")))
        clickTile(f, 0, button.toLatin1().constData());
    else
        f.click(button);
    QVERIFY(f.waitForMessage(message));
    QCOMPARE(f.kinds.last(), kind);
    QVERIFY(!f.dialog());
    QCOMPARE(f.count(isDuplicates), duplicateRequests);
    QCOMPARE(f.servers.primary.countTo(QStringLiteral("merge_members.php")), 0);
    QCOMPARE(f.servers.primary.countTo(QStringLiteral("delete_member.php")), 0);
}

// ---------------------------------------------------------------------------------------------
// One group

void DuplicateGroupsTest::deleteOneGroupSendsValidIds()
{
    Fixture f;
    // Record 6 is answered with the text "true" instead of the boolean, which must count as a
    // failure. Of the three records sent, 5 and 9 succeed, hence "2 deleted, 1 failed" in the
    // message below.
    f.servers.primary.route(QStringLiteral("delete_member.php"), [](const RecordedRequest& r) {
        if (r.json()["id"] == 6)
            return FakeReply::json(Json{{"success", "true"}});
        return FakeReply::json(Json{{"success", true}});
    });
    // Five entries leave three records: 5 and 6 are taken as they are, "9" is read as the number
    // 9, "x" is not a number and 0 is not a valid id. The dialog therefore asks about 3, and
    // keep_id given as "1" is read as 1.
    openWithGroups(f, kEditor, {group(QStringLiteral("a"), "1", Json::array({5, "x", 0, 6, "9"}))});
    const int stats = f.count(isStats);
    clickTile(f, 0, "deleteGroupButton");
    QVERIFY(f.waitForDialog());
    QCOMPARE(f.dialogTitle(), QStringLiteral("Futa duplicates"));
    QCOMPARE(f.dialogText(), QStringLiteral("Una uhakika unataka kufuta records 3 zilizojirudia? Tutahifadhi record ya keep_id=1."));
    f.answer(true);
    QVERIFY(f.waitForMessage(QStringLiteral("Imefuta duplicate 2, imeshindwa 1.")));
    // One failure among three still gives the success colour; the error colour needs a run in
    // which nothing was deleted, as the second half shows.
    QCOMPARE(f.kinds.last(), SnackBar::Kind::Success);
    const QList<Json> bodies = bodiesTo(f.servers.primary, QStringLiteral("delete_member.php"));
    QCOMPARE(bodies.size(), 3);
    // The id must go out as a JSON number and the keys in this order, since the dumped text is
    // compared as a whole.
    QCOMPARE(json::dump(bodies[0]), QStringLiteral(R"({"id":5,"requester_user_id":7})"));
    QCOMPARE(deletedIds(f.servers.primary), (QList<qint64>{5, 6, 9}));
    QCOMPARE(f.servers.primary.requestsTo(QStringLiteral("delete_member.php")).first().header("Content-Type"), QByteArray("application/json"));
    // The report and the card's groups reload; the group is listed again, its buttons enabled
    // once the groups have been read.
    QVERIFY(f.waitFor(isStats, stats + 1));
    // The first duplicates request came from opening the list, so the second one is the reload
    // after the deletion.
    QVERIFY(f.waitFor(isDuplicates, 2));
    f.waitIdle();
    // tileButton() is called again on each poll because the reload replaces the tile that was
    // clicked.
    QVERIFY(testing_support::waitUntil([&] { return tileButton(f, 0, "deleteGroupButton")->isEnabled(); }));
    QCOMPARE(tiles(f).size(), 1);

    // Every deletion refused gives the red message.
    f.servers.primary.route(QStringLiteral("delete_member.php"), FakeReply::json(Json{{"success", false}}, 500));
    // The fake server lists the same group again, and record 6 was not deleted the first time, so
    // there is still something to confirm and the dialog opens once more.
    clickTile(f, 0, "deleteGroupButton");
    QVERIFY(f.waitForDialog());
    f.answer(true);
    QVERIFY(f.waitForMessage(QStringLiteral("Imeshindwa kufuta duplicates za kundi hili.")));
    QCOMPARE(f.kinds.last(), SnackBar::Kind::Error);
}

// A deletion the server read without a whole answer, or answered 2xx unreadably, may have
// deleted the record: it is not counted as failed, the message says so, and the lists reload
// to show what is gone. Each deletion is sent once.
void DuplicateGroupsTest::deletionsWithoutAWholeAnswerAreSaid_data()
{
    QTest::addColumn<bool>("othersDeleted");
    QTest::addColumn<QString>("message");
    QTest::addColumn<SnackBar::Kind>("kind");
    // Records 5 and 6 are sent and both stay unclear, so the message speaks of 2 that may be gone.
    // With no certain deletion the kind is Error.
    QTest::newRow("none deleted") << false
                                  << QStringLiteral("Hatukupata jibu kamili la server: huenda records 2 tayari zimefutwa. "
                                                    "Angalia orodha ya duplicates iliyosasishwa kabla ya kufuta tena.")
                                  << SnackBar::Kind::Error;
    // Record 9 is added and is surely deleted, giving 1 deleted and 2 unclear. A mixed result like
    // this is shown as a Warning, neither as success nor as failure.
    QTest::newRow("one deleted") << true
                                 << QStringLiteral("Imefuta duplicate 1, hatukupata jibu kamili kwa 2 (huenda zimefutwa; "
                                                   "angalia orodha iliyosasishwa).")
                                 << SnackBar::Kind::Warning;
}

void DuplicateGroupsTest::deletionsWithoutAWholeAnswerAreSaid()
{
    QFETCH(bool, othersDeleted);
    QFETCH(QString, message);
    QFETCH(SnackBar::Kind, kind);
    Fixture f;
    f.servers.primary.route(QStringLiteral("delete_member.php"), [othersDeleted](const RecordedRequest& r) {
        // The connection ends with no answer at all, so the page cannot tell whether the deletion
        // took place.
        if (r.json()["id"] == 5)
            return FakeReply::drop();
        // The JSON after the warning says success, but the body as a whole is not JSON. It must
        // count as unclear, not as deleted, and not as failed either.
        if (r.json()["id"] == 6)
            return FakeReply::text("<br />\n<b>Warning</b>:  Undefined array key<br />\n{\"success\":true}");
        return othersDeleted ? FakeReply::json(Json{{"success", true}}) : FakeReply::json(Json{{"success", false}});
    });
    openWithGroups(f, kEditor, {group(QStringLiteral("a"), "1", othersDeleted ? Json::array({5, 6, 9}) : Json::array({5, 6}))});
    const int stats = f.count(isStats);
    clickTile(f, 0, "deleteGroupButton");
    QVERIFY(f.waitForDialog());
    f.answer(true);
    QVERIFY(f.waitForMessage(message));
    QCOMPARE(f.kinds.last(), kind);
    // One request per record, in the order of the list: a dropped connection must not lead to a
    // second attempt for record 5, nor keep record 6 from being sent.
    QCOMPARE(deletedIds(f.servers.primary), othersDeleted ? (QList<qint64>{5, 6, 9}) : (QList<qint64>{5, 6}));
    // The reload is expected in both rows, also where no deletion is certain, because the fresh
    // lists are what the message tells the user to look at.
    QVERIFY(f.waitFor(isStats, stats + 1));
    QVERIFY(f.waitFor(isDuplicates, 2));
}

void DuplicateGroupsTest::groupWithoutKeepIdIsNeitherMergedNorDeleted()
{
    Fixture f;
    // Two ways for a group to be unusable: the first has ids but no keep_id, the second has a
    // keep_id but its ids are the text "5,6" instead of an array.
    openWithGroups(f, kEditor, {group(QStringLiteral("a"), Json(), Json::array({5, 6})), group(QStringLiteral("b"), 3, "5,6")});
    // clickTile() requires an enabled button, so the buttons of an unusable group stay enabled and
    // it is the press that gives the explanation.
    clickTile(f, 0, "mergeGroupButton");
    QVERIFY(f.waitForMessage(QStringLiteral("Hakuna records sahihi za ku-merge.")));
    QCOMPARE(f.kinds.last(), SnackBar::Kind::Info);
    // Without a record to keep, deleting would leave none of the group.
    f.messages.clear();
    clickTile(f, 0, "deleteGroupButton");
    QVERIFY(f.waitForMessage(QStringLiteral("Hakuna duplicate ya kufuta kwenye kundi hili.")));
    QCOMPARE(f.kinds.last(), SnackBar::Kind::Info);
    // duplicate_ids that is not an array: nothing to send either.
    QCOMPARE(tileButton(f, 1, "deleteGroupButton")->text(), QStringLiteral("Futa duplicates (0)"));
    // The same text is expected again, so the log is emptied first; otherwise waitForMessage()
    // would be satisfied by the entry from the first tile.
    f.messages.clear();
    clickTile(f, 1, "deleteGroupButton");
    QVERIFY(f.waitForMessage(QStringLiteral("Hakuna duplicate ya kufuta kwenye kundi hili.")));
    QVERIFY(!f.dialog());
    // Checked once at the end for the three presses together: none of them may have reached either
    // script.
    QCOMPARE(f.servers.primary.countTo(QStringLiteral("merge_members.php")), 0);
    QCOMPARE(f.servers.primary.countTo(QStringLiteral("delete_member.php")), 0);
}

// The rows set out when the second address is asked. A JSON object ends the search at any status.
// Any other body with a 2xx status ends it too, as the script may have run. Only an answer that is
// not an object and has an error status, such as an HTML page with 404, leads on to the php_api
// folder.
void DuplicateGroupsTest::mergeOneGroup_data()
{
    QTest::addColumn<FakeReply>("rootReply");
    QTest::addColumn<FakeReply>("folderReply");  // php_api/merge_members.php
    QTest::addColumn<int>("rootAsked");
    QTest::addColumn<int>("folderAsked");
    QTest::addColumn<QString>("message");        // FOLDER stands for the second address
    QTest::addColumn<SnackBar::Kind>("kind");

    // A deleted_count given as the text "3" is read as a number and is preferred to the 2 ids
    // sent, so the message says 3.
    QTest::newRow("first answers") << FakeReply::json(Json{{"success", true}, {"deleted_count", "3"}}) << FakeReply::json(Json{})
                                   << 1 << 0 << "Merge imefanikiwa. Duplicates 3 zimeunganishwa kuwa record moja." << SnackBar::Kind::Success;
    // The body decides, not the status: success true counts although it comes with 500. With no
    // deleted_count the message falls back to the number of ids sent, 2.
    QTest::newRow("HTML then JSON with status 500")
        << FakeReply::text("<html>404</html>", 404) << FakeReply::json(Json{{"success", true}}, 500) << 1 << 1
        << "Merge imefanikiwa. Duplicates 2 zimeunganishwa kuwa record moja." << SnackBar::Kind::Success;
    // A deleted_count that cannot be read as a number is treated like a missing one, so the
    // message again says 2 and the merge still counts as done.
    QTest::newRow("deleted_count not numeric") << FakeReply::json(Json{{"success", true}, {"deleted_count", "many"}}) << FakeReply::json(Json{})
                                               << 1 << 0 << "Merge imefanikiwa. Duplicates 2 zimeunganishwa kuwa record moja." << SnackBar::Kind::Success;
    // A refusal is a JSON object and therefore a final answer: its own message is shown and the
    // second address is left alone.
    QTest::newRow("refused with message") << FakeReply::json(Json{{"success", false}, {"message", "Keep haipo"}}) << FakeReply::json(Json{})
                                          << 1 << 0 << "Keep haipo" << SnackBar::Kind::Error;
    // The text "true" is not the boolean true, so this is a refusal. It carries no message, so the
    // general one is shown.
    QTest::newRow("success as text") << FakeReply::json(Json{{"success", "true"}}) << FakeReply::json(Json{}) << 1 << 0
                                     << "Merge imeshindikana" << SnackBar::Kind::Error;
    // The fake server drops the connection only after it has read the whole request: the
    // server may have merged.
    QTest::newRow("array then dropped") << FakeReply::json(Json::array({1}), 404) << FakeReply::drop() << 1 << 1
                                        << "Hatukupata jibu kamili la server: huenda kundi hili tayari limeunganishwa (keep_id=1)."
                                        << SnackBar::Kind::Error;
    // A 2xx that is not a JSON object: the script ran at the first address; nothing more is sent.
    QTest::newRow("warning before the JSON")
        << FakeReply::text("<br />\n<b>Warning</b>:  Undefined array key \"x\" in <b>/var/www/html/merge_members.php</b> on line <b>4</b><br />\n"
                           R"({"success":true,"message":"Imeunganishwa"})", 200, "application/json")
        << FakeReply::json(Json{{"success", true}}) << 1 << 0
        << "Hatukupata jibu kamili la server: huenda kundi hili tayari limeunganishwa (keep_id=1)." << SnackBar::Kind::Error;
    // An empty body with 200 is as unclear as a garbled one. The second address would report
    // success here, which must not be asked for, since the merge may have been done already.
    QTest::newRow("empty at 200") << FakeReply::text("", 200, "application/json") << FakeReply::json(Json{{"success", true}}) << 1 << 0
                                  << "Hatukupata jibu kamili la server: huenda kundi hili tayari limeunganishwa (keep_id=1)."
                                  << SnackBar::Kind::Error;
    // The same array as in the row with the dropped connection, but with status 200 instead of
    // 404: there the search went on, here it stops after the first address.
    QTest::newRow("array at 200") << FakeReply::json(Json::array({1})) << FakeReply::json(Json{{"success", true}}) << 1 << 0
                                  << "Hatukupata jibu kamili la server: huenda kundi hili tayari limeunganishwa (keep_id=1)."
                                  << SnackBar::Kind::Error;
    // Both answers are HTML, the second with leading spaces before its doctype, which must not
    // hide that it is HTML. The message names the address asked last.
    QTest::newRow("both HTML") << FakeReply::text("<html/>", 500) << FakeReply::text("  <!doctype html>", 500) << 1 << 1
                               << "Kosa la merge: Exception: Endpoint FOLDER imerudisha HTML/non-JSON." << SnackBar::Kind::Error;
    // When neither address gives an object, the last answer chooses the message: the array from
    // the first is forgotten and the broken JSON from the second is reported as unreadable.
    QTest::newRow("JSON array then broken JSON") << FakeReply::text("[1,2]", 500, "application/json") << FakeReply::text("{broken", 500, "application/json")
                                                 << 1 << 1 << "Kosa la merge: Exception: Jibu la server halikuweza kusomwa." << SnackBar::Kind::Error;
    // The second body is readable JSON but an array, so the message says that the answer is not an
    // object, which differs from the unreadable case above.
    QTest::newRow("array only") << FakeReply::text("[1,2]", 500, "application/json") << FakeReply::text("[]", 500, "application/json")
                                << 1 << 1 << "Kosa la merge: Exception: Response ya merge si object ya JSON." << SnackBar::Kind::Error;
}

void DuplicateGroupsTest::mergeOneGroup()
{
    QFETCH(FakeReply, rootReply);
    QFETCH(FakeReply, folderReply);
    QFETCH(int, rootAsked);
    QFETCH(int, folderAsked);
    QFETCH(QString, message);
    QFETCH(SnackBar::Kind, kind);
    Fixture f;
    int root = 0;
    int folder = 0;
    f.servers.primary.route(QStringLiteral("merge_members.php"), [&](const RecordedRequest& r) {
        // Both addresses end in the same script name and share this route, so the path is what
        // tells them apart and lets each be counted.
        if (r.path.contains(QLatin1String("php_api/"))) {
            ++folder;
            return folderReply;
        }
        ++root;
        return rootReply;
    });
    // The address contains the server root, which is asked for once the Fixture exists, so the
    // rows carry the word FOLDER in its place. For rows without that word the replacement changes
    // nothing.
    message.replace(QStringLiteral("FOLDER"), ServerConfig::primaryServerRoot() + QStringLiteral("php_api/merge_members.php"));
    // Four entries leave two records: 2, and "3" read as a number. The negative id is dropped, and
    // so is 1, because it is the record to keep. This gives "records 2" in the dialog and [2,3] in
    // the body sent.
    openWithGroups(f, kEditor, {group(QStringLiteral("a"), 1, Json::array({2, "3", -4, 1}))});
    const int stats = f.count(isStats);
    clickTile(f, 0, "mergeGroupButton");
    QVERIFY(f.waitForDialog());
    QCOMPARE(f.dialogTitle(), QStringLiteral("Merge duplicates"));
    QCOMPARE(f.dialogText(), QStringLiteral("Utaunganisha records 2 ndani ya keep_id=1, kisha duplicates zitafutwa. Unaendelea?"));
    f.answer(true);
    // Messages are compared by their beginning, so a row may leave out what follows the text it
    // gives. If nothing matches, the failure prints the messages that were shown, separated by a
    // bar.
    QVERIFY2(testing_support::waitUntil([&] {
        for (const QString& m : f.messages)
            if (m.startsWith(message))
                return true;
        return false;
    }), qPrintable(f.messages.join(QLatin1Char('|'))));
    QCOMPARE(f.kinds.last(), kind);
    QCOMPARE(root, rootAsked);
    // A body is sent to each address once, a dropped connection included.
    QCOMPARE(folder, folderAsked);
    const RecordedRequest sent = f.servers.primary.requestsTo(QStringLiteral("merge_members.php")).first();
    // The dumped text is compared as a whole, which fixes the order of the keys and shows that the
    // id given as "3" is sent as a number.
    QCOMPARE(json::dump(sent.json()), QStringLiteral(R"({"keep_id":1,"duplicate_ids":[2,3],"requester_user_id":7})"));
    QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
    // A merge, or a 2xx whose answer cannot be read (most likely merged), reloads the report
    // and, with the list shown, the groups.
    const bool ran = folderAsked == 0 && rootAsked == 1 && message.startsWith(QLatin1String("Hatukupata"));
    // The row with the dropped connection shows the same "Hatukupata" text, but it got as far as
    // the second address, so ran is false for it and no reload is expected. The unreadable 2xx
    // rows stopped at the first address and do reload.
    if (kind == SnackBar::Kind::Success || ran) {
        QVERIFY(f.waitFor(isStats, stats + 1));
        QVERIFY(f.waitFor(isDuplicates, 2));
    }
    // Whatever the outcome, the button has to come back. The wait also makes sure that the action
    // is over before the check that no reload took place.
    QVERIFY(testing_support::waitUntil([&] { return tileButton(f, 0, "mergeGroupButton")->isEnabled(); }));
    if (kind != SnackBar::Kind::Success && !ran) {
        QCOMPARE(f.count(isStats), stats);
        QCOMPARE(f.count(isDuplicates), 1);
    }
}

void DuplicateGroupsTest::busyButtonsWhileOneGroupMerges()
{
    Fixture f;
    // The answer is held back for half a second so that the busy state lasts long enough to be
    // looked at.
    f.servers.primary.route(QStringLiteral("merge_members.php"), FakeReply::json(Json{{"success", true}}).after(500));
    openWithGroups(f, kEditor, {group(QStringLiteral("a"), 1, Json::array({2})), group(QStringLiteral("b"), 3, Json::array({4}))});
    clickTile(f, 0, "mergeGroupButton");
    QVERIFY(f.waitForDialog());
    f.answer(true);
    // The checks below hold only between sending and answer, so they start once the server has the
    // request.
    QVERIFY(f.servers.primary.waitForRequestsTo(QStringLiteral("merge_members.php"), 1));
    // The cast gives nullptr if the tile's button is not a BusyButton. The pointer is used only
    // before the reload, which replaces the tile.
    auto* busyMerge = qobject_cast<ui::BusyButton*>(tileButton(f, 0, "mergeGroupButton"));
    QVERIFY(!busyMerge->isEnabled());
    QVERIFY(busyMerge->isBusy());
    QVERIFY(!tileButton(f, 0, "deleteGroupButton")->isEnabled());
    // One merge or deletion at a time: the other group waits too.
    QVERIFY(!tileButton(f, 1, "mergeGroupButton")->isEnabled());
    QVERIFY(!tileButton(f, 1, "deleteGroupButton")->isEnabled());
    QVERIFY(!f.find<QPushButton>(QStringLiteral("mergeAllDuplicates"))->isEnabled());
    QVERIFY(!f.find<QPushButton>(QStringLiteral("deleteAllDuplicates"))->isEnabled());
    // The "all" button of the same kind shows the busy circle even though one group is being
    // merged; its neighbour is disabled without a circle.
    QVERIFY(f.find<ui::BusyButton>(QStringLiteral("mergeAllDuplicates"))->isBusy());
    QVERIFY(!f.find<ui::BusyButton>(QStringLiteral("deleteAllDuplicates"))->isBusy());
    QVERIFY(f.waitForMessage(QStringLiteral("Merge imefanikiwa. Duplicates 1 zimeunganishwa kuwa record moja.")));
    // The message comes before the groups have been read again, so the buttons are waited for on
    // their own.
    QVERIFY(testing_support::waitUntil([&] { return f.find<QPushButton>(QStringLiteral("mergeAllDuplicates"))->isEnabled(); }));
    QVERIFY(tileButton(f, 0, "mergeGroupButton")->isEnabled());
}

// The four rows press each of the four buttons once and alternate between the two ways of leaving
// the dialog, so merging is tried with the cancel button and deleting with closing.
void DuplicateGroupsTest::cancelSendsNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("dismiss");  // close by clicking beside the dialog instead of "Ghairi"
    QTest::newRow("merge one, Ghairi") << "mergeGroupButton" << false;
    QTest::newRow("delete one, closed") << "deleteGroupButton" << true;
    QTest::newRow("merge all, Ghairi") << "mergeAllDuplicates" << false;
    QTest::newRow("delete all, closed") << "deleteAllDuplicates" << true;
}

void DuplicateGroupsTest::cancelSendsNothing()
{
    QFETCH(QString, button);
    QFETCH(bool, dismiss);
    Fixture f;
    openWithGroups(f, kEditor, {group(QStringLiteral("a"), 1, Json::array({2}))});
    if (button.endsWith(QLatin1String("GroupButton")))
        clickTile(f, 0, button.toLatin1().constData());
    else
        f.click(button);
    QVERIFY(f.waitForDialog());
    if (dismiss) {
        // Closes the overlay through the navigator, with neither dialog button pressed. The page
        // has to take a dialog that vanishes without an answer as a refusal.
        f.navigator.closeOverlay(f.dialog());
        QVERIFY(testing_support::waitUntil([&] { return !f.dialog(); }));
    } else {
        f.answer(false);
    }
    // An action that is given up must hand back the buttons just as a finished one does, or the
    // card would stay locked with nothing running.
    QVERIFY(testing_support::waitUntil([&] { return f.find<QPushButton>(QStringLiteral("mergeAllDuplicates"))->isEnabled(); }));
    QVERIFY(tileButton(f, 0, "mergeGroupButton")->isEnabled());
    QVERIFY(tileButton(f, 0, "deleteGroupButton")->isEnabled());
    QVERIFY(f.find<QPushButton>(QStringLiteral("deleteAllDuplicates"))->isEnabled());
    // Read after the buttons are back, when the cancelled action has ended and could no longer
    // send anything.
    QCOMPARE(f.servers.primary.countTo(QStringLiteral("merge_members.php")), 0);
    QCOMPARE(f.servers.primary.countTo(QStringLiteral("delete_member.php")), 0);
}

// ---------------------------------------------------------------------------------------------
// Every group

void DuplicateGroupsTest::fetchOfAllGroupsPages_data()
{
    QTest::addColumn<QList<int>>("pageSizes");     // groups on each page the server has
    QTest::addColumn<QList<int>>("hasMore");       // 1 true, 0 false, -1 missing, per page
    QTest::addColumn<QStringList>("offsets");      // duplicate_offset asked, in order
    QTest::addColumn<int>("groupsConfirmed");

    // Three requests at offsets 0, 500 and 1000 bring 500 + 500 + 3 = 1003 groups; the last page
    // says that there is no more.
    QTest::newRow("three full pages") << QList<int>{500, 500, 3} << QList<int>{1, 1, 0} << QStringList{"0", "500", "1000"} << 1003;
    // A full page without has_more ends the fetch: the second page exists on the server but is not
    // asked for, so 500 groups are confirmed.
    QTest::newRow("has_more missing") << QList<int>{500, 500} << QList<int>{-1, 1} << QStringList{"0"} << 500;
    // The value 2 makes the server send has_more as the text "true". Only the boolean true leads
    // to another request, so the fetch stops after one page.
    QTest::newRow("has_more as text") << QList<int>{500, 500} << QList<int>{2, 1} << QStringList{"0"} << 500;
    // The next offset is the number of groups received, 120, and not the limit of 500. The empty
    // page then ends the fetch although it claims that there is more, which would otherwise repeat
    // the same offset forever.
    QTest::newRow("empty page ends it") << QList<int>{120, 0} << QList<int>{1, 1} << QStringList{"0", "120"} << 120;
}

void DuplicateGroupsTest::fetchOfAllGroupsPages()
{
    QFETCH(QList<int>, pageSizes);
    QFETCH(QList<int>, hasMore);
    QFETCH(QStringList, offsets);
    QFETCH(int, groupsConfirmed);
    Fixture f;
    // Finds the page whose first group is at the offset asked for by adding up the sizes before
    // it: for offset 500 with sizes 500, 500, 3 it passes the first page and answers with the
    // second. An offset that does not begin a page gets an empty list.
    f.duplicateReply = [&](const RecordedRequest& r) {
        const int offset = r.query.queryItemValue(QStringLiteral("duplicate_offset")).toInt();
        int start = 0;
        for (int i = 0; i < pageSizes.size(); ++i) {
            if (start == offset) {
                // The start is passed on as the first group number, so groups on different pages
                // have different ids and are not dropped as repeats. groupsReply() leaves has_more
                // out, which is what -1 needs.
                Json body = groupsReply(manyGroups(pageSizes[i], start));
                if (hasMore[i] == 1)
                    body["has_more"] = true;
                else if (hasMore[i] == 0)
                    body["has_more"] = false;
                else if (hasMore[i] == 2)
                    body["has_more"] = "true";
                return FakeReply::json(body);
            }
            start += pageSizes[i];
        }
        return FakeReply::json(groupsReply({}, false));
    };
    // The list of duplicates is never opened here, so each duplicates request recorded comes from
    // the fetch of all groups.
    f.open(Json{{"id", 7}, {"role", "admin"}, {"zone_scope", "KATI"}});
    f.click(QStringLiteral("deleteAllDuplicates"));
    // The dialog opens only after the last page has arrived, so the limit is longer than the usual
    // 5 seconds.
    QVERIFY(f.waitForDialog(10000));
    QStringList asked;
    for (const RecordedRequest& r : f.requests(isDuplicates)) {
        QCOMPARE(r.query.queryItemValue(QStringLiteral("duplicate_limit")), QStringLiteral("500"));
        // Only the limit, the end of the query and the offset are checked, which leaves room for
        // other parameters in between.
        QVERIFY(r.rawQuery.endsWith(QStringLiteral("&requester_user_id=7")));
        asked << r.query.queryItemValue(QStringLiteral("duplicate_offset"));
    }
    QCOMPARE(asked, offsets);
    QCOMPARE(f.dialogTitle(), QStringLiteral("Futa duplicates zote"));
    // Each group lists one record, so records and groups are the same number, and arg() fills in
    // both places marked %1.
    QCOMPARE(f.dialogText(), QStringLiteral("Utafuta records %1 zilizojirudia kwenye makundi %1. Kila kundi litaacha record 1 tu. Unaendelea?").arg(groupsConfirmed));
    f.answer(false);
    QCOMPARE(f.servers.primary.countTo(QStringLiteral("delete_member.php")), 0);
    // The card was not filled by the fetch of all groups.
    QCOMPARE(f.text(QStringLiteral("duplicateCountLabel")), QStringLiteral("Data zilizojirudia: 0 makundi"));
}

void DuplicateGroupsTest::allActionsCountOutcomes_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("confirmText");
    QTest::addColumn<QString>("message");
    QTest::addColumn<SnackBar::Kind>("kind");

    // Group 4 is refused, groups 1 and 9 succeed. Group 1 reports a deleted_count of 4 and is
    // counted so; group 9 reports none and counts its single id. That makes 2 groups, 4 + 1 = 5
    // records and 1 failure, although the dialog announced 4 records.
    QTest::newRow("merge all, one fails") << "mergeAllDuplicates" << "some fail" << "Merge duplicates zote"
                                          << "Utaunganisha records 4 kwenye makundi 3. Kila kundi litaacha record moja (keep_id). Unaendelea?"
                                          << "Merge imekamilika: makundi 2, records 5, yameshindwa 1." << SnackBar::Kind::Success;
    QTest::newRow("merge all, all fail") << "mergeAllDuplicates" << "all fail" << "Merge duplicates zote"
                                         << "Utaunganisha records 4 kwenye makundi 3. Kila kundi litaacha record moja (keep_id). Unaendelea?"
                                         << "Imeshindwa ku-merge duplicates zote." << SnackBar::Kind::Error;
    // Of the records 2, 3, 5 and 10 only 3 is refused, which gives 3 deleted and 1 failed. The
    // count here is of records, while the merge counts failed groups.
    QTest::newRow("delete all, one fails") << "deleteAllDuplicates" << "some fail" << "Futa duplicates zote"
                                           << "Utafuta records 4 zilizojirudia kwenye makundi 3. Kila kundi litaacha record 1 tu. Unaendelea?"
                                           << "Imefuta duplicates 3, imeshindwa 1." << SnackBar::Kind::Success;
    QTest::newRow("delete all, all fail") << "deleteAllDuplicates" << "all fail" << "Futa duplicates zote"
                                          << "Utafuta records 4 zilizojirudia kwenye makundi 3. Kila kundi litaacha record 1 tu. Unaendelea?"
                                          << "Imeshindwa kufuta duplicates zote." << SnackBar::Kind::Error;
    // An empty title means that no dialog may be waited for: the fetch of all groups is refused
    // before there is anything to confirm.
    QTest::newRow("merge all, page refused") << "mergeAllDuplicates" << "refused" << "" << ""
                                             << "Exception: Imeshindikana kupakua duplicates zote." << SnackBar::Kind::Error;
    QTest::newRow("delete all, page refused") << "deleteAllDuplicates" << "refused" << "" << ""
                                              << "Exception: Imeshindikana kupakua duplicates zote." << SnackBar::Kind::Error;
    // Groups do arrive in this case, but none can be used, so the message is a plain piece of
    // information and not an error.
    QTest::newRow("merge all, nothing to merge") << "mergeAllDuplicates" << "nothing" << "" << ""
                                                 << "Hakuna duplicates za ku-merge kwa sasa." << SnackBar::Kind::Info;
    QTest::newRow("delete all, nothing to delete") << "deleteAllDuplicates" << "nothing" << "" << ""
                                                   << "Hakuna duplicates za kufuta kwa sasa." << SnackBar::Kind::Info;
}

void DuplicateGroupsTest::allActionsCountOutcomes()
{
    QFETCH(QString, button);
    QFETCH(QString, scenario);
    QFETCH(QString, title);
    QFETCH(QString, confirmText);
    QFETCH(QString, message);
    QFETCH(SnackBar::Kind, kind);
    Fixture f;
    // Three of the five groups can be used: a with 2 and 3, b with 5, e with 10, which is 4
    // records. Group c has no record to keep and d lists none, so both are left out of the
    // dialog's numbers and of the requests.
    const QList<Json> groups{group(QStringLiteral("a"), 1, Json::array({2, 3})), group(QStringLiteral("b"), 4, Json::array({5})),
                             group(QStringLiteral("c"), Json(), Json::array({8})), group(QStringLiteral("d"), 6, Json::array()),
                             group(QStringLiteral("e"), 9, Json::array({10}))};
    const QList<Json> nothing{group(QStringLiteral("c"), Json(), Json::array({8})), group(QStringLiteral("d"), 6, Json::array())};
    f.duplicateReply = [&](const RecordedRequest&) {
        // The refusal also meets the card's own fetch, which fails without a message; the message
        // the test waits for comes from the "all" action.
        if (scenario == QLatin1String("refused"))
            return FakeReply::json(Json{{"message", "x"}}, 500);
        return FakeReply::json(groupsReply(scenario == QLatin1String("nothing") ? nothing : groups, false));
    };
    const bool allFail = scenario == QLatin1String("all fail");
    f.servers.primary.route(QStringLiteral("merge_members.php"), [&](const RecordedRequest& r) {
        const qint64 keep = r.json()["keep_id"].get<qint64>();
        // Group b, the one that keeps 4, is the failing one in the mixed case. It lies between two
        // that succeed, so the run has to go on after a failure.
        if (allFail || keep == 4)
            return FakeReply::json(Json{{"success", false}, {"message", "no"}});
        return FakeReply::json(keep == 1 ? Json{{"success", true}, {"deleted_count", 4}} : Json{{"success", true}});
    });
    f.servers.primary.route(QStringLiteral("delete_member.php"), [&](const RecordedRequest& r) {
        return FakeReply::json(Json{{"success", !allFail && r.json()["id"] != 3}});
    });
    f.open(kEditor);
    f.click(QStringLiteral("duplicateToggle"));
    QVERIFY(f.waitFor(isDuplicates, 1));
    // The "all" buttons are disabled while the card loads, so the press has to wait for them. This
    // also holds when the card's fetch is refused.
    QVERIFY(testing_support::waitUntil([&] { return f.find<QPushButton>(QStringLiteral("mergeAllDuplicates"))->isEnabled(); }));
    // Taken after the card's fetch has ended, so requests from this index on belong to the action
    // and to a reload that follows it.
    const int duplicateRequests = f.count(isDuplicates);
    const int stats = f.count(isStats);
    f.click(button);
    if (!title.isEmpty()) {
        QVERIFY(f.waitForDialog());
        QCOMPARE(f.dialogTitle(), title);
        QCOMPARE(f.dialogText(), confirmText);
        // With the dialog open, the last duplicates request must be the fetch of all groups: limit
        // 500, not the card's 80.
        QCOMPARE(f.lastQuery(isDuplicates), QStringLiteral("duplicate_only=1&duplicate_limit=500&duplicate_offset=0&requester_user_id=7"));
        f.answer(true);
    }
    // The groups or records are worked through before the message comes, so it gets more time than
    // a single request would.
    QVERIFY(f.waitForMessage(message, 10000));
    QCOMPARE(f.kinds.last(), kind);
    QVERIFY(testing_support::waitUntil([&] { return f.find<QPushButton>(QStringLiteral("mergeAllDuplicates"))->isEnabled(); }));

    const bool merging = button == QLatin1String("mergeAllDuplicates");
    if (!title.isEmpty()) {
        if (merging) {
            QStringList sent;
            for (const Json& body : bodiesTo(f.servers.primary, QStringLiteral("merge_members.php")))
                sent << json::dump(body);
            // One request for each usable group in the order listed. The third is there although
            // the second was refused, and c and d do not appear.
            QCOMPARE(sent, (QStringList{R"({"keep_id":1,"duplicate_ids":[2,3],"requester_user_id":7})",
                                        R"({"keep_id":4,"duplicate_ids":[5],"requester_user_id":7})",
                                        R"({"keep_id":9,"duplicate_ids":[10],"requester_user_id":7})"}));
        } else {
            // The records go out group by group, and the refusal of 3 does not keep 5 and 10 from
            // being sent.
            QCOMPARE(deletedIds(f.servers.primary), (QList<qint64>{2, 3, 5, 10}));
        }
    } else {
        QCOMPARE(f.servers.primary.countTo(QStringLiteral("merge_members.php")), 0);
        QCOMPARE(f.servers.primary.countTo(QStringLiteral("delete_member.php")), 0);
    }
    const bool succeeded = kind == SnackBar::Kind::Success;
    if (succeeded) {
        QVERIFY(f.waitFor(isStats, stats + 1));
        // After merging or deleting, the card's groups are fetched again.
        QVERIFY(testing_support::waitUntil([&] {
            // Looks at the last request instead of the count, because the action's own fetch is a
            // duplicates request as well. A limit of 80 marks the card's reload.
            return f.requests(isDuplicates).last().query.queryItemValue(QStringLiteral("duplicate_limit")) == QLatin1String("80");
        }));
    }
    if (!succeeded) {
        // After a complete failure, a refusal or nothing to do, the card must not reload: each
        // duplicates request since the press has to be one with limit 500.
        for (int i = duplicateRequests; i < f.count(isDuplicates); ++i)
            QCOMPARE(f.requests(isDuplicates)[i].query.queryItemValue(QStringLiteral("duplicate_limit")), QStringLiteral("500"));
    }
}

// ---------------------------------------------------------------------------------------------

void DuplicateGroupsTest::overlappingGroupsKeepEveryKeptRecord_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("delete all") << "deleteAllDuplicates";
    QTest::newRow("merge all") << "mergeAllDuplicates";
}

void DuplicateGroupsTest::overlappingGroupsKeepEveryKeptRecord()
{
    QFETCH(QString, button);
    Fixture f;
    // A keeps 1 and lists 2; B keeps 2 and lists 1; C lists 2 (kept by B) and 4; D lists 4 again.
    const QList<Json> groups{group(QStringLiteral("A"), 1, Json::array({2})), group(QStringLiteral("B"), 2, Json::array({1})),
                             group(QStringLiteral("C"), 3, Json::array({4, 2})), group(QStringLiteral("D"), 5, Json::array({4, 6}))};
    f.duplicateReply = [&](const RecordedRequest&) { return FakeReply::json(groupsReply(groups, false)); };
    f.servers.primary.route(QStringLiteral("merge_members.php"), FakeReply::json(Json{{"success", true}}));
    f.servers.primary.route(QStringLiteral("delete_member.php"), FakeReply::json(Json{{"success", true}}));
    f.open(kEditor);
    // The list is not opened first: the "all" buttons fetch the groups themselves and do not
    // depend on what the card holds.
    f.click(button);
    QVERIFY(f.waitForDialog());
    const bool merging = button == QLatin1String("mergeAllDuplicates");
    // Groups A and B drop out, because each lists just the record that the other keeps; acting on
    // both would remove 1 and 2 together. C loses 2, which B keeps, and goes on with 4. D loses 4,
    // which C has already claimed, and goes on with 6. Two groups with one record each are left.
    QCOMPARE(f.dialogText(), merging ? QStringLiteral("Utaunganisha records 2 kwenye makundi 2. Kila kundi litaacha record moja (keep_id). Unaendelea?")
                                     : QStringLiteral("Utafuta records 2 zilizojirudia kwenye makundi 2. Kila kundi litaacha record 1 tu. Unaendelea?"));
    f.answer(true);
    if (merging) {
        QVERIFY(f.waitForMessage(QStringLiteral("Merge imekamilika: makundi 2, records 2.")));
        QStringList sent;
        for (const Json& body : bodiesTo(f.servers.primary, QStringLiteral("merge_members.php")))
            sent << json::dump(body);
        // A and B send nothing, not even a body with an empty list, and record 4 is named by C
        // alone.
        QCOMPARE(sent, (QStringList{R"({"keep_id":3,"duplicate_ids":[4],"requester_user_id":7})",
                                    R"({"keep_id":5,"duplicate_ids":[6],"requester_user_id":7})"}));
        QCOMPARE(f.servers.primary.countTo(QStringLiteral("delete_member.php")), 0);
    } else {
        QVERIFY(f.waitForMessage(QStringLiteral("Imefuta duplicates 2.")));
        // Record 4 is listed by C and by D but is deleted once, with the first group that names
        // it.
        QCOMPARE(deletedIds(f.servers.primary), (QList<qint64>{4, 6}));
        QCOMPARE(f.servers.primary.countTo(QStringLiteral("merge_members.php")), 0);
    }
}

void DuplicateGroupsTest::oneGroupAfterAnotherKeepsKeptAndDeletedRecords_data()
{
    QTest::addColumn<QList<Json>>("groups");
    QTest::addColumn<QString>("first");   // button of tile 0
    QTest::addColumn<QString>("second");  // button of tile 1
    QTest::addColumn<QList<qint64>>("deleted");
    QTest::addColumn<QStringList>("merged");
    // The server lists the same groups again after each action (a stale grouping), so only the
    // screen's own memory keeps the second action from removing what must stay.
    const QList<Json> keepEachOther{group(QStringLiteral("A"), 1, Json::array({2})), group(QStringLiteral("B"), 2, Json::array({1}))};
    // Record 3 is in both groups, while the kept records 1 and 4 are listed by neither. Whichever
    // action comes first takes 3, and the second has only 5 left.
    const QList<Json> shareOne{group(QStringLiteral("A"), 1, Json::array({2, 3})), group(QStringLiteral("B"), 4, Json::array({3, 5}))};
    // Nothing is sent at all: A lists 2, which B keeps, and B lists 1, which A keeps. Both presses
    // end in the blue message, so the first one is already held back by the other group on the
    // card.
    QTest::newRow("two deletions, each keeps what the other lists")
        << keepEachOther << "deleteGroupButton" << "deleteGroupButton" << QList<qint64>{} << QStringList{};
    // The first deletion takes 2 and 3. The second group lists 3 and 5 and sends 5 alone, so 3
    // appears once in the list of deletions.
    QTest::newRow("two deletions sharing a record") << shareOne << "deleteGroupButton" << "deleteGroupButton"
                                                    << QList<qint64>{2, 3, 5} << QStringList{};
    // A merge removes its records as well: after 3 has been merged into 1, deleting the second
    // group must not send 3 again.
    QTest::newRow("a merge, then a deletion of a merged record")
        << shareOne << "mergeGroupButton" << "deleteGroupButton" << QList<qint64>{5}
        << QStringList{R"({"keep_id":1,"duplicate_ids":[2,3],"requester_user_id":7})"};
    // The reverse order: 3 has been deleted, so the merge into 4 names only 5. Naming 3 would ask
    // the server to merge a record that is gone.
    QTest::newRow("a deletion, then a merge naming a deleted record")
        << shareOne << "deleteGroupButton" << "mergeGroupButton" << QList<qint64>{2, 3}
        << QStringList{R"({"keep_id":4,"duplicate_ids":[5],"requester_user_id":7})"};
}

void DuplicateGroupsTest::oneGroupAfterAnotherKeepsKeptAndDeletedRecords()
{
    QFETCH(QList<Json>, groups);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QList<qint64>, deleted);
    QFETCH(QStringList, merged);
    Fixture f;
    f.servers.primary.route(QStringLiteral("merge_members.php"), FakeReply::json(Json{{"success", true}}));
    f.servers.primary.route(QStringLiteral("delete_member.php"), FakeReply::json(Json{{"success", true}}));
    openWithGroups(f, kEditor, groups);
    // The loop presses a button on tile 0 and then one on tile 1. The second press works on the
    // reloaded list, in which the server again names the records already dealt with.
    for (int tile = 0; tile < 2; ++tile) {
        // The number of messages before the press. Texts may repeat between the two rounds, so the
        // end of an action is seen by the list growing and not by its wording.
        const int shown = int(f.messages.size());
        const QByteArray name = (tile == 0 ? first : second).toLatin1();
        // In the second round the buttons are still disabled until the reload from the first has
        // been read, so the press has to wait.
        QVERIFY(testing_support::waitUntil([&] { return tileButton(f, tile, name.constData())->isEnabled(); }));
        clickTile(f, tile, name.constData());
        // Either a confirmation (something may be sent) or the blue "nothing to do" message.
        QVERIFY(testing_support::waitUntil([&] { return f.dialog() != nullptr || f.messages.size() > shown; }));
        if (f.dialog())
            f.answer(true);
        // After a confirmation this waits for the result. When the blue message has already come,
        // it passes at once.
        QVERIFY(testing_support::waitUntil([&] { return f.messages.size() > shown; }));
    }
    // Lets the second action and its reload finish before the requests are read, so that a late
    // one would still be counted.
    QVERIFY(testing_support::waitUntil([&] { return tileButton(f, 0, "mergeGroupButton")->isEnabled(); }));
    QCOMPARE(deletedIds(f.servers.primary), deleted);
    QStringList sent;
    for (const Json& body : bodiesTo(f.servers.primary, QStringLiteral("merge_members.php")))
        sent << json::dump(body);
    QCOMPARE(sent, merged);
}

void DuplicateGroupsTest::nextActionWaitsForTheGroupsToReload()
{
    Fixture f;
    f.servers.primary.route(QStringLiteral("delete_member.php"), FakeReply::json(Json{{"success", true}}));
    const QList<Json> groups{group(QStringLiteral("A"), 1, Json::array({2})), group(QStringLiteral("B"), 3, Json::array({4}))};
    openWithGroups(f, kEditor, groups);
    // From now on the groups arrive slowly.
    f.duplicateReply = [groups](const RecordedRequest&) { return FakeReply::json(groupsReply(groups, false)).after(600); };
    // The slow reply is set after the list has been opened, so it affects the reload that follows
    // this deletion and not the first load.
    clickTile(f, 0, "deleteGroupButton");
    QVERIFY(f.waitForDialog());
    f.answer(true);
    // The message is shown while the reload is still running, so it is not a sign that the next
    // action may start.
    QVERIFY(f.waitForMessage(QStringLiteral("Imefuta duplicate 1.")));
    // With the reload request at the server and its answer held back for 600 ms, the checks below
    // fall into the time between deletion and fresh groups.
    QVERIFY(f.waitFor(isDuplicates, 2));
    // Until the groups are back, no merge or deletion can start.
    for (const char* name : {"mergeGroupButton", "deleteGroupButton"})
        QVERIFY(!tileButton(f, 1, name)->isEnabled());
    QVERIFY(!f.find<QPushButton>(QStringLiteral("mergeAllDuplicates"))->isEnabled());
    QVERIFY(!f.find<QPushButton>(QStringLiteral("deleteAllDuplicates"))->isEnabled());
    // The buttons of the second tile come back once the delayed groups have been read, which ends
    // the wait for single-group and "all" actions alike.
    QVERIFY(testing_support::waitUntil([&] { return tileButton(f, 1, "deleteGroupButton")->isEnabled(); }));
    QVERIFY(f.find<QPushButton>(QStringLiteral("deleteAllDuplicates"))->isEnabled());
}

// Pressed from the keyboard, the refresh button shows the busy circle while the groups load,
// takes no press then and keeps the focus, so a second Space presses nothing else; the focus
// is still on it when the groups are in.
void DuplicateGroupsTest::refreshKeepsTheFocusWhileBusy()
{
    Fixture f;
    openWithGroups(f, kEditor, manyGroups(2));
    // A widget has the keyboard focus only in an active window, so without this wait the focus
    // checks could fail for reasons unrelated to the button.
    QVERIFY(QTest::qWaitForWindowActive(&f.navigator));
    // Three groups replace two, so the number of tiles shows that this reload has been drawn. The
    // delay of 300 ms leaves time to look at the busy state.
    f.duplicateReply = [](const RecordedRequest&) { return FakeReply::json(groupsReply(manyGroups(3), false)).after(300); };
    const int fetches = f.count(isDuplicates);
    auto* refresh = f.find<ui::BusyButton>(QStringLiteral("duplicateRefresh"));
    refresh->setFocus(Qt::TabFocusReason);
    QTest::keyClick(refresh, Qt::Key_Space);
    QVERIFY(f.waitFor(isDuplicates, fetches + 1));
    QVERIFY(refresh->isBusy());
    QVERIFY(!refresh->isEnabled());
    // Qt normally moves the focus on when a focused widget is disabled; here the button reports
    // itself as disabled and must still hold the focus.
    QVERIFY(refresh->hasFocus());
    // Sent to whichever widget has the focus, as a real key press would be. Had the focus moved to
    // a neighbouring button, this Space would press it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(testing_support::waitUntil([&] { return tiles(f).size() == 3; }));
    QVERIFY(refresh->isEnabled());
    QVERIFY(refresh->hasFocus());
    // Exactly one more fetch than before: the first Space started it, and the second started none.
    QCOMPARE(f.count(isDuplicates), fetches + 1);
}

// A group merged by keyboard: the report and the groups reload, the focus stays on the group
// buttons (the merge button of the tile now in that place), and Tab walks the rebuilt column as
// drawn: the member cards after the card's actions, top to bottom and left to right.
void DuplicateGroupsTest::aMergeByKeysKeepsTheFocusAndTheDrawnTabOrder()
{
    Fixture f;
    f.statsReply = FakeReply::json(stats(3, 3));
    // Three members give three cards below the duplicates card, which the Tab walk at the end
    // counts. The reply is set before openWithGroups() so that the first load already gets it.
    f.pageReply = [](const RecordedRequest&) {
        return FakeReply::json(Json{{"data", Json::array({member(1), member(2, QStringLiteral("JUMA")), member(3, QStringLiteral("NEEMA"))})}});
    };
    f.servers.primary.route(QStringLiteral("merge_members.php"), FakeReply::json(Json{{"success", true}}));
    openWithGroups(f, kEditor, {group(QStringLiteral("a"), 1, Json::array({2})), group(QStringLiteral("b"), 3, Json::array({4}))});
    QVERIFY(QTest::qWaitForWindowActive(&f.navigator));
    const int stats = f.count(isStats);
    // The tiles just built show once the event loop has run.
    QVERIFY(testing_support::waitUntil([&] { return tileButton(f, 0, "mergeGroupButton")->isVisible(); }));
    // Used only up to the key press. After the merge the tiles are rebuilt, and the button is
    // looked up again instead.
    QPushButton* merge = tileButton(f, 0, "mergeGroupButton");
    merge->setFocus(Qt::TabFocusReason);
    // The merge is started from the keyboard because the focus afterwards is the subject here; the
    // dialog that follows shows that Return did press the button.
    QTest::keyClick(merge, Qt::Key_Return);
    QVERIFY(f.waitForDialog());
    f.answer(true);
    QVERIFY(f.waitFor(isStats, stats + 1));
    QVERIFY(f.waitFor(isDuplicates, 2));
    // Two reloads are under way, the member page and the groups, and either may end first, so both
    // must be over before the focus is judged.
    QVERIFY(testing_support::waitUntil([&] { return !f.loading() && tileButton(f, 0, "mergeGroupButton")->isEnabled(); }));
    // A separate wait, because the focus may come back a little later than the button is enabled.
    // The comparison is with the button now in tile 0, not with the one pressed.
    QVERIFY(testing_support::waitUntil([&] { return QApplication::focusWidget() == tileButton(f, 0, "mergeGroupButton"); }));
    // The focus is never on a tile that is not shown yet.
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus->isVisible());
    QVERIFY2(focus == tileButton(f, 0, "mergeGroupButton"),
             qPrintable(focus ? focus->objectName() + QStringLiteral(" ") + focus->metaObject()->className() : QStringLiteral("(none)")));

    // Tab from the duplicates card's toggle through the column: each stop below or to the
    // right of the one before it.
    auto* column = f.find<QWidget>(QStringLiteral("reportColumn"));
    QWidget* w = f.find<QWidget>(QStringLiteral("duplicateToggle"));
    w->setFocus(Qt::TabFocusReason);
    QStringList walked;
    // Starts above and to the left of any place in the column, so the first stop passes the
    // comparison whatever its position.
    QPoint last(-1, -1);
    int cards = 0;
    // The limit ends the walk even if Tab should go round inside the column; normally it ends when
    // the focus leaves the column.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(w, Qt::Key_Tab);
        w = QApplication::focusWidget();
        if (!w || !column->isAncestorOf(w))
            break;
        // The stops have different parents, so their positions can be compared only after being
        // mapped to the column they share.
        const QPoint at = w->mapTo(column, QPoint(0, 0));
        // Name and position of each stop are kept, so that a failure prints the path walked so
        // far. The counts at the end search the same list for button names.
        walked << QStringLiteral("%1@%2,%3").arg(w->objectName()).arg(at.x()).arg(at.y());
        // A larger y always passes; with an equal y the x must grow. After a stop at 10,200 both
        // 300,200 and 10,240 are accepted, while 5,200 is not.
        QVERIFY2(at.y() > last.y() || (at.y() == last.y() && at.x() > last.x()), qPrintable(walked.join(QStringLiteral(" "))));
        last = at;
        if (w->objectName() == QLatin1String("memberCard"))
            ++cards;
    }
    // The three members from pageReply must each be reached by one stop. It also shows that the
    // walk did not end before the cards.
    QCOMPARE(cards, 3);
    // The tiles' buttons are stops in their drawn place, above the cards.
    QVERIFY2(walked.filter(QStringLiteral("mergeGroupButton@")).size() == 2, qPrintable(walked.join(QStringLiteral(" "))));
    // Two groups are drawn, so two delete buttons are expected, as with the merge buttons. A
    // button still disabled after the reload would be skipped by Tab and missing here.
    QVERIFY2(walked.filter(QStringLiteral("deleteGroupButton@")).size() == 2, qPrintable(walked.join(QStringLiteral(" "))));
}

KELMO_TEST(DuplicateGroupsTest)
#include "tst_duplicate_groups.moc"
