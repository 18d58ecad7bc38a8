// The member sheet, member editing and face verification (set-up failed, no camera) in the
// light and the dark theme: every label and button legible against what is drawn behind it.
// With KELMO_MEMBER_SCREENSHOTS set to a folder, the windows are saved there as pictures.
#include "members_report/report_fixture.h"
#include "support/fake_vision.h"
#include "support/colour_contrast.h"
#include "support/test_registry.h"

#include "core/app_theme.h"
#include "members/edit_member_page.h"
#include "members/verification_page.h"

#include <QHash>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QImage>
#include <cmath>

using namespace report_testing;

namespace {

// Measures text as it is really painted: the whole window is grabbed, so whatever lies behind
// `part` counts as background too. A failed check returns from this function only, so the calling
// test carries on with its next screen.
void checkTextsLegible(QWidget* window, QWidget* part, const QString& what)
{
    const QImage image = window->grab().toImage();
    // Widget coordinates are logical while the grabbed image is in device pixels. At a ratio of 2,
    // a label at (10, 20) sized 100 x 16 is read from (20, 40) sized 200 x 32.
    const qreal ratio = image.devicePixelRatio();
    QList<QWidget*> texts;
    // isVisibleTo() stays true for a label scrolled out of view, so the visible region decides as
    // well. It is empty for such a label, and a strip of 4 pixels or less at a scroll edge is
    // skipped as too thin to judge.
    for (QLabel* label : part->findChildren<QLabel*>())
        if (label->isVisibleTo(window) && !label->text().isEmpty() && label->visibleRegion().boundingRect().height() > 4)
            texts << label;
    for (QAbstractButton* button : part->findChildren<QAbstractButton*>())
        if (button->isVisibleTo(window) && !button->text().isEmpty() && button->visibleRegion().boundingRect().height() > 4)
            texts << button;
    // With no texts the loop below would pass without checking anything, so an empty list is a
    // failure.
    QVERIFY2(!texts.isEmpty(), qPrintable(what));
    for (QWidget* w : texts) {
        const QRect visible = w->visibleRegion().boundingRect();
        const QRect r(w->mapTo(window, visible.topLeft()), visible.size());
        const testing_support::Ink ink = testing_support::inkIn(image, QRect(r.topLeft() * ratio, r.size() * ratio));
        const double c = ink.contrast;
        const QColor background = ink.background;
        // The list holds only labels and buttons, so whatever is not a QLabel can be cast to
        // QAbstractButton.
        const QString text = qobject_cast<QLabel*>(w) ? static_cast<QLabel*>(w)->text() : static_cast<QAbstractButton*>(w)->text();
        // A ratio of exactly 3.0 passes and 2.9 fails. The message gives the object name, text and
        // background, which is enough to find the widget without a picture.
        QVERIFY2(c >= 3.0, qPrintable(QStringLiteral("%1: %2 \"%3\" has contrast %4 on %5")
                                          .arg(what, w->objectName(), text, QString::number(c), background.name())));
    }
}

void save(QWidget* window, const QString& name)
{
    // An unset variable reads as an empty string and nothing is written. The result of saving is
    // ignored, so a folder that does not exist does not fail the test.
    const QString dir = qEnvironmentVariable("KELMO_MEMBER_SCREENSHOTS");
    if (!dir.isEmpty())
        window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The repentance place is the same branch name that the test's server route returns, while the
// current retreat is a name missing from that reply.
Json sampleRow()
{
    return Json{{"id", 42},         {"firstname", "NEEMA"},   {"middlename", "JOYCE"},       {"lastname", "MREMA"},
                {"phone", "0712345678"}, {"nida", "19900101"}, {"gender", "Ke"},            {"age", 34},
                {"region", "MBEYA"},  {"district", "MBEYA CC"}, {"zone", "MBEYA"},          {"kelmo_role", "Mchungaji, Katibu wa Tawi"},
                {"spiritual_status", "Yupo Hai"}, {"spiritual_out", "hapana"}, {"spiritual_fallen", "hapana"},
                {"repentance_place", "FARAGHA YA UYOLE"}, {"current_retreat", "FARAGHA YA ISANGA"}};
}

} // namespace

class MemberThemesTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after each data row, also after a failed one. The theme and the model path outlive the
    // test function, so without this a dark row would leak into whatever runs next.
    void cleanup()
    {
        applyAppTheme(lightTheme());
        VerificationPage::setModelPathForTesting(std::nullopt);
    }
    void screensAreLegibleInBothThemes_data();
    void screensAreLegibleInBothThemes();
};

