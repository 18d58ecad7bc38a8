// Member editing driven as a user: the prefilled fields and the save body (keys in order,
// types kept, values that are not texts), region and district, the services field, the
// branch drop-downs and their list rules, the special status, the rights refusals, the save
// and delete reply rules, and replies that arrive after the page was closed.
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include "core/choice_lists.h"
#include "members/edit_member_page.h"
#include "ui/busy_button.h"
#include "ui/navigator.h"
#include "ui/pick_list_dialog.h"
#include "ui/snack_bar.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// Runs an edit page inside a real navigator window against two fake servers. The constructor shows
// the window and wires the replies, open() builds the page and waits for its first fetch, and the
// finders and click helpers then drive it by object name, as a user would. Messages, their kinds
// and the page's result are collected here for the test to compare. Call open() before looking for
// any field: until then the navigator holds only the home page.
struct EditFixture {
    testing_support::TwoServers servers;
    Navigator navigator;
    // Turns null when the page is destroyed, which is how a test sees that a closed page is really
    // gone.
    QPointer<EditMemberPage> page;
    // The page at the bottom of the stack. Tests compare the current page with it to see that the
    // edit page has closed.
    QWidget* home = new QWidget();
    // Grows together with the list of kinds, one entry in each per message, so last() of both
    // speaks of the same message.
    QStringList messages;
    QList<SnackBar::Kind> kinds;
    // The outer optional stays empty until the awaiting coroutine ends; the inner value then tells
    // how the page was left: the bool true after a save, the text "deleted" after a delete, an
    // invalid QVariant after the back arrow.
    std::shared_ptr<std::optional<QVariant>> resultBox = std::make_shared<std::optional<QVariant>>();
    const std::optional<QVariant>& result() const { return *resultBox; }
    // No branch names by default; a stored branch text still shows in its field, as it does not
    // have to be among the names offered.
    FakeReply branchReply = FakeReply::json(Json::array());
    // Refused by default, so that the page stays open while a test reads what it sent.
    FakeReply saveReply = FakeReply::json(Json{{"success", false}, {"message", "not saved"}});
    // Accepted by default, unlike the save, so a confirmed delete ends with the page closing
    // unless a test sets another reply.
    FakeReply deleteReply = FakeReply::json(Json{{"success", true}});

    EditFixture()
    {
        navigator.resize(1000, 900);
        navigator.show();
        navigator.push(home);
        // The kind is read from the bar while its signal is being handled, so it belongs to this
        // text and not to a later message.
        QObject::connect(navigator.snackBar(), &SnackBar::messageShown, &navigator, [this](const QString& text) {
            messages << text;
            kinds << navigator.snackBar()->kind();
        });
        // The routes read the reply members at the time of each request. A test may therefore
        // change a reply after open() and only later requests get it. They capture this, so the
        // fixture has to stay where it was built.
        servers.primary.route(QStringLiteral("pata_taarifa_za_tawi.php"), [this](const RecordedRequest&) { return branchReply; });
        servers.primary.route(QStringLiteral("update_member.php"), [this](const RecordedRequest&) { return saveReply; });
        servers.primary.route(QStringLiteral("delete_member.php"), [this](const RecordedRequest&) { return deleteReply; });
    }

    // Pushes the page, starts waiting for its result and returns once the opening fetch of branch
    // names is over, so a test starts from a page at rest with one request already recorded. A
    // wait that fails marks the test as failed, but the page is still returned.
    EditMemberPage* open(const Json& member, qint64 requester = 9, bool canEdit = true)
    {
        page = new EditMemberPage(member, requester, canEdit);
        navigator.push(page);
        // The awaiting coroutine may resume after the fixture is gone: it writes to a box of its own.
        auto box = std::make_shared<std::optional<QVariant>>();
        // Each call gets a new box, so a coroutine left from an earlier page cannot write into the
        // result of this one.
        resultBox = box;
        // The lambda captures nothing and takes its values as parameters, because parameters are
        // copied into the coroutine frame, while captures would die with this temporary lambda at
        // the end of the statement. The task starts at once and runs on although the returned Task
        // is dropped.
        [](std::shared_ptr<std::optional<QVariant>> into, QPointer<EditMemberPage> p) -> QCoro::Task<void> {
            *into = co_await EditMemberPage::awaitResult(p);
        }(box, page);
        // The branch names are fetched when the page opens.
        [&] { QVERIFY(servers.primary.waitForRequestsTo(QStringLiteral("pata_taarifa_za_tawi.php"), 1)); }();
        // The request reaching the server does not mean that the page has read the reply, hence
        // this second wait on the button. Both checks sit in lambdas because a failing QVERIFY
        // does a plain return, which a function returning a pointer cannot compile.
        [&] { QVERIFY(testing_support::waitUntil([&] { return !loadingBranches(); }, 5000)); }();
        return page;
    }

