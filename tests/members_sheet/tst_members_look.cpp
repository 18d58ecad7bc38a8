// The look of the members screens in the light and the dark theme at 1366 x 768: no widget
// carries a style sheet with a colour of its own (the theme draws them all), every enabled
// text stands out 4.5:1 from what is drawn behind it, every field's border 3:1 from what
// surrounds the field, and the deleting buttons are the theme's red filled ones.
// With KELMO_MEMBER_SCREENSHOTS set to a folder, each screen is saved there as a picture.
#include "members_report/report_fixture.h"
#include "support/colour_contrast.h"
#include "support/fake_vision.h"
#include "support/test_registry.h"

#include "core/app_theme.h"
#include "members/edit_member_page.h"
#include "members/registration_page.h"
#include "members/searchable_picker.h"
#include "members/verification_page.h"
#include "ui/navigator.h"
#include "ui/style.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using namespace report_testing;

namespace {

// An ordinary user whose rights come from the comma-separated permission list and not from an
// admin role. The tests using it need both the edit button on the sheet and the deleting buttons
// on the duplicate card.
const Json kLookEditor = Json{{"id", 7}, {"role", "user"}, {"permissions", "members_report, edit_members"}};

// Serves both as a row in the server's page reply and as the member handed straight to the page
// constructors.
Json lookRow()
{
    return Json{{"id", 42}, {"firstname", "NEEMA"}, {"lastname", "MREMA"}, {"phone", "0712345678"}, {"age", 34},
                {"gender", "Ke"}, {"kelmo_role", "Mchungaji, Katibu wa Tawi"}, {"spiritual_out", "hapana"},
                {"spiritual_fallen", "hapana"}, {"repentance_place", "FARAGHA YA UYOLE"}};
}

// The numbers agree with each other: a total of 2 is the kept member 1 plus the single duplicate
// 2.
Json lookGroup()
{
    return Json{{"duplicate_key", "k1"}, {"key_type", "phone"}, {"total", 2}, {"keep_id", 1}, {"duplicate_ids", Json::array({2})},
                {"sample_name", "ASHA"}, {"sample_phone", "0712"}, {"sample_nida", "1990"}};
}

void lookShot(QWidget* window, const QString& name)
{
    const QString dir = qEnvironmentVariable("KELMO_MEMBER_SCREENSHOTS");
    if (!dir.isEmpty())
        window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A colour in a style sheet: a hex value, a colour function, a palette role or a colour name.
bool namesAColour(const QString& sheet)
{
    // Built once and reused for each widget. "color: #fff" matches, and so does "background:
    // transparent", because setting a background at all counts. "padding: 4px" does not match, nor
    // does a selector such as "#backButton", whose run of hex digits ends in the middle of a word.
    static const QRegularExpression colour(QStringLiteral(
        "#[0-9a-f]{3,8}\\b|\\brgba?\\s*\\(|\\bhsla?\\s*\\(|palette\\s*\\(|\\b(white|black|gr[ae]y|red|green|blue|orange|yellow)\\b|"
        "\\bcolor\\s*:|background(-color)?\\s*:"),
        QRegularExpression::CaseInsensitiveOption);
    return colour.match(sheet).hasMatch();
}

// Gives the visible part of `w` in image pixels, not widget units. At a ratio of 1.5 the point
// (10, 20) becomes (15, 30). The picture must be a grab of the same `window`, or the rectangle
// points at the wrong place.
QRect lookRegion(QWidget* window, QWidget* w, qreal ratio)
{
    const QRect visible = w->visibleRegion().boundingRect();
    const QRect r(w->mapTo(window, visible.topLeft()), visible.size());
    return QRect(r.topLeft() * ratio, r.size() * ratio);
}

// Whether `w` is on an app bar, which the theme draws the same on every screen.
bool onAppBar(QWidget* w)
{
    // The walk starts at `w` itself, so the bar counts as well as its children. A widget without
    // the property yields false, and the climb goes on to the top-level widget.
    for (QWidget* p = w; p; p = p->parentWidget())
        if (p->property("appBar").toBool())
            return true;
    return false;
}

// Checks what the navigator shows now: the top overlay, or the page when none is open; `what`
// names the screen in failures.
void checkLook(Navigator* navigator, const QString& what)
{
    // The window is what gets grabbed and mapped to, while `part` limits which widgets are
    // measured. A page covered by an overlay is therefore not measured for contrast, as its texts
    // are not what the user reads at that moment.
    QWidget* window = navigator;
    QWidget* part = navigator->topOverlay() ? navigator->topOverlay() : navigator->currentPage();
    // Taken before the checks, so a screen that fails still leaves its picture.
    lookShot(window, what);
    // Goes through the whole window, including the app bar and pages beneath an overlay, unlike
    // the contrast checks below. findChildren() returns descendants only, so the navigator's own
    // style sheet is not looked at.
    for (QWidget* w : window->findChildren<QWidget*>())
        QVERIFY2(!namesAColour(w->styleSheet()),
                 qPrintable(QStringLiteral("%1: %2 (%3) has a style sheet with a colour: %4")
                                .arg(what, w->objectName(), QString::fromLatin1(w->metaObject()->className()), w->styleSheet())));

    const QImage image = window->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    // Disabled widgets are left out because the contrast rule covers enabled ones only. The height
    // test drops widgets scrolled out of view, whose visible region is empty, and slivers of 6
    // pixels or less.
    auto shown = [window](QWidget* w) {
        return w->isVisibleTo(window) && w->isEnabled() && w->visibleRegion().boundingRect().height() > 6 && !onAppBar(w);
    };
    // Widgets that are neither label nor button leave `text` empty and are skipped, so what is
    // typed in a line edit is not measured here.
    for (QWidget* w : part->findChildren<QWidget*>()) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        if (text.trimmed().isEmpty() || !shown(w))
            continue;
        const testing_support::Ink ink = testing_support::inkIn(image, lookRegion(window, w, ratio));
        QVERIFY2(ink.contrast >= 4.5, qPrintable(QStringLiteral("%1: %2 \"%3\" has contrast %4 on %5")
                                                     .arg(what, w->objectName(), text, QString::number(ink.contrast, 'f', 2),
                                                          ink.background.name())));
    }
    // Fields: their left edge half-way down against the pixels just left of it.
    for (QWidget* w : part->findChildren<QWidget*>()) {
        // Some fields are push buttons that open a chooser. They are recognised by their "variant"
        // property, since their class alone does not tell them from ordinary buttons.
        const bool field = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<SearchablePicker*>(w)
            || (qobject_cast<QPushButton*>(w) && w->property("variant").toString() == QLatin1String("field"));
        // A partly hidden field is skipped because the sampled edge point might be covered or cut
        // off. The line edit inside a spin box is skipped too: the frame the user sees belongs to
        // the spin box around it.
        if (!field || !shown(w) || w->visibleRegion().boundingRect() != w->rect() || w->parentWidget()->inherits("QAbstractSpinBox"))
            continue;
        // For a field at (40, 100) that is 36 high, the edge point is (40, 118). At a ratio of 2
        // that is pixel (80, 236), compared with pixel (77, 236) outside it. Half-way down keeps
        // clear of rounded corners.
        const QPoint edge = w->mapTo(window, QPoint(0, w->height() / 2)) * ratio;
        // With less than three pixels to the left, the outside sample would fall beyond the image.
        if (edge.x() < 3)
            continue;
        const QColor border = image.pixelColor(edge);
        const QColor outside = image.pixelColor(edge - QPoint(3, 0));
        const double c = testing_support::contrastRatio(border, outside);
        QVERIFY2(c >= 3.0, qPrintable(QStringLiteral("%1: field %2 has a border %3 on %4 (%5)")
                                          .arg(what, w->objectName(), border.name(), outside.name(), QString::number(c, 'f', 2))));
    }
}

// Waits after scrolling so that the new position is laid out and painted before the caller takes a
// picture. If no scroll area is found, the failure is recorded but only this helper returns.
void lookScrollToEnd(QWidget* page)
{
    auto* scroll = page->findChild<QScrollArea*>();
    QVERIFY(scroll);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QTest::qWait(30);
}

// The background of a button: the colour most of it is filled with.
QColor lookFillOf(QWidget* button)
{
    // The button is grabbed on its own, so the image's own rectangle is already in device pixels
    // and needs no scaling.
    const QImage image = button->grab().toImage();
    return testing_support::inkIn(image, image.rect()).background;
}

} // namespace