void MemberThemesTest::screensAreLegibleInBothThemes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void MemberThemesTest::screensAreLegibleInBothThemes()
{
    QFETCH(bool, dark);
    // Applied before the fixture exists, so the navigator and its pages are created under the
    // theme being tested.
    applyAppTheme(dark ? darkTheme() : lightTheme());
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    // Declared before the fixture and therefore destroyed after it, so the fake outlasts the pages
    // that may use it.
    FakeVision vision;
    vision.script->cameras.clear();
    VerificationPage::setModelPathForTesting(QString());
    Fixture f;
    f.navigator.resize(1100, 860);
    // The replies and the route are in place before open(), so no request made while opening can
    // arrive ahead of its answer.
    f.statsReply = FakeReply::json(stats(1));
    f.pageReply = [](const RecordedRequest&) { return FakeReply::json(Json{{"data", Json::array({sampleRow()})}}); };
    f.servers.primary.route(QStringLiteral("pata_taarifa_za_tawi.php"),
                            FakeReply::json(Json::array({Json{{"jina_tawi", "FARAGHA YA UYOLE"}}})));
    f.open(user(1, QStringLiteral("admin")));

    QWidget* card = f.find<QWidget>(QStringLiteral("memberCard"));
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
    QVERIFY(testing_support::waitUntil([&] { return f.navigator.topOverlay() != nullptr; }));
    QTest::qWait(50);
    // Kept to compare with later: after the edit page closes, this same sheet must be on top
    // again, not a new one.
    QWidget* sheet = f.navigator.topOverlay();
    QCOMPARE(sheet->objectName(), QStringLiteral("memberSheet"));
    checkTextsLegible(&f.navigator, sheet, QStringLiteral("member sheet, ") + theme);
    save(&f.navigator, QStringLiteral("member_sheet_") + theme);

    f.click(QStringLiteral("sheetEditButton"));
    QVERIFY(testing_support::waitUntil([&] { return qobject_cast<EditMemberPage*>(f.navigator.currentPage()) != nullptr; }));
    QWidget* edit = f.navigator.currentPage();
    // This only shows that the request arrived. The pause after it leaves time for the reply to
    // reach the form before the picture is taken.
    QVERIFY(f.servers.primary.waitForRequestsTo(QStringLiteral("pata_taarifa_za_tawi.php"), 1));
    QTest::qWait(80);
    checkTextsLegible(&f.navigator, edit, QStringLiteral("edit page, ") + theme);
    save(&f.navigator, QStringLiteral("edit_member_top_") + theme);
    // The end of the form: special status, disability and the two buttons.
    auto* scroll = edit->findChild<QScrollArea*>();
    QVERIFY(scroll);
    // Only texts inside the visible region are measured, so the lower part of the form needs a
    // second pass after scrolling.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QTest::qWait(50);
    checkTextsLegible(&f.navigator, edit, QStringLiteral("edit page end, ") + theme);
    save(&f.navigator, QStringLiteral("edit_member_end_") + theme);
    QTest::mouseClick(edit->findChild<QToolButton*>(QStringLiteral("backButton")), Qt::LeftButton);
    QVERIFY(testing_support::waitUntil([&] { return f.navigator.currentPage() == f.page.data(); }));

    QVERIFY(testing_support::waitUntil([&] { return f.navigator.topOverlay() == sheet; }));
    f.click(QStringLiteral("viewBiometricsButton"));
    QVERIFY(testing_support::waitUntil([&] { return qobject_cast<VerificationPage*>(f.navigator.currentPage()) != nullptr; }));
    QWidget* verification = f.navigator.currentPage();
    // The status text is matched exactly, so the panel is measured only once the set-up failure is
    // on show.
    QVERIFY(testing_support::waitUntil([&] {
        return f.text(QStringLiteral("verificationStatus")) == QStringLiteral("Kosa: Hakikisha model ya AI imewekwa vizuri.");
    }));
    QTest::qWait(50);
    checkTextsLegible(&f.navigator, verification->findChild<QWidget*>(QStringLiteral("verificationPanel")),
                      QStringLiteral("verification, ") + theme);
    save(&f.navigator, QStringLiteral("verification_failed_") + theme);
}

// The .moc include that follows is needed because the Q_OBJECT class is declared in this source
// file and not in a header.
KELMO_TEST(MemberThemesTest)
#include "tst_member_themes.moc"
