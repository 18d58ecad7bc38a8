// The member sheet opened from a report card, as a user uses it: its rows, the edit right,
// the spiritual-status dialog (preselection, form body, reply table), member editing and face
// verification opened from it.
#include "members_report/report_fixture.h"
#include "support/fake_vision.h"
#include "support/test_registry.h"

#include "members/edit_member_page.h"
#include "members/verification_page.h"

#include <QComboBox>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QLineEdit>
#include <QToolButton>

using namespace report_testing;

namespace {

// The record mixes types on purpose: id, phone, age and spiritual_since are numbers, nida and
// repentance_year are strings, sub_zone is null, and othername, spiritual_reason and
// disability_type are empty. sheetShowsEveryRow expects null and empty alike to show as "-". The
// street holds markup so that plain-text display can be checked. Tests that need another case copy
// the record and change single keys.
Json fullMember()
{
    return Json{{"id", 42},
                {"firstname", "NEEMA"},
                {"middlename", "JOYCE"},
                {"othername", ""},
                {"lastname", "MREMA"},
                {"phone", 712345678},
                {"nida", "19900101"},
                {"gender", "Ke"},
                {"age", 34},
                {"region", "MBEYA"},
                {"district", "MBEYA JIJI"},
                {"ward", "UYOLE"},
                {"street", "<b>Mtaa</b>"},
                {"citizenship", "Mtanzania"},
                {"zone", "MBEYA"},
                {"sub_zone", nullptr},
                {"kelmo_role", "Mchungaji, Katibu"},
                {"denomination", "KELMO"},
                {"occupation", "Mwalimu"},
                {"skills", "Uimbaji"},
                {"marital_status", "Nimeolewa"},
                {"education", "Chuo"},
                {"spiritual_status", "Yupo Hai"},
                {"spiritual_out", "hapana"},
                {"spiritual_fallen", "hapana"},
                {"spiritual_reason", ""},
                {"spiritual_since", 2010},
                {"repentance_year", "2001"},
                {"repentance_place", "FARAGHA YA UYOLE"},
                {"current_retreat", "FARAGHA YA ISANGA"},
                {"disability_type", ""},
                {"has_disability", "Hapana"}};
}

// A report with one card for `row`, opened by `currentUser`.
struct SheetFixture : Fixture {
    // Read again for each page request, and sent to the client as JSON. A save in the sheet does
    // not reach this copy, so a new value seen in a row after a save comes from the client's own
    // data.
    Json row;
    // Looked up when a save request arrives, not when the route is set, so a test can replace it
    // after building the fixture and before pressing save.
    FakeReply spiritualReply = FakeReply::json(Json{{"success", true}});
    FakeVision vision;

    // The handlers below capture this, so the fixture has to stay at the address where it was
    // built. The base part is complete before the body runs, which is why its statsReply,
    // pageReply and servers can be set here, ahead of open().
    explicit SheetFixture(Json memberRow = fullMember()) : row(std::move(memberRow))
    {
        statsReply = FakeReply::json(stats(1));
        // The row is wrapped in a one-element list, to agree with the count of 1 in the
        // statistics: the report then has a single memberCard to find.
        pageReply = [this](const RecordedRequest&) { return FakeReply::json(Json{{"data", Json::array({row})}}); };
        servers.primary.route(QStringLiteral("update_spiritual.php"), [this](const RecordedRequest&) { return spiritualReply; });
        servers.primary.route(QStringLiteral("pata_taarifa_za_tawi.php"), FakeReply::json(Json::array()));
        // The override is set through the class, not on a page object, so it outlives any one
        // page; the destructor has to take it back.
        VerificationPage::setModelPathForTesting(QString());
    }
    // nullopt removes the override, which differs from setting an empty path, so later tests in
    // the same process do not inherit it.
    ~SheetFixture() { VerificationPage::setModelPathForTesting(std::nullopt); }