    // Searches all descendants of the navigator, whichever page or overlay they are in, and gives
    // null when no object has both the name and the type asked for.
    template <typename T = QWidget>
    T* find(const QString& name) const { return navigator.findChild<T*>(name); }
    // Text fields are named after their record key: "ward" finds the object "wardField".
    QLineEdit* field(const char* key) const { return find<QLineEdit>(QString::fromLatin1(key) + QStringLiteral("Field")); }
    // One refresh button stands for both, since they show the same fetch. A button that is not
    // found counts as not loading, so the wait in open() ends at once in that case.
    bool loadingBranches() const
    {
        auto* reload = find<ui::BusyButton>(QStringLiteral("repentance_placeRefresh"));
        return reload && reload->isBusy() && !reload->isEnabled();
    }
    // Sends a mouse event instead of calling click(), so a disabled button ignores it just as it
    // would ignore a user; the tests of a second press rest on this. An unknown name marks the
    // test as failed and returns to the caller, which carries on.
    void click(const QString& name)
    {
        auto* button = find<QAbstractButton>(name);
        QVERIFY2(button, qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Looks only at the topmost overlay: the result is null when there is none and also when the
    // named one is covered by another.
    QWidget* overlay(const QString& name) const
    {
        QWidget* top = navigator.topOverlay();
        return top && top->objectName() == name ? top : nullptr;
    }
    bool waitForOverlay(const QString& name) const
    {
        return testing_support::waitUntil([&] { return overlay(name) != nullptr; });
    }
    // The button is looked up inside the named overlay, so a control of the page beneath it cannot
    // be hit by mistake. The overlay has to be open already; waitForOverlay() comes first.
    void clickIn(const QString& overlayName, const QString& button)
    {
        QWidget* o = overlay(overlayName);
        QVERIFY2(o, qPrintable(overlayName));
        auto* b = o->findChild<QAbstractButton*>(button);
        QVERIFY2(b, qPrintable(button));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Searches every message since the fixture was built, so a text shown earlier satisfies it at
    // once. To wait for a repeat of the same text, count the messages as save() does.
    bool waitForMessage(const QString& text) const
    {
        return testing_support::waitUntil([&] { return messages.contains(text); }, 5000);
    }
    // Lets the awaiting coroutines of closed dialogs resume (they resume from the event loop).
    void settle()
    {
        // One pass over what is already queued, with no waiting: enough for a closed dialog's
        // coroutine, but not for a server reply that is still to come.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Needs at least one recorded save, as last() may not be called on an empty list.
    RecordedRequest lastSave() const { return servers.primary.requestsTo(QStringLiteral("update_member.php")).last(); }
    // Presses save and waits for the save to end with its message: the button takes the next
    // press only then.
    Json save()
    {
        // Both counts are taken before the press, so a second save in one test waits for its own
        // request and message. With one save already sent, before is 1 and the wait is for 2.
        // Comparing message texts would not do: the default refusal reads "not saved" each time,
        // and the old one would match.
        const int before = servers.primary.countTo(QStringLiteral("update_member.php"));
        const qsizetype shown = messages.size();
        click(QStringLiteral("saveChangesButton"));
        [&] { QVERIFY(servers.primary.waitForRequestsTo(QStringLiteral("update_member.php"), before + 1)); }();
        [&] { QVERIFY(testing_support::waitUntil([&] { return messages.size() > shown; }, 5000)); }();
        // The body as the server received it, parsed, so that tests can check the types as well as
        // the texts.
        return lastSave().json();
    }
};

// A record with awkward values on purpose: names and places with blanks around them, numbers, a
// null and a bool where the page has text fields, empty parts in the services list and a retreat
// of blanks only. It has no "ward", so that field starts empty and tests can type into it without
// clearing it.
Json sampleMember()
{
    return Json{{"id", 42},
                {"firstname", " Asha "},
                {"middlename", "Joyce"},
                {"lastname", "Kimaro"},
                {"phone", 712345678},
                {"email", nullptr},
                {"age", 34},
                {"region", " mbeya "},
                {"district", " mbeya cc"},
                {"kelmo_role", "Mchungaji, , Mzee wa Kanisa,"},
                {"spiritual_status", "Yupo Hai"},
                {"spiritual_out", "hapana"},
                {"spiritual_fallen", "hapana"},
                {"repentance_year", 2001},
                {"spiritual_since", 2010.5},
                {"repentance_place", "FARAGHA YA UYOLE"},
                {"current_retreat", "  "},
                {"has_disability", true},
                {"profile_url", "x.png"}};
}

} // namespace

// Qt Test runs each slot ending in _data first and then its partner once per row. The tests that
// open a page build a fixture of their own, so requests and messages start from nothing in each
// row; branchNames and branchSearch call the functions behind the drop-down directly and need no
// window.
class EditMemberPageTest : public QObject {
    Q_OBJECT

private slots:
    void saveBodyKeysTypesAndValues();
    void idKeptAsReceived_data();
    void idKeptAsReceived();
    void typedTextIsSentUntrimmed();
    void regionAndDistrict_data();
    void regionAndDistrict();
    void choosingARegionClearsTheDistrict();
    void servicesFieldChipsAndPicker();
    void branchNames_data();
    void branchNames();
    void branchSearch_data();
    void branchSearch();
    void branchDropDownPicksAndRefreshes();
    void specialStatus();
    void titlesAndRightsRefusals();
    void saveReplies_data();
    void saveReplies();
    void deleteAsksAndSendsItsBody();
    void deleteReplies_data();
    void deleteReplies();
    void replyAfterClosingChangesNothing_data();
    void replyAfterClosingChangesNothing();
    void aSecondPressWhileTheRequestRunsIsIgnored_data();
    void aSecondPressWhileTheRequestRunsIsIgnored();
    void busyButtonKeepsTheFocus_data();
    void busyButtonKeepsTheFocus();
    void branchPickerByKeyboard();
};

// First compares what the fields show, then what an untouched page sends: the full list of keys in
// order, both ids as numbers and everything else as text.
void EditMemberPageTest::saveBodyKeysTypesAndValues()
{
    EditFixture f;
    f.open(sampleMember(), 9);
    // Values that are not texts show by their text form.
    QCOMPARE(f.field("phone")->text(), QStringLiteral("712345678"));
    QCOMPARE(f.field("age")->text(), QStringLiteral("34"));
    QCOMPARE(f.field("repentance_year")->text(), QStringLiteral("2001"));
    QCOMPARE(f.field("spiritual_since")->text(), QStringLiteral("2010.5"));
    QCOMPARE(f.field("has_disability")->text(), QStringLiteral("true"));
    // A null in the record shows as an empty field, not as the word "null", and is sent below as
    // an empty text.
    QCOMPARE(f.field("email")->text(), QString());
    QCOMPARE(f.field("firstname")->text(), QStringLiteral(" Asha "));

    const Json body = f.save();
    QStringList keys;
    for (auto it = body.begin(); it != body.end(); ++it)
        keys << QString::fromStdString(it.key());
    // The list comparison covers order as well as presence: the two ids come first, then the
    // page's own keys in their own order.
    QCOMPARE(keys, QStringList({"id", "requester_user_id"}) + EditMemberPage::bodyKeys());
    // The two ids and 32 body keys. Adding a field to the page means changing this number too.
    QCOMPARE(keys.size(), 34);
    QVERIFY(body["id"].is_number_integer());
    QCOMPARE(body["id"].get<int>(), 42);
    QVERIFY(body["requester_user_id"].is_number_integer());
    QCOMPARE(body["requester_user_id"].get<int>(), 9);
    // Holds also for values that arrived as numbers or as a bool: whatever passes through a field
    // leaves as text.
    for (const QString& key : EditMemberPage::bodyKeys())
        QVERIFY2(body[key.toStdString()].is_string(), qPrintable(key));
    // Comparing with a Json text checks the type too; the number 712345678 would not be equal to
    // it.
    QCOMPARE(body["phone"], Json("712345678"));
    QCOMPARE(body["age"], Json("34"));
    QCOMPARE(body["repentance_year"], Json("2001"));
    QCOMPARE(body["email"], Json(""));
    QCOMPARE(body["firstname"], Json(" Asha "));
    // Places found in the table are sent in the table's spelling: " mbeya " becomes "MBEYA" and "
    // mbeya cc" becomes "MBEYA CC", although nobody touched the drop-downs.
    QCOMPARE(body["region"], Json("MBEYA"));
    QCOMPARE(body["district"], Json("MBEYA CC"));
    // The services text travels as received when the picker was not opened.
    QCOMPARE(body["kelmo_role"], Json("Mchungaji, , Mzee wa Kanisa,"));
    // The field shows nothing for a blank retreat, yet the stored two spaces go back unchanged.
    QCOMPARE(body["current_retreat"], Json("  "));
    QCOMPARE(f.lastSave().header("Content-Type"), QByteArray("application/json"));
}

// The expected id is written as JSON, so the quotes matter: the text "0007" must keep both its
// quotes and its zeros, and a record without an id sends null.
void EditMemberPageTest::idKeptAsReceived_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("sentId");
    QTest::newRow("number") << R"({"id":7})" << "7";
    QTest::newRow("text") << R"({"id":"0007"})" << R"("0007")";
    QTest::newRow("missing") << R"({})" << "null";
}

// Checks the id in both bodies, the save's and the delete's, with a requester of 0, which is sent
// as 0 and not left out.
void EditMemberPageTest::idKeptAsReceived()
{
    QFETCH(QString, record);
    QFETCH(QString, sentId);
    EditFixture f;
    f.open(json::parse(record), 0);
    const Json body = f.save();
    // Compared in serialised form, so a 7 turned into "7", or the reverse, would fail.
    QCOMPARE(json::dump(body["id"]), sentId);
    QCOMPARE(json::dump(body["requester_user_id"]), QStringLiteral("0"));
    // The page is still open here because the fixture refuses saves by default; a successful save
    // would have closed it before the delete.
    f.click(QStringLiteral("deleteMemberButton"));
    QVERIFY(f.waitForOverlay(QStringLiteral("confirmDialog")));
    f.clickIn(QStringLiteral("confirmDialog"), QStringLiteral("confirmYes"));
    QVERIFY(f.servers.primary.waitForRequestsTo(QStringLiteral("delete_member.php"), 1));
    // Compares the raw bytes, which fixes the key order and the lack of spaces as well. For the
    // text row the body is {"id":"0007","requester_user_id":0}.
    QCOMPARE(f.servers.primary.requestsTo(QStringLiteral("delete_member.php")).first().body,
             (QStringLiteral(R"({"id":)") + sentId + QStringLiteral(R"(,"requester_user_id":0})")).toUtf8());
}

// Typed blanks reach the server as typed: only the region and the district are brought to another
// spelling.
void EditMemberPageTest::typedTextIsSentUntrimmed()
{
    EditFixture f;
    f.open(sampleMember());
    QLineEdit* ward = f.field("ward");
    ward->setFocus();
    QTest::keyClicks(ward, QStringLiteral("  Uyole "));
    QLineEdit* last = f.field("lastname");
    // Selects the stored "Kimaro" so that the typing replaces it; otherwise the letters would be
    // added to it.
    last->selectAll();
    QTest::keyClicks(last, QStringLiteral("Mrema"));
    const Json body = f.save();
    QCOMPARE(body["ward"], Json("  Uyole "));
    QCOMPARE(body["lastname"], Json("Mrema"));
}

// What is shown and what is sent are separate columns because they differ for a place that is not
// in the table: the drop-down has no entry for it and shows nothing, but the stored text must
// survive a save.
void EditMemberPageTest::regionAndDistrict_data()
{
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("district");
    QTest::addColumn<QString>("regionShown");
    QTest::addColumn<QString>("districtShown");
    QTest::addColumn<QString>("regionSent");
    QTest::addColumn<QString>("districtSent");
    QTest::newRow("table region lower case with blanks") << " iringa " << "MUFINDI" << "IRINGA" << "MUFINDI" << "IRINGA" << "MUFINDI";
    // An unknown region leaves both boxes without a choice, and both texts are sent exactly as
    // stored, the leading blank of " Westlands" included.
    QTest::newRow("region outside the table") << "Nairobi" << " Westlands" << "" << "" << "Nairobi" << " Westlands";
    // Here the region is known and only the district is not, so only the district box stays
    // without a choice while " Mbeya Jiji " is sent as stored.
    QTest::newRow("district outside the region") << "IRINGA" << " Mbeya Jiji " << "IRINGA" << "" << "IRINGA" << " Mbeya Jiji ";
    QTest::newRow("nothing stored") << "" << "" << "" << "" << "" << "";
}

// Opens a record with just these two places, compares the boxes and then saves without touching
// them, so what is sent comes from the stored values alone.
void EditMemberPageTest::regionAndDistrict()
{
    QFETCH(QString, region);
    QFETCH(QString, district);
    QFETCH(QString, regionShown);
    QFETCH(QString, districtShown);
    QFETCH(QString, regionSent);
    QFETCH(QString, districtSent);
    EditFixture f;
    f.open(Json{{"id", 1}, {"region", region.toStdString()}, {"district", district.toStdString()}});
    auto* regionBox = f.find<QComboBox>(QStringLiteral("regionField"));
    auto* districtBox = f.find<QComboBox>(QStringLiteral("districtField"));
    // An index below zero means that nothing is chosen, which the data rows write as an empty
    // text.
    QCOMPARE(regionBox->currentIndex() >= 0 ? regionBox->currentText() : QString(), regionShown);
    QCOMPARE(districtBox->currentIndex() >= 0 ? districtBox->currentText() : QString(), districtShown);
    // Districts offered: the chosen region's, in the table's order.
    if (!regionShown.isEmpty()) {
        QStringList offered;
        for (int i = 0; i < districtBox->count(); ++i)
            offered << districtBox->itemText(i);
        QCOMPARE(offered, choice_lists::districtChoices(regionShown));
    } else {
        // Without a region chosen there are no districts to offer.
        QCOMPARE(districtBox->count(), 0);
    }
    const Json body = f.save();
    QCOMPARE(body["region"], Json(regionSent.toStdString()));
    QCOMPARE(body["district"], Json(districtSent.toStdString()));
}

// Once the user picks a region, the old district no longer applies: the box is left without a
// choice and an empty text is sent, unlike a stored district outside the table, which is kept
// while nobody touches the boxes.
void EditMemberPageTest::choosingARegionClearsTheDistrict()
{
    EditFixture f;
    f.open(Json{{"id", 1}, {"region", "IRINGA"}, {"district", "MUFINDI"}});
    auto* regionBox = f.find<QComboBox>(QStringLiteral("regionField"));
    auto* districtBox = f.find<QComboBox>(QStringLiteral("districtField"));
    // Region choices are sorted.
    QStringList regions;
    for (int i = 0; i < regionBox->count(); ++i)
        regions << regionBox->itemText(i);
    QStringList sorted = regions;
    // std::sort orders by character codes, so the box must follow that order and not a language's.
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(regions, sorted);
    QCOMPARE(regions.size(), 26);

    const int mbeya = regionBox->findText(QStringLiteral("MBEYA"));
    QVERIFY(mbeya >= 0);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the test emits it itself for the page to see a pick.
    regionBox->setCurrentIndex(mbeya);
    emit regionBox->activated(mbeya);
    QCOMPARE(districtBox->currentIndex(), -1);
    // The list itself has changed, too: a district of IRINGA is no longer offered under MBEYA.
    QVERIFY(districtBox->findText(QStringLiteral("MUFINDI")) < 0);
    Json body = f.save();
    QCOMPARE(body["region"], Json("MBEYA"));
    QCOMPARE(body["district"], Json(""));

    // Any district of the new region will do; the first is taken from the box, so the test does
    // not depend on the table's contents.
    const int first = 0;
    const QString district = districtBox->itemText(first);
    districtBox->setCurrentIndex(first);
    emit districtBox->activated(first);
    body = f.save();
    QCOMPARE(body["district"], Json(district.toStdString()));
}

// Takes the services picker through its three ways out in turn on one page, so each step starts
// from what the one before it left.
void EditMemberPageTest::servicesFieldChipsAndPicker()
{
    EditFixture f;
    f.open(sampleMember());
    // Reads the labels anew at each call, so it can be used again after the picker has changed
    // them.
    auto chips = [&] {
        QStringList out;
        for (QLabel* chip : f.find<QWidget>(QStringLiteral("kelmoRoleChips"))->findChildren<QLabel*>(QStringLiteral("serviceChip")))
            out << chip->text();
        return out;
    };
    // Split at the commas, the stored text has four parts, two of them blank; those are dropped,
    // which leaves two chips.
    QCOMPARE(chips(), QStringList({"Mchungaji", "Mzee wa Kanisa"}));
    QCOMPARE(f.find<QPushButton>(QStringLiteral("kelmoRoleField"))->text(), QStringLiteral("Mchungaji, Mzee wa Kanisa"));

    // "Sawa" keeps titles that the picker has no box for, and writes the joined titles.
    f.click(QStringLiteral("kelmoRoleField"));
    QVERIFY(f.waitForOverlay(QStringLiteral("serviceTitlePicker")));
    f.clickIn(QStringLiteral("serviceTitlePicker"), QStringLiteral("serviceTitleOk"));
    // The picker's answer is applied by a coroutine that resumes from the event loop. Without this
    // the save could still read the text from before the picker.
    f.settle();
    // Confirming tidies the text even when no choice changed: the empty parts are gone, whereas a
    // save without opening the picker sends them back as received.
    QCOMPARE(f.save()["kelmo_role"], Json("Mchungaji, Mzee wa Kanisa"));

    // "Ghairi" changes nothing.
    f.click(QStringLiteral("kelmoRoleField"));
    QVERIFY(f.waitForOverlay(QStringLiteral("serviceTitlePicker")));
    f.clickIn(QStringLiteral("serviceTitlePicker"), QStringLiteral("serviceTitleCancel"));
    f.settle();
    QCOMPARE(chips().size(), 2);

    // "Futa" empties the choice: the hint shows and an empty text is sent.
    f.click(QStringLiteral("kelmoRoleField"));
    QVERIFY(f.waitForOverlay(QStringLiteral("serviceTitlePicker")));
    f.clickIn(QStringLiteral("serviceTitlePicker"), QStringLiteral("serviceTitleClear"));
    // An empty choice shows the hint on the button, so the text changing to it tells that the
    // answer has been applied.
    QVERIFY(testing_support::waitUntil(
        [&] { return f.find<QPushButton>(QStringLiteral("kelmoRoleField"))->text() == QStringLiteral("Chagua huduma moja au zaidi"); }));
    QVERIFY(chips().isEmpty());
    QCOMPARE(f.save()["kelmo_role"], Json(""));
}

// Rows for the two accepted shapes, a bare array and an object with a "data" array, and for
// replies of other shapes, which give an empty list.
void EditMemberPageTest::branchNames_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("names");
    // Trimming comes before the comparison, so "Isanga " and "Isanga" become one name. The blank
    // entry and the one without the key are dropped, and the number 7 is read as text. By
    // character codes digits come before capitals and capitals before small letters: 7, Isanga,
    // UYOLE, uyole.
    QTest::newRow("array, blanks, repeats, spaces, sorted by character codes")
        << R"([{"jina_tawi":" uyole"},{"jina_tawi":"Isanga "},{"jina_tawi":"  "},{"kanda":"X"},{"jina_tawi":"Isanga"},{"jina_tawi":"UYOLE"},{"jina_tawi":7}])"
        << QStringList{"7", "Isanga", "UYOLE", "uyole"};
    QTest::newRow("object with data") << R"({"success":true,"data":[{"jina_tawi":"B"},{"jina_tawi":"A"}]})" << QStringList{"A", "B"};
    // "data" is there, but as a single object and not an array, so it gives no names, not even the
    // one inside it.
    QTest::newRow("object without data array") << R"({"data":{"jina_tawi":"A"}})" << QStringList{};
    QTest::newRow("a number") << "12" << QStringList{};
}

void EditMemberPageTest::branchNames()
{
    QFETCH(QString, reply);
    QFETCH(QStringList, names);
    QCOMPARE(EditMemberPage::readBranchNames(reply), names);
}

// The rows fix the filter's rules: the search is trimmed, letter case does not count, a part of
// the name is enough, and matches keep the order of the list they came from.
void EditMemberPageTest::branchSearch_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("shown");
    const QStringList all{"FARAGHA YA UYOLE", "Faragha ya Isanga", "Kihesa"};
    QTest::newRow("blank lists all") << "  " << all;
    QTest::newRow("capitals match any case") << "FARAGHA" << QStringList{"FARAGHA YA UYOLE", "Faragha ya Isanga"};
    QTest::newRow("trimmed") << " isanga " << QStringList{"Faragha ya Isanga"};
    QTest::newRow("no match") << "zzz" << QStringList{};
}

