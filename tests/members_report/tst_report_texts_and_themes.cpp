// What the members report shows of server text, and how it looks in each theme: names, roles
// and group samples as plain text, labels built from server text that holds "%1", and every
// card of the report legible in the light and the dark theme.
#include "report_fixture.h"
#include "support/colour_contrast.h"
#include "support/test_registry.h"

#include "core/app_theme.h"
#include "members/reports_widgets.h"
#include "ui/style.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QTextDocument>
#include <cmath>

using namespace report_testing;

namespace {

// Each test opens the report on a Fixture whose fake replies hold tags and percent marks, then
// reads the drawn widgets back. openWithMarkup leaves a member card and a duplicate tile on
// screen, and the tests build on that state. Replies that a test adds must be set before it,
// because opening the page sends the first requests. Colours are judged from grabbed pixels. The
// theme is shared by the whole application, so it is applied before the Fixture is built.
const Json kThemeEditor = Json{{"id", 7}, {"role", "user"}, {"permissions", "members_report, edit_members"}};

// The key type and the phone hold "%1" and "%2", which chained arg calls would replace, and three
// fields hold tags that a rich-text label would swallow.
Json markupGroup()
{
    return Json{{"duplicate_key", "k1"}, {"key_type", "X%1 <b>phone</b>"}, {"total", 2}, {"keep_id", 1},
                {"duplicate_ids", Json::array({2})}, {"sample_name", "JOHN <B>DOE</B>"}, {"sample_phone", "%2"},
                {"sample_nida", "<i>N</i>"}};
}

Json markupMember()
{
    // The tag sits in the surname, so the joined name must read with its tag intact after JOHN.
    Json m = member(12, QStringLiteral("JOHN"), QStringLiteral("<B>DOE</B>"));
    m["kelmo_role"] = "<i>Kuhani</i>";
    m["gender"] = "<u>Me</u>";
    return m;
}

void openWithMarkup(Fixture& f)
{
    f.statsReply = FakeReply::json(stats(5, 0, 0, 0, Json{{"X%1", 5}}));
    f.pageReply = [](const RecordedRequest&) { return FakeReply::json(Json{{"data", Json::array({markupMember()})}}); };
    f.duplicateReply = [](const RecordedRequest&) {
        return FakeReply::json(Json{{"data", Json::array({markupGroup()})}, {"count_total", 1}, {"has_more", false}});
    };
    f.open(kThemeEditor);
    f.click(QStringLiteral("duplicateToggle"));
    // The request reaching the server does not mean its reply is drawn, hence the second wait for
    // the tile itself.
    QVERIFY(f.waitFor(isDuplicates, 1));
    QVERIFY(testing_support::waitUntil([&] { return f.find<QWidget>(QStringLiteral("duplicateTile")) != nullptr; }));
}

// Relative luminance and contrast ratio as the usual accessibility rules define them.
// Each text of `widget` (its labels and buttons) against what is drawn behind it.
void checkLegible(QWidget* widget, const QString& what)
{
    const QImage image = widget->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    // Maps a child's logical rectangle to the device pixels of the grabbed image: at ratio 2, a
    // label at (10, 5) sized 100 x 20 becomes (20, 10) sized 200 x 40.
    auto regionOf = [&](QWidget* child) {
        const QRect r(child->mapTo(widget, QPoint(0, 0)), child->size());
        return QRect(r.topLeft() * ratio, r.size() * ratio);
    };
    for (QLabel* label : widget->findChildren<QLabel*>()) {
        // Hidden or empty labels have no ink to measure. isVisibleTo asks about visibility
        // relative to the card, not the screen.
        if (!label->isVisibleTo(widget) || label->text().isEmpty())
            continue;
        const testing_support::Ink ink = testing_support::inkIn(image, regionOf(label));
        // One arg call with several strings fills the places in a single pass, so a label text
        // such as "X%1" is printed unchanged. The first text below 3.0 ends the check of this
        // widget.
        QVERIFY2(ink.contrast >= 3.0, qPrintable(QStringLiteral("%1: label %2 \"%3\" has contrast %4 on %5")
                                                     .arg(what, label->objectName(), label->text(), QString::number(ink.contrast),
                                                          ink.background.name())));
    }
    for (QPushButton* button : widget->findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(widget) || button->text().isEmpty())
            continue;
        const testing_support::Ink ink = testing_support::inkIn(image, regionOf(button));
        QVERIFY2(ink.contrast >= 3.0, qPrintable(QStringLiteral("%1: button %2 \"%3\" has contrast %4 on %5")
                                                     .arg(what, button->objectName(), button->text(), QString::number(ink.contrast),
                                                          ink.background.name())));
    }
}

} // namespace

class ReportTextsAndThemesTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this after each test function and each data row, failed ones included, so a dark
    // row cannot colour the next test.
    void cleanup() { applyAppTheme(lightTheme()); }

    void serverTextIsPlain()
    {
        Fixture f;
        openWithMarkup(f);
        // A QLabel left on its default format guesses from the content and would render these
        // tags, so the format itself is checked too.
        for (const char* name : {"memberName", "memberRole", "memberAgeGender", "duplicateTileTitle", "duplicateTileSample"}) {
            auto* label = f.find<QLabel>(QString::fromLatin1(name));
            QVERIFY2(label, name);
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QCOMPARE(f.text(QStringLiteral("memberName")), QStringLiteral("JOHN <B>DOE</B>"));
        QCOMPARE(f.text(QStringLiteral("memberRole")), QStringLiteral("<i>Kuhani</i>"));
        // The role's tool tip shows the role as typed too.
        QTextDocument tip;
        // Reading the tip as HTML undoes its escaping. An unescaped tip would lose its tags here
        // and come back as "Kuhani".
        tip.setHtml(f.find<QLabel>(QStringLiteral("memberRole"))->toolTip());
        QCOMPARE(tip.toPlainText(), QStringLiteral("<i>Kuhani</i>"));

        // A server message shown in a transient message and a dialog text stay plain as well.
        f.servers.primary.route(QStringLiteral("merge_members.php"), FakeReply::json(Json{{"success", false}, {"message", "<b>hapana</b>"}}));
        // Merging asks for confirmation first, so the refusal routed above is met after the dialog
        // is answered.
        QTest::mouseClick(f.find<QPushButton>(QStringLiteral("mergeGroupButton")), Qt::LeftButton);
        QVERIFY(f.waitForDialog());
        QCOMPARE(f.dialog()->findChild<QLabel*>(QStringLiteral("dialogText"))->textFormat(), Qt::PlainText);
        QCOMPARE(f.dialog()->findChild<QLabel*>(QStringLiteral("dialogTitle"))->textFormat(), Qt::PlainText);
        f.answer(true);
        QVERIFY(f.waitForMessage(QStringLiteral("<b>hapana</b>")));
        QCOMPARE(f.navigator.findChild<QLabel*>(QStringLiteral("snackBarText"))->textFormat(), Qt::PlainText);
    }

    void labelsFromServerTextKeepPercentSigns()
    {
        Fixture f;
        f.retreatReply = [](const RecordedRequest&) { return FakeReply::json(Json{{"data", Json::array({"R%1 %2"})}}); };
        openWithMarkup(f);
        // Two chained arg calls on "Kanda: %1 (%2)" would put the count inside the name and give
        // "Kanda: X5 (%2)".
        QVERIFY(f.zoneItems().contains(QStringLiteral("Kanda: X%1 (5)")));
        QCOMPARE(f.text(QStringLiteral("duplicateTileTitle")), QStringLiteral("X%1 <b>phone</b> | total: 2 | keep_id: 1"));
        QCOMPARE(f.text(QStringLiteral("duplicateTileSample")), QStringLiteral("Mfano: JOHN <B>DOE</B> | Simu: %2 | NIDA: <i>N</i>"));

        f.click(QStringLiteral("retreatSelector"));
        auto* list = f.find<QListWidget>(QStringLiteral("retreatList"));
        // Two rows are "Faragha zote" and the one name sent, so row 1 is the server's text.
        QVERIFY(testing_support::waitUntil([&] { return list && list->count() == 2; }));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QVERIFY(f.waitFor(isPage, 2));
        f.waitIdle();
        QCOMPARE(f.text(QStringLiteral("retreatLine")), QStringLiteral("Faragha yako kwa sasa: R%1 %2 | Idadi: 5"));
    }

    void cardsAreLegibleInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void cardsAreLegibleInBothThemes()
    {
        QFETCH(bool, dark);
        // Applied before the Fixture so that its widgets are built under the theme being tested.
        applyAppTheme(dark ? darkTheme() : lightTheme());
        Fixture f;
        openWithMarkup(f);
        f.navigator.resize(1280, 1400);
        // Gives the event loop time to lay out and repaint the resized window before the grabs.
        QTest::qWait(50);
        checkLegible(f.find<QWidget>(QStringLiteral("duplicateCard")), QStringLiteral("duplicate card"));
        checkLegible(f.find<QWidget>(QStringLiteral("memberCard")), QStringLiteral("member card"));
    }

    // A member card reached with Tab shows that it has the focus: its border takes the
    // theme's primary colour (as it was, a focused card looked like every other card).
    void focusedCardIsMarkedInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void focusedCardIsMarkedInBothThemes()
    {
        QFETCH(bool, dark);
        const AppTheme& theme = dark ? darkTheme() : lightTheme();
        applyAppTheme(theme);
        Fixture f;
        openWithMarkup(f);
        auto* card = f.find<QWidget>(QStringLiteral("memberCard"));
        QVERIFY(card);
        // hasFocus is true only inside the active window, so the focus step below depends on this
        // wait.
        QVERIFY(QTest::qWaitForWindowActive(&f.navigator));
        auto topEdge = [card] {
            // The middle of the top pixel row lies on the border, away from the corners.
            const QImage image = card->grab().toImage();
            return QColor(image.pixel(image.width() / 2, 0));
        };
        const QColor before = topEdge();
        // If the edge already had the focus colour, the comparison after setFocus would prove
        // nothing.
        QVERIFY2(before != style::colours().focus, qPrintable(before.name()));
        card->setFocus(Qt::TabFocusReason);
        QVERIFY(testing_support::waitUntil([&] { return card->hasFocus(); }));
        QCOMPARE(topEdge().name(), style::colours().focus.name());
        card->clearFocus();
        QCOMPARE(topEdge().name(), before.name());
    }
};

KELMO_TEST(ReportTextsAndThemesTest)
#include "tst_report_texts_and_themes.moc"