// Each slot builds its own servers and navigator, so the tests share only the application theme
// and the model path, which cleanup() resets. QtTest pairs a slot with its rows through the
// "_data" suffix.
class MembersLookTest : public QObject {
    Q_OBJECT

private slots:
    // tabWalk() sets no theme of its own and so depends on the light one being restored here after
    // a dark row.
    void cleanup()
    {
        applyAppTheme(lightTheme());
        VerificationPage::setModelPathForTesting(std::nullopt);
    }

    void screens_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // One long visit through a single navigator, where each step starts from the screen the last
    // one left. A failed QVERIFY in this body ends the row, while a failure inside checkLook() is
    // recorded and the visit goes on.
    void screens()
    {
        QFETCH(bool, dark);
        applyAppTheme(dark ? darkTheme() : lightTheme());
        // The suffix becomes part of the screen name, which serves for failure messages and for
        // picture files alike, as in "report_dark.png".
        const QString theme = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        FakeVision vision;
        vision.script->cameras.clear();
        VerificationPage::setModelPathForTesting(QString());
        Fixture f;
        f.navigator.resize(1366, 768);
        f.statsReply = FakeReply::json(stats(1));
        f.pageReply = [](const RecordedRequest&) { return FakeReply::json(Json{{"data", Json::array({lookRow()})}}); };
        // One group, a matching total and no further page, so the duplicate list is complete after
        // a single reply.
        f.duplicateReply = [](const RecordedRequest&) {
            return FakeReply::json(Json{{"data", Json::array({lookGroup()})}, {"count_total", 1}, {"has_more", false}});
        };
        f.servers.primary.route(QStringLiteral("pata_taarifa_za_tawi.php"),
                                FakeReply::json(Json::array({Json{{"jina_tawi", "FARAGHA YA UYOLE"}}})));
        f.open(kLookEditor);
        f.click(QStringLiteral("duplicateToggle"));
        // The tile comes from a server reply, so it appears some time after the click and has to
        // be waited for.
        QVERIFY(testing_support::waitUntil([&] { return f.find<QWidget>(QStringLiteral("duplicateTile")) != nullptr; }));
        QTest::qWait(30);
        checkLook(&f.navigator, QStringLiteral("report") + theme);

        // The member sheet, member editing (top and end) and verification.
        QWidget* card = f.find<QWidget>(QStringLiteral("memberCard"));
        QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
        QVERIFY(testing_support::waitUntil([&] { return f.navigator.topOverlay() != nullptr; }));
        QTest::qWait(50);
        checkLook(&f.navigator, QStringLiteral("member_sheet") + theme);
        f.click(QStringLiteral("sheetEditButton"));
        QVERIFY(testing_support::waitUntil([&] { return qobject_cast<EditMemberPage*>(f.navigator.currentPage()) != nullptr; }));
        QWidget* edit = f.navigator.currentPage();
        QVERIFY(f.servers.primary.waitForRequestsTo(QStringLiteral("pata_taarifa_za_tawi.php"), 1));
        QTest::qWait(80);
        checkLook(&f.navigator, QStringLiteral("edit_member_top") + theme);
        lookScrollToEnd(edit);
        checkLook(&f.navigator, QStringLiteral("edit_member_end") + theme);
        QTest::mouseClick(edit->findChild<QToolButton*>(QStringLiteral("backButton")), Qt::LeftButton);
        QVERIFY(testing_support::waitUntil([&] { return f.navigator.currentPage() == f.page.data(); }));
        // The sheet must be back before the next click, because its biometrics button is looked up
        // on it.
        QVERIFY(testing_support::waitUntil([&] { return f.navigator.topOverlay() != nullptr; }));
        f.click(QStringLiteral("viewBiometricsButton"));
        QVERIFY(testing_support::waitUntil([&] { return qobject_cast<VerificationPage*>(f.navigator.currentPage()) != nullptr; }));
        QVERIFY(testing_support::waitUntil(
            [&] { return f.text(QStringLiteral("verificationStatus")) == QStringLiteral("Kosa: Hakikisha model ya AI imewekwa vizuri."); }));
        QTest::qWait(30);
        checkLook(&f.navigator, QStringLiteral("verification") + theme);

        // Registration, its pickers and its end.
        auto* registration = new RegistrationPage(Json{{"id", 7}, {"zone_scope", "ZOTE"}});
        f.navigator.push(registration);
        QTest::qWait(50);
        checkLook(&f.navigator, QStringLiteral("registration_top") + theme);
        QTest::mouseClick(f.find<QWidget>(QStringLiteral("regionPicker")), Qt::LeftButton);
        QVERIFY(testing_support::waitUntil([&] { return f.navigator.topOverlay() != nullptr; }));
        QTest::qWait(30);
        checkLook(&f.navigator, QStringLiteral("registration_region_picker") + theme);
        // Without this the next wait for an overlay would succeed at once on the old picker, and
        // the wrong screen would be measured.
        f.navigator.closeAllOverlays();
        f.click(QStringLiteral("kelmoServicesField"));
        QVERIFY(testing_support::waitUntil([&] { return f.navigator.topOverlay() != nullptr; }));
        QTest::qWait(30);
        checkLook(&f.navigator, QStringLiteral("registration_service_titles") + theme);
        f.navigator.closeAllOverlays();
        // With the overlays closed, the page itself is what checkLook() measures again.
        lookScrollToEnd(registration);
        checkLook(&f.navigator, QStringLiteral("registration_end") + theme);
    }