// The names passed here must match the list in the rows, as the blank search expects all of them
// back.
void EditMemberPageTest::branchSearch()
{
    QFETCH(QString, search);
    QFETCH(QStringList, shown);
    QCOMPARE(ui::matchingNames({"FARAGHA YA UYOLE", "Faragha ya Isanga", "Kihesa"}, search), shown);
}

// Picks a branch through the search field, then refreshes with a failing reply and checks that the
// picker still has the names from the first fetch.
void EditMemberPageTest::branchDropDownPicksAndRefreshes()
{
    EditFixture f;
    // Given out of order, so that the first item checked further down also proves the sorting.
    f.branchReply = FakeReply::json(Json{{"data", Json::array({Json{{"jina_tawi", "Kihesa"}}, Json{{"jina_tawi", "FARAGHA YA UYOLE"}}})}});
    f.open(sampleMember());
    // The names are asked for without any query text in the address.
    QCOMPARE(f.servers.primary.requestsTo(QStringLiteral("pata_taarifa_za_tawi.php")).first().rawQuery, QString());
    // The stored text shows even when it is not offered; a blank one shows nothing.
    QCOMPARE(f.find<QPushButton>(QStringLiteral("repentance_placeField"))->text(), QStringLiteral("FARAGHA YA UYOLE"));
    QCOMPARE(f.find<QPushButton>(QStringLiteral("current_retreatField"))->text(), QString());

    f.click(QStringLiteral("current_retreatField"));
    QVERIFY(f.waitForOverlay(QStringLiteral("faraghaPicker")));
    auto* list = f.overlay(QStringLiteral("faraghaPicker"))->findChild<QListWidget*>(QStringLiteral("faraghaList"));
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QStringLiteral("FARAGHA YA UYOLE"));
    auto* search = f.overlay(QStringLiteral("faraghaPicker"))->findChild<QLineEdit*>(QStringLiteral("faraghaSearch"));
    QCOMPARE(search->placeholderText(), QStringLiteral("Tafuta faragha"));
    QTest::keyClicks(search, QStringLiteral("KIH"));
    // "KIH" leaves only Kihesa, so row 0 in the click that follows is that branch.
    QCOMPARE(list->count(), 1);
    // List rows are not widgets of their own: the click has to go to the viewport, at the middle
    // of the rectangle that the row takes up there.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QVERIFY(testing_support::waitUntil(
        [&] { return f.find<QPushButton>(QStringLiteral("current_retreatField"))->text() == QStringLiteral("Kihesa"); }));
    QVERIFY(f.overlay(QStringLiteral("faraghaPicker")) == nullptr);
    QCOMPARE(f.save()["current_retreat"], Json("Kihesa"));

    // A failed fetch keeps the names; the refresh button is disabled while a fetch runs.
    f.branchReply = FakeReply::text("oops", 500).after(300);
    f.click(QStringLiteral("repentance_placeRefresh"));
    QVERIFY(testing_support::waitUntil([&] { return f.loadingBranches(); }));
    // Both refresh buttons show the busy circle while the names load.
    QVERIFY(f.find<ui::BusyButton>(QStringLiteral("current_retreatRefresh"))->isBusy());
    QVERIFY(testing_support::waitUntil([&] { return !f.loadingBranches(); }, 5000));
    QVERIFY(!f.find<ui::BusyButton>(QStringLiteral("current_retreatRefresh"))->isBusy());
    QVERIFY(f.find<ui::BusyButton>(QStringLiteral("current_retreatRefresh"))->isEnabled());
    f.click(QStringLiteral("repentance_placeField"));
    QVERIFY(f.waitForOverlay(QStringLiteral("faraghaPicker")));
    // Still the two names of the first fetch: the failure did not empty the list.
    QCOMPARE(f.overlay(QStringLiteral("faraghaPicker"))->findChild<QListWidget*>(QStringLiteral("faraghaList"))->count(), 2);
}