    // Looks through all overlays and not just the top one, so the sheet is still found while the
    // spiritual dialog lies over it. Null means that the sheet is closed; rowValue and the dialog
    // helpers use the result without a check and need an open sheet.
    QWidget* sheet() const
    {
        for (QWidget* w : navigator.overlays())
            if (w->objectName() == QLatin1String("memberSheet"))
                return w;
        return nullptr;
    }
    // Needs open() to have run, so that a card exists. It returns once the sheet is among the
    // overlays, and from then on sheet() can be used.
    void openSheet()
    {
        QWidget* card = find<QWidget>(QStringLiteral("memberCard"));
        QVERIFY(card);
        QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
        QVERIFY(testing_support::waitUntil([&] { return sheet() != nullptr; }));
    }
    // The key is the end of the row's object name: "age" looks up detailRow_age. A missing row
    // gives "<no row>", so a comparison fails with a readable text instead of going through a null
    // pointer.
    QString rowValue(const char* key) const
    {
        QWidget* line = sheet()->findChild<QWidget*>(QStringLiteral("detailRow_") + QString::fromLatin1(key));
        return line ? line->findChild<QLabel*>(QStringLiteral("detailValue"))->text() : QStringLiteral("<no row>");
    }
    // Looks at the top overlay only, unlike sheet(). Null therefore means that the dialog is
    // closed or that something else lies above it.
    QWidget* spiritualDialog() const
    {
        QWidget* top = navigator.topOverlay();
        return top && top->objectName() == QLatin1String("spiritualDialog") ? top : nullptr;
    }
    // Goes through the sheet's own button, so the sheet must be open and the user must hold the
    // edit right; otherwise no dialog comes and the wait fails.
    void openSpiritualDialog()
    {
        auto* edit = sheet()->findChild<QToolButton*>(QStringLiteral("editSpiritualButton"));
        QVERIFY(edit);
        QTest::mouseClick(edit, Qt::LeftButton);
        QVERIFY(testing_support::waitUntil([&] { return spiritualDialog() != nullptr; }));
    }
    // Needs the dialog on top. Save and cancel both lead to its closing, so pointers to its
    // widgets should not be used after this call; tests look them up again in a new dialog.
    void pressInDialog(const QString& name)
    {
        auto* button = spiritualDialog()->findChild<QPushButton*>(name);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

} // namespace

// Each test builds its own SheetFixture, so no server reply, message or request count passes from
// one to the next. Qt Test runs a slot once for each row that its _data partner adds.
class MemberSheetTest : public QObject {
    Q_OBJECT

private slots:
    void sheetShowsEveryRow();
    void enterOnACardOpensTheSheet();
    void theSheetOpensAtItsTop();
    void withoutTheRightEditIsLocked();
    void spiritualPreselection_data();
    void spiritualPreselection();
    void spiritualSaveSendsTheFormAndUpdatesTheRow();
    void spiritualSaveWithoutChoiceKeepsTheStoredStatus();
    void spiritualReplies_data();
    void spiritualReplies();
    void spiritualCancelSendsNothing();
    void spiritualSaveWhileOneRunsIsIgnored();
    void editFromTheSheet_data();
    void editFromTheSheet();
    void verifyClosesTheSheetAndOpensVerification();
};

// The record has 32 keys and the sheet 27 rows. The other five are id, firstname and lastname, of
// which the last two form the title, and spiritual_out and spiritual_fallen, which are edited in
// the dialog.
void MemberSheetTest::sheetShowsEveryRow()
{
    SheetFixture f;
    f.open(user(1, QStringLiteral("admin")));
    f.openSheet();
    QWidget* sheet = f.sheet();
    QCOMPARE(sheet->findChild<QLabel*>(QStringLiteral("sheetTitle"))->text(), QStringLiteral("NEEMA MREMA"));
    const QList<QPair<const char*, QString>> expected{
        {"middlename", "JOYCE"}, {"othername", "-"}, {"phone", "712345678"}, {"nida", "19900101"}, {"gender", "Ke"},
        {"age", "34"}, {"region", "MBEYA"}, {"district", "MBEYA JIJI"}, {"ward", "UYOLE"}, {"street", "<b>Mtaa</b>"},
        {"citizenship", "Mtanzania"}, {"zone", "MBEYA"}, {"sub_zone", "-"}, {"kelmo_role", "Mchungaji, Katibu"},
        {"denomination", "KELMO"}, {"occupation", "Mwalimu"}, {"skills", "Uimbaji"}, {"marital_status", "Nimeolewa"},
        {"education", "Chuo"}, {"spiritual_status", "Yupo Hai"}, {"spiritual_reason", "-"}, {"spiritual_since", "2010"},
        {"repentance_year", "2001"}, {"repentance_place", "FARAGHA YA UYOLE"}, {"current_retreat", "FARAGHA YA ISANGA"},
        {"disability_type", "-"}, {"has_disability", "Hapana"}};
    // The loop below would not notice a surplus row, so the total is checked too. A new row in the
    // sheet needs both this number and the table above changed.
    QCOMPARE(sheet->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^detailRow_"))).size(), 27);
    for (const auto& [key, value] : expected)
        QCOMPARE(f.rowValue(key), value);
    // Markup in a value is shown as typed.
    QCOMPARE(sheet->findChild<QWidget*>(QStringLiteral("detailRow_street"))->findChild<QLabel*>(QStringLiteral("detailValue"))->textFormat(),
             Qt::PlainText);
    // Labels: the table's text when it holds the key, the built-in text otherwise.
    QCOMPARE(sheet->findChild<QWidget*>(QStringLiteral("detailRow_middlename"))->findChild<QLabel*>(QStringLiteral("detailLabel"))->text(),
             QStringLiteral("Jina la Kati"));
    QCOMPARE(f.text(QStringLiteral("sheetEditButton")), QStringLiteral("Hariri Taarifa Zote"));
    QCOMPARE(f.text(QStringLiteral("viewBiometricsButton")), QStringLiteral("Angalia Biometria"));
    // No fingerprint address: the "not registered" text.
    QCOMPARE(f.text(QStringLiteral("fingerprintPicture")), QStringLiteral("Haikusajiliwa"));
    // The sheet must take at least 80 percent of the navigator's height. The cast drops the
    // fraction: a height of 768 gives 614.4 and so a limit of 614.
    QVERIFY(sheet->height() >= int(f.navigator.height() * 0.8));
}

// Does not use openSheet(), because that helper clicks with the mouse and the keyboard path is
// what is tested here.
void MemberSheetTest::enterOnACardOpensTheSheet()
{
    SheetFixture f;
    f.open(user(1, QStringLiteral("admin")));
    QWidget* card = f.find<QWidget>(QStringLiteral("memberCard"));
    card->setFocus();
    QTest::keyClick(card, Qt::Key_Return);
    QVERIFY(testing_support::waitUntil([&] { return f.sheet() != nullptr; }));
}

// Opened by keys in a window of 1366 x 768: the photo and the name are in sight, so is the
// focus, and the record scrolls by keys; Tab then reaches the buttons, each in sight.
void MemberSheetTest::theSheetOpensAtItsTop()
{
    SheetFixture f;
    // Set before open() so that the report and the sheet are laid out for this size from the
    // start.
    f.navigator.resize(1366, 768);
    f.open(user(1, QStringLiteral("admin")));
    QWidget* card = f.find<QWidget>(QStringLiteral("memberCard"));
    card->setFocus(Qt::TabFocusReason);
    QTest::keyClick(card, Qt::Key_Return);
    QVERIFY(testing_support::waitUntil([&] { return f.sheet() != nullptr; }));
    QWidget* sheet = f.sheet();
    auto* scroll = sheet->findChild<QScrollArea*>(QStringLiteral("memberSheetScroll"));
    QVERIFY(scroll);
    // Both rectangles are brought into the sheet's coordinates, and the widget must lie wholly
    // inside the viewport; one cut off at an edge fails. isVisible() alone is not enough, since Qt
    // also calls a widget visible when it is scrolled out of view.
    const auto inSight = [&](const QWidget* w) {
        const QRect seen(scroll->viewport()->mapTo(sheet, QPoint(0, 0)), scroll->viewport()->size());
        return w && w->isVisible() && seen.contains(QRect(w->mapTo(sheet, QPoint(0, 0)), w->size()));
    };
    // Lets pending layout and focus events run, so that the focus and the scroll position read
    // below are the settled ones.
    QCoreApplication::processEvents();
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus && sheet->isAncestorOf(focus) && focus->isVisible());
    // The scroll area may hold the focus itself. It is accepted by name because inSight measures
    // against its viewport, which can be smaller than the whole area.
    QVERIFY2(focus == scroll || inSight(focus), qPrintable(focus->objectName()));
    QCOMPARE(scroll->verticalScrollBar()->value(), 0);
    QVERIFY(inSight(sheet->findChild<QWidget*>(QStringLiteral("sheetAvatar"))));
    QVERIFY(inSight(sheet->findChild<QWidget*>(QStringLiteral("sheetTitle"))));
    // The record scrolls by keys.
    QTest::keyClick(focus, Qt::Key_PageDown);
    QVERIFY(scroll->verticalScrollBar()->value() > 0);
    // Tab reaches the buttons in order, each in sight.
    for (const char* name : {"editSpiritualButton", "sheetEditButton", "viewBiometricsButton"}) {
        // Tab goes to whichever widget has the focus now, so each round starts from the button
        // reached in the round before, and the order of the names is part of the check.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(name));
        // Scrolling to the focused button may need the event loop, so events are handled before
        // its position is measured.
        QCoreApplication::processEvents();
        QVERIFY2(inSight(QApplication::focusWidget()), name);
    }
}

// The user may see the report but lacks edit_members, the entry that editFromTheSheet adds. The
// locked button still takes clicks: it answers with a warning and opens no page.
void MemberSheetTest::withoutTheRightEditIsLocked()
{
    SheetFixture f;
    f.open(user(7, QStringLiteral("user"), QStringLiteral("reports_members")));
    f.openSheet();
    QCOMPARE(f.text(QStringLiteral("sheetEditButton")), QStringLiteral("Hariri imefungwa (Admin atoe access)"));
    const int pages = f.navigator.pageCount();
    f.click(QStringLiteral("sheetEditButton"));
    QCOMPARE(f.lastMessage(), QStringLiteral("Huna access ya kuhariri. Wasiliana na admin."));
    QCOMPARE(f.kinds.last(), SnackBar::Kind::Warning);
    QCOMPARE(f.navigator.pageCount(), pages);

    // Both buttons give the same text, so without clearing, the next check could pass on the
    // message left by the first click.
    f.messages.clear();
    QTest::mouseClick(f.sheet()->findChild<QToolButton*>(QStringLiteral("editSpiritualButton")), Qt::LeftButton);
    QCOMPARE(f.lastMessage(), QStringLiteral("Huna access ya kuhariri. Wasiliana na admin."));
    // With the sheet still on top, no dialog has opened over it.
    QCOMPARE(f.navigator.topOverlay(), f.sheet());
    QCOMPARE(f.servers.primary.countTo(QStringLiteral("update_spiritual.php")), 0);
}

// The full texts match only in their exact case, while the short forms match in any case: "HAI"
// selects "Yupo Hai", but "yupo hai" selects nothing. An empty second column means that no entry
// is selected.
void MemberSheetTest::spiritualPreselection_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("exact inside") << "Yupo Hai" << "Yupo Hai";
    QTest::newRow("exact outside") << "Yupo Nje" << "Yupo Nje";
    QTest::newRow("hai in capitals") << "HAI" << "Yupo Hai";
    QTest::newRow("nje mixed case") << "nJe" << "Yupo Nje";
    QTest::newRow("fallen chooses nothing") << "Ameanguka" << "";
    QTest::newRow("other case of the full text chooses nothing") << "yupo hai" << "";
    QTest::newRow("missing") << "<missing>" << "";
}

void MemberSheetTest::spiritualPreselection()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    Json row = fullMember();
    // "<missing>" is a marker of this table and not a stored value: it removes the key, which
    // tests an absent status and not an odd text.
    if (stored == QLatin1String("<missing>"))
        row.erase("spiritual_status");
    else
        row["spiritual_status"] = stored.toStdString();
    // One field gets a value and the other loses its key, so the same run shows that text is taken
    // over as stored and that an absent key gives an empty field.
    row["spiritual_out"] = "ndiyo";
    row.erase("spiritual_fallen");
    SheetFixture f(row);
    f.open(user(1, QStringLiteral("admin")));
    f.openSheet();
    f.openSpiritualDialog();
    auto* choice = f.spiritualDialog()->findChild<QComboBox*>(QStringLiteral("spiritualStatusChoice"));
    // An index below 0 means no selection. It is turned into a null QString, which compares equal
    // to the empty text in the table.
    QCOMPARE(choice->currentIndex() >= 0 ? choice->currentText() : QString(), shown);
    QCOMPARE(f.spiritualDialog()->findChild<QLineEdit*>(QStringLiteral("spiritualOutField"))->text(), QStringLiteral("ndiyo"));
    QCOMPARE(f.spiritualDialog()->findChild<QLineEdit*>(QStringLiteral("spiritualFallenField"))->text(), QString());
    QCOMPARE(f.spiritualDialog()->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Badili Hali ya Kiroho"));
}

void MemberSheetTest::spiritualSaveSendsTheFormAndUpdatesTheRow()
{
    SheetFixture f;
    // The delay leaves time to see the changed row while the server has not yet answered; with an
    // immediate reply the check for no messages below could fail.
    f.spiritualReply = FakeReply::json(Json{{"success", true}}).after(200);
    f.open(user(1, QStringLiteral("admin")));
    const int statsBefore = f.count(isStats);
    f.openSheet();
    f.openSpiritualDialog();
    auto* choice = f.spiritualDialog()->findChild<QComboBox*>(QStringLiteral("spiritualStatusChoice"));
    choice->setCurrentIndex(choice->findText(QStringLiteral("Yupo Nje")));
    // Typed after the text already in the field, "hapana", which gives "hapana & ndiyo". The other
    // field is cleared first, so it holds the typed text alone.
    QTest::keyClicks(f.spiritualDialog()->findChild<QLineEdit*>(QStringLiteral("spiritualOutField")), QStringLiteral(" & ndiyo"));
    auto* fallen = f.spiritualDialog()->findChild<QLineEdit*>(QStringLiteral("spiritualFallenField"));
    fallen->clear();
    QTest::keyClicks(fallen, QStringLiteral("a=b+c"));
    f.pressInDialog(QStringLiteral("spiritualSave"));
    // The row holds the new values as soon as the dialog closes, before the server answers.
    QVERIFY(testing_support::waitUntil([&] { return f.rowValue("spiritual_status") == QStringLiteral("Yupo Nje"); }));
    QVERIFY(f.messages.isEmpty());
    QVERIFY(f.servers.primary.waitForRequestsTo(QStringLiteral("update_spiritual.php"), 1));
    const RecordedRequest r = f.servers.primary.requestsTo(QStringLiteral("update_spiritual.php")).first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // The typed characters are ones that have a meaning in a form body. A bare & would start a new
    // field and a bare + would be read as a space, so they go out as %26 and %2B, = as %3D and a
    // space as %20.
    QCOMPARE(r.body, QByteArray("member_id=42&spiritual_status=Yupo%20Nje&spiritual_out=hapana%20%26%20ndiyo&spiritual_fallen=a%3Db%2Bc"));
    QVERIFY(f.waitForMessage(QStringLiteral("Imehifadhiwa!")));
    QCOMPARE(f.kinds.last(), SnackBar::Kind::Success);
    // The sheet stays open and the statistics are not reloaded.
    QVERIFY(f.sheet());
    QCOMPARE(f.count(isStats), statsBefore);
    // A second opening of the dialog starts from the values written into the row.
    f.openSpiritualDialog();
    QCOMPARE(f.spiritualDialog()->findChild<QComboBox*>(QStringLiteral("spiritualStatusChoice"))->currentText(), QStringLiteral("Yupo Nje"));
    QCOMPARE(f.spiritualDialog()->findChild<QLineEdit*>(QStringLiteral("spiritualFallenField"))->text(), QStringLiteral("a=b+c"));
}

// "Ameanguka" is not preselected in the dialog, as spiritualPreselection shows. Saving without a
// choice must then send the stored text and not an empty status, which would wipe the member's
// value.
void MemberSheetTest::spiritualSaveWithoutChoiceKeepsTheStoredStatus()
{
    Json row = fullMember();
    row["spiritual_status"] = "Ameanguka";
    // The id is a string here and a number in fullMember; both must give member_id=42.
    row["id"] = "42";
    SheetFixture f(row);
    f.open(user(1, QStringLiteral("admin")));
    f.openSheet();
    f.openSpiritualDialog();
    f.pressInDialog(QStringLiteral("spiritualSave"));
    QVERIFY(f.servers.primary.waitForRequestsTo(QStringLiteral("update_spiritual.php"), 1));
    const QUrlQuery form = f.servers.primary.requestsTo(QStringLiteral("update_spiritual.php")).first().form();
    QCOMPARE(form.queryItemValue(QStringLiteral("member_id")), QStringLiteral("42"));
    QCOMPARE(form.queryItemValue(QStringLiteral("spiritual_status")), QStringLiteral("Ameanguka"));
    QCOMPARE(f.rowValue("spiritual_status"), QStringLiteral("Ameanguka"));
}

// The HTTP status comes first: 500 fails even though its body says success is true. Within a 200
// answer, of the bodies listed, only a success that is the boolean false counts as a refusal; a
// body that is not JSON, or the string "false", counts as saved.
void MemberSheetTest::spiritualReplies_data()
{
    QTest::addColumn<int>("mode"); // 0 answer, 1 drop
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("kind");
    const int ok = int(SnackBar::Kind::Success);
    const int error = int(SnackBar::Kind::Error);
    QTest::newRow("200 success") << 0 << 200 << QByteArray(R"({"success":true})") << "Imehifadhiwa!" << ok;
    QTest::newRow("200 without a JSON body") << 0 << 200 << QByteArray("OK") << "Imehifadhiwa!" << ok;
    // The server's own text is told.
    QTest::newRow("200 refused") << 0 << 200 << QByteArray(R"({"success":false,"message":"no"})") << "Imeshindwa kuhifadhi! no" << error;
    QTest::newRow("200 success as text") << 0 << 200 << QByteArray(R"({"success":"false"})") << "Imehifadhiwa!" << ok;
    QTest::newRow("500") << 0 << 500 << QByteArray(R"({"success":true})") << "Imeshindwa kuhifadhi!" << error;
    QTest::newRow("404") << 0 << 404 << QByteArray() << "Imeshindwa kuhifadhi!" << error;
}

void MemberSheetTest::spiritualReplies()
{
    QFETCH(int, mode);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(int, kind);
    SheetFixture f;
    // The content type says JSON for each answered body, even for the plain "OK", so that row
    // tests a body that cannot be parsed and not a different header.
    f.spiritualReply = mode == 1 ? FakeReply::drop() : FakeReply::text(body, status, "application/json");
    f.open(user(1, QStringLiteral("admin")));
    f.openSheet();
    f.openSpiritualDialog();
    f.pressInDialog(QStringLiteral("spiritualSave"));
    QVERIFY(f.waitForMessage(message));
    // The kind travels through the data table as an int, so the enum needs no registration with
    // Qt's meta-type system.
    QCOMPARE(int(f.kinds.last()), kind);
    // Whatever the outcome, the row keeps the values of the dialog.
    QCOMPARE(f.rowValue("spiritual_status"), QStringLiteral("Yupo Hai"));
}

void MemberSheetTest::spiritualCancelSendsNothing()
{
    SheetFixture f;
    f.open(user(1, QStringLiteral("admin")));
    f.openSheet();
    f.openSpiritualDialog();
    auto* choice = f.spiritualDialog()->findChild<QComboBox*>(QStringLiteral("spiritualStatusChoice"));
    // The choice is changed before cancelling, so a value leaking into the row would show up as
    // "Yupo Nje" in the last check.
    choice->setCurrentIndex(choice->findText(QStringLiteral("Yupo Nje")));
    f.pressInDialog(QStringLiteral("spiritualCancel"));
    QVERIFY(testing_support::waitUntil([&] { return f.spiritualDialog() == nullptr; }));
    // The absence of a request cannot be waited for, so a short pause gives a late one time to
    // arrive before the count is read.
    QTest::qWait(50);
    QCOMPARE(f.servers.primary.countTo(QStringLiteral("update_spiritual.php")), 0);
    QCOMPARE(f.rowValue("spiritual_status"), QStringLiteral("Yupo Hai"));
}

// While a change waits for its slow reply, the edit button opens no second dialog and
// nothing more is sent; after the reply it works again.
void MemberSheetTest::spiritualSaveWhileOneRunsIsIgnored()
{
    SheetFixture f;
    // The reply has to be slow enough for the second click to fall while the first save is still
    // waiting.
    f.spiritualReply = FakeReply::json(Json{{"success", true}}).after(500);
    f.open(user(1, QStringLiteral("admin")));
    f.openSheet();
    f.openSpiritualDialog();
    f.pressInDialog(QStringLiteral("spiritualSave"));
    QVERIFY(f.servers.primary.waitForRequestsTo(QStringLiteral("update_spiritual.php"), 1));
    // The first dialog must be gone before the click below; otherwise finding no dialog afterwards
    // would not tell a blocked click from one that opened another.
    QVERIFY(testing_support::waitUntil([&] { return f.spiritualDialog() == nullptr; }));
    auto* edit = f.sheet()->findChild<QToolButton*>(QStringLiteral("editSpiritualButton"));
    // Clicks directly instead of calling openSpiritualDialog(), which would wait for a dialog that
    // must not appear.
    QTest::mouseClick(edit, Qt::LeftButton);
    QCoreApplication::processEvents();
    QVERIFY(!f.spiritualDialog());
    QVERIFY(f.waitForMessage(QStringLiteral("Imehifadhiwa!")));
    // Read after the success message, so the count covers the whole time in which the first save
    // was running.
    QCOMPARE(f.servers.primary.countTo(QStringLiteral("update_spiritual.php")), 1);
    f.openSpiritualDialog();
    f.pressInDialog(QStringLiteral("spiritualSave"));
    QVERIFY(f.servers.primary.waitForRequestsTo(QStringLiteral("update_spiritual.php"), 2));
}

// Saving and deleting change the member, so the sheet closes and the statistics load again.
// Leaving by the back arrow changes nothing and must return to the same open sheet.
void MemberSheetTest::editFromTheSheet_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("closesAndReloads");
    QTest::newRow("saved") << "save" << true;
    QTest::newRow("deleted") << "delete" << true;
    QTest::newRow("left by the back arrow") << "back" << false;
}