    void tabWalk_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("edit member") << "edit";
        QTest::newRow("verification") << "verification";
    }
    // Tab from the first focus walks the screen's controls without leaving it, and reaches
    // every one of its buttons.
    void tabWalk()
    {
        QFETCH(QString, screen);
        FakeVision vision;
        vision.script->cameras.clear();
        VerificationPage::setModelPathForTesting(QString());
        testing_support::TwoServers servers;
        servers.primary.route(QStringLiteral("pata_taarifa_za_tawi.php"), FakeReply::json(Json::array()));
        Navigator navigator;
        navigator.resize(1366, 768);
        navigator.show();
        // A blank page goes in first, so the screen under test is not the bottom one in the
        // navigator.
        navigator.push(new QWidget());
        // The cast gives both branches a common type; the two page pointers are unrelated and
        // would not compile in one conditional expression.
        QWidget* page = screen == QLatin1String("edit") ? static_cast<QWidget*>(new EditMemberPage(lookRow(), 7, true))
                                                        : new VerificationPage(lookRow());
        navigator.push(page);
        // Focus is reported only while the application has an active window, so this has to come
        // before focusWidget() is read.
        QVERIFY(QTest::qWaitForWindowActive(&navigator));
        QVERIFY(testing_support::waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
        QWidget* first = QApplication::focusWidget();
        QVERIFY2(page->isAncestorOf(first), qPrintable(first->objectName()));
        QSet<QWidget*> reached;
        // Focus is checked and recorded before each press, so the first widget is included. The
        // Tab order is circular: with 20 stops, 80 presses go round four times. A screen with more
        // than 80 stops would need a higher limit to reach its last buttons.
        for (int i = 0; i < 80; ++i) {
            QWidget* now = QApplication::focusWidget();
            QVERIFY2(page->isAncestorOf(now), qPrintable(QStringLiteral("Tab left the page for %1").arg(now->objectName())));
            reached.insert(now);
            QTest::keyClick(now, Qt::Key_Tab);
        }
        // Hidden and disabled buttons are exempt, as are those whose focus policy leaves out Tab,
        // since the keyboard walk cannot land on them.
        for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
            if (b->isVisibleTo(page) && b->isEnabled() && (b->focusPolicy() & Qt::TabFocus))
                QVERIFY2(reached.contains(b), qPrintable(QStringLiteral("%1 is not reached by Tab").arg(b->objectName())));
    }

    void deletingButtonsAreRed_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // "FUTA MEMBER" and its "Futa", the duplicate card's "Futa ..." buttons and their "Futa"
    // answers are filled with the theme's red.
    void deletingButtonsAreRed()
    {
        QFETCH(bool, dark);
        applyAppTheme(dark ? darkTheme() : lightTheme());
        // Read after the theme is applied, so each row compares with its own red. Colours are
        // compared as "#rrggbb" names, which ignore transparency.
        const QString red = style::colours().danger.name();
        Fixture f;
        f.navigator.resize(1366, 768);
        f.statsReply = FakeReply::json(stats(1));
        f.pageReply = [](const RecordedRequest&) { return FakeReply::json(Json{{"data", Json::array({lookRow()})}}); };
        f.duplicateReply = [](const RecordedRequest&) {
            return FakeReply::json(Json{{"data", Json::array({lookGroup()})}, {"count_total", 1}, {"has_more", false}});
        };
        f.servers.primary.route(QStringLiteral("pata_taarifa_za_tawi.php"), FakeReply::json(Json::array()));
        f.open(kLookEditor);
        f.click(QStringLiteral("duplicateToggle"));
        QVERIFY(testing_support::waitUntil([&] { return f.find<QWidget>(QStringLiteral("duplicateTile")) != nullptr; }));
        QTest::qWait(30);
        QCOMPARE(lookFillOf(f.find<QWidget>(QStringLiteral("deleteAllDuplicates"))).name(), red);
        QCOMPARE(lookFillOf(f.find<QWidget>(QStringLiteral("deleteGroupButton"))).name(), red);
        // Each question is answered with no, so the group stays in place for the second button.
        // Waiting for the overlay to go keeps the next round from picking up the old dialog.
        for (const char* button : {"deleteGroupButton", "deleteAllDuplicates"}) {
            f.click(QString::fromLatin1(button));
            QVERIFY(f.waitForDialog());
            QTest::qWait(30);
            QCOMPARE(lookFillOf(f.dialog()->findChild<QPushButton*>(QStringLiteral("confirmYes"))).name(), red);
            f.answer(false);
            QVERIFY(testing_support::waitUntil([&] { return f.navigator.topOverlay() == nullptr; }));
        }

        auto* edit = new EditMemberPage(lookRow(), 7, true);
        f.navigator.push(edit);
        lookScrollToEnd(edit);
        QCOMPARE(lookFillOf(edit->findChild<QWidget*>(QStringLiteral("deleteMemberButton"))).name(), red);
        QTest::mouseClick(edit->findChild<QPushButton*>(QStringLiteral("deleteMemberButton")), Qt::LeftButton);
        // Filled in by the polling lambda. It is set back to null whenever the top overlay is not
        // the confirmation dialog, so once the wait succeeds it points at the visible button of
        // the right dialog.
        QPushButton* yes = nullptr;
        QVERIFY(testing_support::waitUntil([&] {
            QWidget* top = f.navigator.topOverlay();
            yes = top && top->objectName() == QLatin1String("confirmDialog") ? top->findChild<QPushButton*>(QStringLiteral("confirmYes")) : nullptr;
            return yes && yes->isVisible();
        }));
        QTest::qWait(30);
        lookShot(&f.navigator, QStringLiteral("edit_member_confirm_delete") + QString::fromLatin1(dark ? "_dark" : "_light"));
        // The dialog is left unanswered, so the test ends without confirming the deletion.
        QCOMPARE(lookFillOf(yes).name(), red);
    }
};

KELMO_TEST(MembersLookTest)
#include "tst_members_look.moc"