// The two special states exclude each other: choosing one writes Ndiyo to it and Hapana to the
// other. The test dismisses the dialog once, then chooses each in turn.
void EditMemberPageTest::specialStatus()
{
    EditFixture f;
    f.open(sampleMember());
    auto* line = f.find<QLabel>(QStringLiteral("specialStatusLine"));
    // Stored values show as received, here with a small "hapana"; only a choice in the dialog
    // writes the capitalised words.
    QCOMPARE(line->text(), QStringLiteral("Yupo Nje: hapana | Ameanguka: hapana"));
    QVERIFY(line->font().italic());

    // Dismissing the dialog changes nothing and shows nothing.
    f.click(QStringLiteral("specialStatusButton"));
    QVERIFY(f.waitForOverlay(QStringLiteral("specialStatusDialog")));
    QCOMPARE(f.overlay(QStringLiteral("specialStatusDialog"))->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
             QStringLiteral("Chagua Hali ya Kiroho"));
    f.navigator.closeOverlay(f.overlay(QStringLiteral("specialStatusDialog")));
    // A message that should not come needs a little time to show up before its absence means
    // anything.
    QTest::qWait(20);
    QVERIFY(f.messages.isEmpty());

    f.click(QStringLiteral("specialStatusButton"));
    QVERIFY(f.waitForOverlay(QStringLiteral("specialStatusDialog")));
    f.clickIn(QStringLiteral("specialStatusDialog"), QStringLiteral("specialFallen"));
    QVERIFY(f.waitForMessage(QStringLiteral("Hali imewekwa: Ameanguka")));
    QCOMPARE(f.kinds.last(), SnackBar::Kind::Default);
    QCOMPARE(line->text(), QStringLiteral("Yupo Nje: Hapana | Ameanguka: Ndiyo"));
    Json body = f.save();
    QCOMPARE(body["spiritual_out"], Json("Hapana"));
    QCOMPARE(body["spiritual_fallen"], Json("Ndiyo"));
    // The general status has a key of its own, and the special choice leaves it as it was stored.
    QCOMPARE(body["spiritual_status"], Json("Yupo Hai"));

    f.click(QStringLiteral("specialStatusButton"));
    QVERIFY(f.waitForOverlay(QStringLiteral("specialStatusDialog")));
    f.clickIn(QStringLiteral("specialStatusDialog"), QStringLiteral("specialOutside"));
    QVERIFY(f.waitForMessage(QStringLiteral("Hali imewekwa: Yupo Nje")));
    // The second choice turns both values round instead of leaving two of them at Ndiyo.
    QCOMPARE(line->text(), QStringLiteral("Yupo Nje: Ndiyo | Ameanguka: Hapana"));
}