void MemberSheetTest::editFromTheSheet()
{
    QFETCH(QString, how);
    QFETCH(bool, closesAndReloads);
    SheetFixture f;
    f.servers.primary.route(QStringLiteral("update_member.php"), FakeReply::json(Json{{"success", true}}));
    f.servers.primary.route(QStringLiteral("delete_member.php"), FakeReply::json(Json{{"success", true}}));
    // The role is a plain user and the edit right comes from edit_members in the access list, so
    // this also shows that editing is not kept to admins.
    f.open(user(5, QStringLiteral("user"), QStringLiteral("reports_members, edit_members")));
    f.openSheet();
    // Taken after opening, so that the report's first load is not counted as a reload.
    const int statsBefore = f.count(isStats);
    f.click(QStringLiteral("sheetEditButton"));
    QVERIFY(testing_support::waitUntil([&] { return qobject_cast<EditMemberPage*>(f.navigator.currentPage()) != nullptr; }));
    auto* edit = qobject_cast<EditMemberPage*>(f.navigator.currentPage());
    QCOMPARE(edit->requesterUserId, 5);
    QVERIFY(edit->canEdit);
    QCOMPARE(json::text(json::field(edit->member, "firstname")), QStringLiteral("NEEMA"));
    // The sheet is covered by the page.
    QVERIFY(!f.sheet()->isVisible());

    if (how == QLatin1String("save")) {
        f.click(QStringLiteral("saveChangesButton"));
    } else if (how == QLatin1String("delete")) {
        f.click(QStringLiteral("deleteMemberButton"));
        // Deleting asks for confirmation first; nothing goes on until the question is answered
        // with yes.
        QVERIFY(f.waitForDialog());
        f.answer(true);
    } else {
        QTest::mouseClick(edit->findChild<QToolButton*>(QStringLiteral("backButton")), Qt::LeftButton);
    }
    // All three ways end on the report page that was open before. Saving and deleting get there
    // only after a server reply, hence the longer limit.
    QVERIFY(testing_support::waitUntil([&] { return f.navigator.currentPage() == f.page.data(); }, 5000));
    if (closesAndReloads) {
        QVERIFY(testing_support::waitUntil([&] { return f.sheet() == nullptr; }));
        QVERIFY(f.waitFor(isStats, statsBefore + 1));
    } else {
        // Gives a wrong closing or reload time to happen; checked at once, the lines below could
        // pass too early.
        QTest::qWait(100);
        QVERIFY(f.sheet());
        QVERIFY(f.sheet()->isVisible());
        QCOMPARE(f.count(isStats), statsBefore);
    }
}

// The user is given no access list, so opening verification does not depend on the edit right.
// Unlike editing, which leaves the sheet covered, this closes it.
void MemberSheetTest::verifyClosesTheSheetAndOpensVerification()
{
    SheetFixture f;
    f.open(user(7, QStringLiteral("user")));
    f.openSheet();
    f.click(QStringLiteral("viewBiometricsButton"));
    QVERIFY(testing_support::waitUntil([&] { return f.sheet() == nullptr; }));
    auto* verification = qobject_cast<VerificationPage*>(f.navigator.currentPage());
    QVERIFY(verification);
    // The id is the number 42 in the record and is compared as text. Together with the name it
    // shows that the page got the member of this sheet.
    QCOMPARE(json::text(json::field(verification->member, "id")), QStringLiteral("42"));
    QCOMPARE(verification->findChild<QLabel*>(QStringLiteral("verificationName"))->text(), QStringLiteral("NEEMA MREMA"));
}

// The moc include that follows is needed because a class with Q_OBJECT is defined in a .cpp file,
// and it has to come after the class, whose definition the generated code uses.
KELMO_TEST(MemberSheetTest)
#include "tst_member_sheet.moc"
