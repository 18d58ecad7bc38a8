// The feedback report's buttons that make a PDF show progress and take no second press while
// theirs runs; the count chips are filled chips and the delete confirmation is a red filled
// button, both legible in either theme.
#include "core/app_theme.h"
#include "core/theme_provider.h"
#include "feedback_fixture.h"
#include "support/colour_contrast.h"
#include "support/test_registry.h"
#include "ui/style.h"

using feedback_testing::Fixture;

namespace {

// Both calls take the same flag, so the provider's state and the theme applied to the application
// agree.
void useTheme(bool dark)
{
    ThemeProvider::instance().toggleTheme(dark);
    applyAppTheme(dark ? darkTheme() : lightTheme());
}

// Three legacy rows, ids 20 to 22, each with an extra comment, so the extra-comments export has
// something to put into its PDF.
Json rowsWithComments()
{
    Json rows = Json::array();
    for (int i = 0; i < 3; ++i) {
        Json row = feedback_samples::legacyRow(20 + i, QStringLiteral("Mtu ") + QString::number(i), QStringLiteral("MBEYA"), QStringLiteral("Nzuri"));
        row["extra_comments"] = "Maoni ya ziada";
        rows.push_back(row);
    }
    return rows;
}

} // namespace

class FeedbackLookTest : public QObject {
    Q_OBJECT
private slots:
    // The theme belongs to the whole process, so the light one is put back after each data row,
    // also after a failed check.
    void cleanup() { useTheme(false); }

    void exportButtonsAreBusyWhileTheirPdfIsMade_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("done");
        // The message is matched by its start, as a count follows the bracket.
        QTest::newRow("app bar export") << "exportPdfButton" << "Export imekamilika (";
        QTest::newRow("one submission") << "singlePdfButton" << "Ripoti ya mtu mmoja imeandaliwa.";
        QTest::newRow("extra comments") << "extraCommentsExportButton" << "Ripoti ya maoni ya ziada imeandaliwa.";
    }
    void exportButtonsAreBusyWhileTheirPdfIsMade()
    {
        QFETCH(QString, button);
        QFETCH(QString, done);
        Fixture f;
        f.rows = rowsWithComments();
        f.open();
        f.request();
        // The page's export button is found from the navigator. The single-submission button
        // belongs to a tile and exists for the test only once that tile is expanded, and the
        // extra-comments one needs its sheet opened first.
        QWidget* scope = &f.navigator;
        if (button == QLatin1String("singlePdfButton"))
            scope = f.expand(0);
        if (button == QLatin1String("extraCommentsExportButton"))
            f.click(QStringLiteral("extraCommentsButton"));
        QVERIFY(scope);
        auto* b = scope->findChild<ui::BusyButton*>(button);
        QVERIFY2(b, qPrintable(button));
        b->setFocus();
        QTest::keyClick(b, Qt::Key_Space);
        // Checked right after the key press, without waiting, so the button must turn busy within
        // the press itself. A later change would leave a gap for a second press.
        QVERIFY(b->isBusy());
        QVERIFY(!b->isEnabled());
        // Qt moves the focus away from a widget that is disabled while it has it. The busy button
        // must keep it, or a keyboard user loses their place.
        QCOMPARE(QApplication::focusWidget(), b);
        // A second press while it runs makes no second document.
        QTest::mouseClick(b, Qt::LeftButton);
        QTest::keyClick(b, Qt::Key_Space);
        QVERIFY(f.waitForMessageStarting(done, 60000));
        QVERIFY(testing_support::waitUntil([&] { return !b->isBusy() && b->isEnabled(); }));
        // Three presses were made, but the folder holds one PDF.
        QCOMPARE(f.pdfs(f.folders.downloadsPath()).size(), 1);
    }

    void themes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // The answer counts of the analysis are filled chips, their text legible on them.
    void countChipsAreFilled_data() { themes_data(); }
    void countChipsAreFilled()
    {
        QFETCH(bool, dark);
        useTheme(dark);
        Fixture f;
        f.rows = rowsWithComments();
        f.open();
        f.request();
        const QList<QLabel*> chips = f.findAll<QLabel>(QStringLiteral("countChip"));
        QVERIFY(!chips.isEmpty());
        const QImage image = chips.first()->grab().toImage();
        // The edge of 3 pixels is left out so that the chip's border and corners do not count as
        // its background or text.
        const testing_support::Ink ink = testing_support::inkIn(image, image.rect().adjusted(3, 3, -3, -3));
        // A contrast ratio of 1 means equal brightness, so a value just above 1 says that the chip
        // is painted in the theme's chip colour.
        QVERIFY2(testing_support::contrastRatio(ink.background, style::colours().chipBackground) < 1.05,
                 qPrintable(ink.background.name()));
        QVERIFY2(ink.contrast >= 4.5, qPrintable(QString::number(ink.contrast)));
    }

    // "Futa" of the delete confirmation is a red filled button with a legible label.
    void deleteConfirmationIsRedAndLegible_data() { themes_data(); }
    void deleteConfirmationIsRedAndLegible()
    {
        QFETCH(bool, dark);
        useTheme(dark);
        Fixture f;
        f.rows = rowsWithComments();
        f.open();
        f.request();
        f.click(f.expand(0)->findChild<QPushButton*>(QStringLiteral("deleteFeedbackButton")));
        QVERIFY(testing_support::waitUntil([&] { return f.dialog() != nullptr; }));
        auto* yes = f.dialog()->findChild<QPushButton*>(QStringLiteral("confirmYes"));
        QVERIFY(yes);
        QCOMPARE(yes->text(), QStringLiteral("Futa"));
        // Without the focus no focus mark is drawn into the picture, which would disturb the
        // colours measured below.
        yes->clearFocus();
        const QImage image = yes->grab().toImage();
        const testing_support::Ink ink = testing_support::inkIn(image, image.rect().adjusted(5, 5, -5, -5));
        // Compared with the danger colour of the theme in use, so the dark row checks the dark
        // theme's red.
        QVERIFY2(testing_support::contrastRatio(ink.background, style::colours().danger) < 1.1, qPrintable(ink.background.name()));
        QVERIFY2(ink.contrast >= 4.5, qPrintable(QString::number(ink.contrast)));
    }
};

KELMO_TEST(FeedbackLookTest)
#include "tst_feedback_look.moc"