// The right to edit changes the title and what the two buttons do, not the fields. The first
// fixture lives in a block of its own, so its window is gone before the second one opens.
void EditMemberPageTest::titlesAndRightsRefusals()
{
    {
        EditFixture f;
        f.open(sampleMember(), 9, true);
        QCOMPARE(f.find<QLabel>(QStringLiteral("appBarTitle"))->text(), QStringLiteral("HARIRI TAARIFA"));
    }
    EditFixture f;
    f.open(sampleMember(), 9, false);
    QCOMPARE(f.find<QLabel>(QStringLiteral("appBarTitle"))->text(), QStringLiteral("Mtazamo tu (Hakuna Ruhusa ya Kuhariri)"));
    // Fields stay editable.
    QLineEdit* ward = f.field("ward");
    QVERIFY(ward->isEnabled() && !ward->isReadOnly());
    QTest::keyClicks(ward, QStringLiteral("Uyole"));
    QCOMPARE(ward->text(), QStringLiteral("Uyole"));

    f.click(QStringLiteral("saveChangesButton"));
    // Read straight after the press, with no wait: the refusal comes from the page itself and not
    // from a server reply.
    QCOMPARE(f.messages.last(), QStringLiteral("Huna access ya kuhariri. Wasiliana na admin."));
    QCOMPARE(f.kinds.last(), SnackBar::Kind::Warning);
    QCOMPARE(f.navigator.snackBar()->durationMs(), 4000);
    f.click(QStringLiteral("deleteMemberButton"));
    QCOMPARE(f.messages.last(), QStringLiteral("Huna access ya kufuta. Wasiliana na admin."));
    QCOMPARE(f.kinds.last(), SnackBar::Kind::Warning);
    // The delete is refused before its question, so no dialog may be open.
    QVERIFY(f.navigator.topOverlay() == nullptr);
    // Gives a request sent by mistake the time to arrive before the requests are counted.
    QTest::qWait(50);
    // Only the branch names were asked for.
    QCOMPARE(f.servers.primary.requests().size(), 1);
    QCOMPARE(f.navigator.currentPage(), f.page.data());
}

// Each row gives a reply, or a dropped connection, and what the user should see: the message, its
// kind and whether the page closes. The kind travels as an int and is compared as one.
void EditMemberPageTest::saveReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("closes");
    const int ok = int(SnackBar::Kind::Success);
    const int error = int(SnackBar::Kind::Error);
    QTest::newRow("success") << QByteArray(R"({"success":true})") << false << "Imesasishwa!" << ok << true;
    QTest::newRow("refused with a message") << QByteArray(R"({"success":false,"message":"NIDA ipo tayari"})") << false << "NIDA ipo tayari" << error << false;
    // With no text from the server only the fixed opening word remains.
    QTest::newRow("refused without a message") << QByteArray(R"({"success":false})") << false << "Kosa:" << error << false;
    // A refusal's text is read as every screen reads it: its `message`, else its `error`, trimmed.
    QTest::newRow("refused by its error") << QByteArray(R"({"success":false,"error":"Hakuna ruhusa"})") << false << "Hakuna ruhusa" << error << false;
    QTest::newRow("refused with a blank message and an error") << QByteArray(R"({"success":false,"message":"  ","error":"Hakuna ruhusa"})") << false << "Hakuna ruhusa" << error << false;
    QTest::newRow("refused with a padded message") << QByteArray(R"({"success":false,"message":" NIDA ipo tayari\n"})") << false << "NIDA ipo tayari" << error << false;
    QTest::newRow("refused with a blank message") << QByteArray(R"({"success":false,"message":" "})") << false << "Kosa:" << error << false;
    // A message that is not a text is shown in its text form, not passed over as if there were
    // none.
    QTest::newRow("refused with a number as its message") << QByteArray(R"({"success":false,"message":17})") << false << "17" << error << false;
    // Answered 200 with an answer that cannot be read: the script ran; the page closes as after
    // a save (the list it came from reloads) and says what to check.
    const int done = int(SnackBar::Kind::Warning);
    const QString ranUnread = QStringLiteral("Mabadiliko yamefika kwenye server, lakini jibu lake halikuweza kusomwa. Angalia taarifa za mwanajumuiya kwenye orodha kabla ya kuhifadhi tena.");
    // The text "true" is not the bool true, so this counts as an answer that cannot be read: a
    // warning, and the page closes.
    QTest::newRow("success as text") << QByteArray(R"({"success":"true"})") << false << ranUnread << done << true;
    // The 500 is only text inside the body; saveReplies() sends this row under status 200 like the
    // others.
    QTest::newRow("not JSON") << QByteArray("<html>500</html>") << false << ranUnread << done << true;
    QTest::newRow("an array") << QByteArray("[true]") << false << ranUnread << done << true;
    // Read and dropped: the changes may be saved; the page stays.
    QTest::newRow("no answer") << QByteArray() << true << QStringLiteral("Hatukupata jibu kamili la server: huenda mabadiliko haya tayari yamehifadhiwa. Angalia taarifa za mwanajumuiya kwenye orodha kabla ya kuhifadhi tena.") << error << false;
}

// Types into the ward field first, so that a page that stays open can be shown to have kept the
// user's work.
void EditMemberPageTest::saveReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, drop);
    QFETCH(QString, message);
    QFETCH(int, kind);
    QFETCH(bool, closes);
    EditFixture f;
    f.saveReply = drop ? FakeReply::drop() : FakeReply::text(body, 200, "application/json");
    f.open(sampleMember());
    QTest::keyClicks(f.field("ward"), QStringLiteral("Uyole"));
    f.click(QStringLiteral("saveChangesButton"));
    QVERIFY(f.waitForMessage(message));
    QCOMPARE(int(f.kinds.last()), kind);
    if (closes) {
        QVERIFY(testing_support::waitUntil([&] { return f.result().has_value(); }));
        // The type is checked before the value, because toBool() on the text "deleted", the result
        // of a delete, would be true as well.
        QCOMPARE(f.result()->typeId(), QMetaType::Bool);
        QVERIFY(f.result()->toBool());
        QVERIFY(testing_support::waitUntil([&] { return f.navigator.currentPage() == f.home; }));
    } else {
        // Leaves time for a close that should not happen, so the checks below do not pass merely
        // by being early.
        QTest::qWait(50);
        QVERIFY(f.page);
        QCOMPARE(f.navigator.currentPage(), f.page.data());
        QCOMPARE(f.field("ward")->text(), QStringLiteral("Uyole"));
        QVERIFY(!f.result().has_value());
    }
}

// Goes through the question twice: the first time it is cancelled and nothing may be sent, the
// second time it is confirmed and the exact body is compared.
void EditMemberPageTest::deleteAsksAndSendsItsBody()
{
    EditFixture f;
    f.open(sampleMember(), 9);
    f.click(QStringLiteral("deleteMemberButton"));
    QVERIFY(f.waitForOverlay(QStringLiteral("confirmDialog")));
    QWidget* dialog = f.overlay(QStringLiteral("confirmDialog"));
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Futa Mwanajumuiya"));
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogText"))->text(),
             QStringLiteral("Una uhakika unataka kumfuta kabisa huyu mwanajumuiya? Hatua hii haiwezi kurudishwa nyuma."));
    QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("confirmCancel"))->text(), QStringLiteral("Ghairi"));
    QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("confirmYes"))->text(), QStringLiteral("Futa"));
    f.clickIn(QStringLiteral("confirmDialog"), QStringLiteral("confirmCancel"));
    QTest::qWait(50);
    // Checked after a short wait, as a request sent by mistake would take a moment to be recorded.
    QCOMPARE(f.servers.primary.countTo(QStringLiteral("delete_member.php")), 0);
    QVERIFY(f.messages.isEmpty());

    f.click(QStringLiteral("deleteMemberButton"));
    QVERIFY(f.waitForOverlay(QStringLiteral("confirmDialog")));
    f.clickIn(QStringLiteral("confirmDialog"), QStringLiteral("confirmYes"));
    QVERIFY(f.servers.primary.waitForRequestsTo(QStringLiteral("delete_member.php"), 1));
    const RecordedRequest r = f.servers.primary.requestsTo(QStringLiteral("delete_member.php")).first();
    // Raw bytes again: the id before the requester, both as numbers and with no spaces.
    QCOMPARE(r.body, QByteArray(R"({"id":42,"requester_user_id":9})"));
    QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
}

// Like the save's rows, but with the status as a column, because a delete reply is judged by its
// body under 403 just as under 200.
void EditMemberPageTest::deleteReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("success") << QByteArray(R"({"success":true})") << 200 << "Mwanajumuiya amefutwa kikamilifu!" << true;
    // Unlike in a save, "true" as text is a plain refusal here, and the reply's own message is
    // shown as an error.
    QTest::newRow("success as text") << QByteArray(R"({"success":"true","message":"Hairuhusiwi"})") << 200 << "Hairuhusiwi" << false;
    QTest::newRow("refused without a message") << QByteArray(R"({"success":false})") << 200 << "Kosa:" << false;
    // A refusal's text is read as every screen reads it: its `message`, else its `error`, trimmed;
    // the status is not examined.
    QTest::newRow("refused by its error") << QByteArray(R"({"success":false,"error":"Hairuhusiwi"})") << 200 << "Hairuhusiwi" << false;
    QTest::newRow("refused by its error, under status 403") << QByteArray(R"({"success":false,"error":"Hairuhusiwi"})") << 403 << "Hairuhusiwi" << false;
    // Inside the raw string, \t is JSON's escape for a tab, so the message is blank once trimmed
    // and the fixed word alone is shown.
    QTest::newRow("refused with a blank message") << QByteArray(R"({"success":false,"message":"\t"})") << 200 << "Kosa:" << false;
    // Under status 200 the script ran (see the single-address sends' tests).
    QTest::newRow("not JSON, under status 500") << QByteArray("Fatal error") << 500 << "Kosa:" << false;
}

// Confirms the question in every row, so what differs is only the reply and what the page makes of
// it.
void EditMemberPageTest::deleteReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(bool, deleted);
    EditFixture f;
    f.deleteReply = FakeReply::text(body, status, "application/json");
    f.open(sampleMember());
    f.click(QStringLiteral("deleteMemberButton"));
    QVERIFY(f.waitForOverlay(QStringLiteral("confirmDialog")));
    f.clickIn(QStringLiteral("confirmDialog"), QStringLiteral("confirmYes"));
    QVERIFY(f.waitForMessage(message));
    QCOMPARE(f.kinds.last(), deleted ? SnackBar::Kind::Success : SnackBar::Kind::Error);
    if (deleted) {
        QVERIFY(testing_support::waitUntil([&] { return f.result().has_value(); }));
        // A text and not a bool: this is how the caller tells a deleted member from a saved one.
        QCOMPARE(f.result()->typeId(), QMetaType::QString);
        QCOMPARE(f.result()->toString(), QStringLiteral("deleted"));
        QVERIFY(testing_support::waitUntil([&] { return f.navigator.currentPage() == f.home; }));
    } else {
        QTest::qWait(50);
        QCOMPARE(f.navigator.currentPage(), f.page.data());
    }
}

// The same scenario for both requests; the delete has its question to confirm before anything is
// sent.
void EditMemberPageTest::replyAfterClosingChangesNothing_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("save") << "save";
    QTest::newRow("delete") << "delete";
}

// Leaves the page by the back arrow after the request has reached the server but before its reply.
// The reply says success, which on an open page would show a message and close it; here it must do
// neither.
void EditMemberPageTest::replyAfterClosingChangesNothing()
{
    QFETCH(QString, action);
    EditFixture f;
    // The delay leaves time to go back before the reply is sent.
    f.saveReply = FakeReply::json(Json{{"success", true}}).after(300);
    f.deleteReply = FakeReply::json(Json{{"success", true}}).after(300);
    // A second page above the home page, so that a wrong pop would show.
    auto* middle = new QWidget();
    f.navigator.push(middle);
    f.open(sampleMember());
    if (action == QLatin1String("save")) {
        f.click(QStringLiteral("saveChangesButton"));
        QVERIFY(f.servers.primary.waitForRequestsTo(QStringLiteral("update_member.php"), 1));
    } else {
        f.click(QStringLiteral("deleteMemberButton"));
        QVERIFY(f.waitForOverlay(QStringLiteral("confirmDialog")));
        f.clickIn(QStringLiteral("confirmDialog"), QStringLiteral("confirmYes"));
        QVERIFY(f.servers.primary.waitForRequestsTo(QStringLiteral("delete_member.php"), 1));
    }
    QTest::mouseClick(f.page->findChild<QToolButton*>(QStringLiteral("backButton")), Qt::LeftButton);
    // Waits until the page object itself is destroyed, so the reply comes in when there is no page
    // left to receive it.
    QVERIFY(testing_support::waitUntil([&] { return f.page.isNull(); }));
    // Twice the delay of the reply, so it has certainly been sent by the time the checks run.
    QTest::qWait(600);
    QVERIFY(f.messages.isEmpty());
    QCOMPARE(f.navigator.currentPage(), middle);
    // Home and middle. One page fewer would mean that the late reply had closed the page below.
    QCOMPARE(f.navigator.pageCount(), 2);
    // Left by the back arrow: no result.
    QVERIFY(f.result().has_value());
    // The await did end, as the outer optional is filled, but with an invalid value: neither saved
    // nor deleted.
    QVERIFY(!f.result()->isValid());
}

void EditMemberPageTest::aSecondPressWhileTheRequestRunsIsIgnored_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("save") << "save";
    QTest::newRow("delete") << "delete";
}

// A save or a delete waiting for its slow reply: pressing the same button again sends nothing.
void EditMemberPageTest::aSecondPressWhileTheRequestRunsIsIgnored()
{
    QFETCH(QString, action);
    EditFixture f;
    // Slow enough for the second press to fall while the first request is still running.
    f.saveReply = FakeReply::json(Json{{"success", false}, {"message", "not saved"}}).after(500);
    f.deleteReply = FakeReply::json(Json{{"success", false}, {"message", "not deleted"}}).after(500);
    f.open(sampleMember());
    const bool save = action == QLatin1String("save");
    const QString script = save ? QStringLiteral("update_member.php") : QStringLiteral("delete_member.php");
    // A whole attempt as the user makes it; for a delete that includes confirming the question. If
    // the question does not come, nothing is sent and the wait for the request afterwards fails
    // the test.
    auto press = [&] {
        if (save) {
            f.click(QStringLiteral("saveChangesButton"));
            return;
        }
        f.click(QStringLiteral("deleteMemberButton"));
        if (f.waitForOverlay(QStringLiteral("confirmDialog")))
            f.clickIn(QStringLiteral("confirmDialog"), QStringLiteral("confirmYes"));
    };
    press();
    QVERIFY(f.servers.primary.waitForRequestsTo(script, 1));
    if (save) {
        f.click(QStringLiteral("saveChangesButton"));
    } else {
        // No second question either: the press is ignored.
        f.click(QStringLiteral("deleteMemberButton"));
        // Lets a dialog that was about to open do so; otherwise its absence would prove nothing.
        f.settle();
        QVERIFY(!f.overlay(QStringLiteral("confirmDialog")));
    }
    const QString refused = save ? QStringLiteral("not saved") : QStringLiteral("not deleted");
    QVERIFY(f.waitForMessage(refused));
    // Counted after the refusal has come in, so a request from the second press would have had the
    // length of the delay to be recorded.
    QCOMPARE(f.servers.primary.countTo(script), 1);
    QCOMPARE(f.messages.count(refused), 1);
    // After the reply the button sends again.
    press();
    // Two in all: the first attempt and this one, with none from the ignored press.
    QVERIFY(f.servers.primary.waitForRequestsTo(script, 2));
}

// One button that sends a form and one that only fetches names, each with the script whose
// requests are counted.
void EditMemberPageTest::busyButtonKeepsTheFocus_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("script");
    QTest::newRow("save") << "saveChangesButton" << "update_member.php";
    QTest::newRow("branch names") << "current_retreatRefresh" << "pata_taarifa_za_tawi.php";
}

// Pressed from the keyboard, a button whose request runs shows that it is busy, takes no
// second press and keeps the focus, so the next Space does not press the control after it;
// once the reply is in it takes presses again, the focus still on it.
void EditMemberPageTest::busyButtonKeepsTheFocus()
{
    QFETCH(QString, button);
    QFETCH(QString, script);
    EditFixture f;
    f.open(sampleMember());
    // Widgets report focus only in the active window, so hasFocus() below would be false without
    // this.
    QVERIFY(QTest::qWaitForWindowActive(&f.navigator));
    // Set after open(), so the opening fetch is not slowed down; the routes pick up the new
    // replies at the next request.
    f.saveReply = FakeReply::json(Json{{"success", false}, {"message", "not saved"}}).after(400);
    f.branchReply = FakeReply::json(Json::array()).after(400);
    auto* b = f.find<ui::BusyButton>(button);
    QVERIFY2(b, qPrintable(button));
    // For the branch names this is already 1, from opening the page, so the press has to bring it
    // to 2.
    const int before = f.servers.primary.countTo(script);
    b->setFocus(Qt::TabFocusReason);
    QTest::keyClick(b, Qt::Key_Space);
    QVERIFY(f.servers.primary.waitForRequestsTo(script, before + 1));
    QVERIFY(b->isBusy());
    QVERIFY(!b->isEnabled());
    // Qt normally moves the focus on when a focused widget is disabled, so disabled and focused
    // together is the very thing this test guards.
    QVERIFY(b->hasFocus());
    // Goes to whichever widget has the focus, not to the button by name: had the focus moved on,
    // this Space would press the next control.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(testing_support::waitUntil([&] { return b->isEnabled(); }, 5000));
    QVERIFY(!b->isBusy());
    QVERIFY(b->hasFocus());
    // Checked once the button is free again: the second Space was dropped, not kept for later.
    QCOMPARE(f.servers.primary.countTo(script), before + 1);
}

// The branch picker is used from the keyboard alone: typing filters, Down moves the
// highlighted row and Enter in the search field picks it.
void EditMemberPageTest::branchPickerByKeyboard()
{
    EditFixture f;
    // Sorted, the names stand as ISANGA, UYOLE, Kihesa, and typing "faragha" leaves the first two.
    // The highlight starts on the first, so one Down reaches UYOLE, the name expected at the end.
    f.branchReply = FakeReply::json(Json::array({Json{{"jina_tawi", "FARAGHA YA UYOLE"}}, Json{{"jina_tawi", "FARAGHA YA ISANGA"}},
                                                 Json{{"jina_tawi", "Kihesa"}}}));
    f.open(sampleMember());
    QVERIFY(QTest::qWaitForWindowActive(&f.navigator));
    auto* field = f.find<QPushButton>(QStringLiteral("current_retreatField"));
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClick(field, Qt::Key_Space);
    QVERIFY(f.waitForOverlay(QStringLiteral("faraghaPicker")));
    auto* search = f.overlay(QStringLiteral("faraghaPicker"))->findChild<QLineEdit*>(QStringLiteral("faraghaSearch"));
    // The picker has to put the focus in its search field by itself; without that a keyboard user
    // could not start typing.
    QVERIFY(testing_support::waitUntil([&] { return search->hasFocus(); }));
    QTest::keyClicks(search, QStringLiteral("faragha"));
    QTest::keyClick(search, Qt::Key_Down);
    QTest::keyClick(search, Qt::Key_Return);
    QVERIFY(testing_support::waitUntil([&] { return field->text() == QStringLiteral("FARAGHA YA UYOLE"); }));
    // Enter in the search field both picks the row and closes the picker.
    QVERIFY(f.overlay(QStringLiteral("faraghaPicker")) == nullptr);
}

KELMO_TEST(EditMemberPageTest)
#include "tst_edit_member_page.moc"
