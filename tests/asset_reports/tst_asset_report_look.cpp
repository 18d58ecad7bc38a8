// The asset reports' own pieces in both themes: the text of the national summary panel, of the
// attachment button, of a map link and of a card's chip reaches 4.5:1 against what it is drawn
// on, and the attachment button's focus ring stands out 3:1 from the card around it.
#include "asset_registers/mali_kitaifa_reports_page.h"
#include "asset_registers/mali_tawi_reports_page.h"
#include "asset_registers/mali_zote_reports_page.h"
#include "asset_reports_fixture.h"
#include "core/app_theme.h"
#include "core/theme_provider.h"
#include "support/colour_contrast.h"
#include "support/test_registry.h"

using namespace asset_reports_testing;
using testing_support::contrastRatio;
using testing_support::inkIn;

namespace {

// The window as drawn, and the place of `widget` in it.
QImage windowImage(Fixture& f)
{
    // Taken from the rendered window, so the checks measure the pixels drawn and not the colours a
    // style sheet or palette asks for.
    return f.navigator.grab().toImage();
}

// The inset trims every side: a widget of 100 x 40 at (20, 30) with an inset of 6 gives 88 x 28 at
// (26, 36).
QRect placeOf(Fixture& f, QWidget* widget, int inset = 0)
{
    return QRect(widget->mapTo(&f.navigator, QPoint(0, 0)), widget->size()).adjusted(inset, inset, -inset, -inset);
}

// Saves the window for a look at it, when ASSET_REPORT_SHOTS names a folder.
void keepShot(Fixture& f, const QString& name)
{
    // Unset or empty means no picture. The folder has to exist already, as saving an image does
    // not create it.
    const QString folder = qEnvironmentVariable("ASSET_REPORT_SHOTS");
    if (!folder.isEmpty())
        f.navigator.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

class AssetReportLookTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        MaliKitaifaReportsPage::setTimingForTesting(std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::milliseconds(0));
    }
    void cleanup()
    {
        MaliKitaifaReportsPage::setTimingForTesting(std::chrono::seconds(60), std::chrono::seconds(10), std::chrono::seconds(1));
        // The provider and the applied theme are application-wide and set separately, so both go
        // back to light for the tests that follow.
        ThemeProvider::instance().toggleTheme(false);
        applyAppTheme(lightTheme());
    }

    void textReadsOnWhatItIsDrawnOn_data()
    {
        QTest::addColumn<QString>("piece");
        QTest::addColumn<bool>("dark");
        // Four pieces in two themes make eight rows, named like "chip, dark".
        for (const char* piece : {"summary", "attachment", "link", "chip"})
            for (bool dark : {false, true})
                QTest::addRow("%s, %s", piece, dark ? "dark" : "light") << QString::fromLatin1(piece) << dark;
    }
    void textReadsOnWhatItIsDrawnOn()
    {
        QFETCH(QString, piece);
        QFETCH(bool, dark);
        // Both calls come before the fixture, so every widget is created with the theme under test
        // already in place.
        ThemeProvider::instance().toggleTheme(dark);
        applyAppTheme(dark ? darkTheme() : lightTheme());
        Fixture f;
        f.navigator.resize(1366, 768);
        QWidget* target = nullptr;
        int inset = 0;
        if (piece == QLatin1String("summary") || piece == QLatin1String("attachment")) {
            f.servers.primary.route(QStringLiteral("get_mali_kitaifa.php"),
                                    FakeReply::json(Json::array({Json{{"id", 1}, {"mkoa", "DODOMA"}, {"jina_la_mali", "Makao Makuu"}}})));
            f.open<MaliKitaifaReportsPage>();
            f.waitIdle();
            if (piece == QLatin1String("summary")) {
                target = f.find<QLabel>(QStringLiteral("totalLabel"));
            } else {
                // The button belongs to the details, so the card has to be open for it to be
                // visible. expand() gives null when there is no such card.
                QWidget* card = f.expand(QStringLiteral("kitaifaRecordCard"), 0);
                QVERIFY(card);
                target = f.find<QWidget>(QStringLiteral("attachmentButton"));
                inset = 6; // inside the fill
            }
        } else if (piece == QLatin1String("link")) {
            // The place is a plain name without coordinates, and the row still expects a link for
            // it.
            f.servers.primary.route(QStringLiteral("get_mali_tawi.php"),
                                    FakeReply::json(Json::array({Json{{"jina_tawi", "Mbeya Mjini"}, {"mahali_mali_ilipo", "Iyela"}}})));
            f.open<MaliTawiReportsPage>();
            f.waitIdle();
            QVERIFY(f.expand(QStringLiteral("tawiRecordCard"), 0));
            target = f.find<QLabel>(QStringLiteral("detailLink"));
        } else {
            // The remaining piece, the chip, is looked up without opening the card.
            f.servers.primary.route(QStringLiteral("get_mali_zote_report.php"),
                                    FakeReply::json(Json{{"success", true}, {"count_total", 1},
                                                         {"flat_data", Json::array({Json{{"source", "TAWI"}, {"asset_type", "MALI KUU"},
                                                                                         {"jina_mali", "Kiwanja"}}})}}));
            f.open<MaliZoteReportsPage>();
            f.waitIdle();
            target = f.find<QLabel>(QStringLiteral("cardChip"));
        }
        // find() gives null for an unknown name, so this one check covers all four branches.
        QVERIFY(target);
        // A hidden widget still has a size and a place, and the measurement would then read
        // whatever is drawn there instead.
        QVERIFY(target->isVisible());
        QCoreApplication::processEvents();
        // Saved before the contrast check, so a failing row leaves its picture too, for example
        // "link-dark.png".
        keepShot(f, piece + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
        const testing_support::Ink ink = inkIn(windowImage(f), placeOf(f, target, inset));
        QVERIFY2(ink.contrast >= 4.5, qPrintable(QStringLiteral("contrast %1 on %2").arg(ink.contrast, 0, 'f', 2).arg(ink.background.name())));
    }

    // The ring of the focused attachment button lies on the card around the fill.
    void theAttachmentButtonsFocusRingStandsOut_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void theAttachmentButtonsFocusRingStandsOut()
    {
        QFETCH(bool, dark);
        ThemeProvider::instance().toggleTheme(dark);
        applyAppTheme(dark ? darkTheme() : lightTheme());
        Fixture f;
        f.servers.primary.route(QStringLiteral("get_mali_kitaifa.php"),
                                FakeReply::json(Json::array({Json{{"id", 1}, {"mkoa", "DODOMA"}, {"jina_la_mali", "Makao Makuu"}}})));
        f.open<MaliKitaifaReportsPage>();
        // Without an active window the button would not get the keyboard focus, and no ring would
        // be drawn.
        QVERIFY(QTest::qWaitForWindowActive(&f.navigator));
        f.waitIdle();
        QVERIFY(f.expand(QStringLiteral("kitaifaRecordCard"), 0));
        auto* button = f.find<QWidget>(QStringLiteral("attachmentButton"));
        QVERIFY(button);
        const QRect at = placeOf(f, button);
        // One pixel below the top edge, at the middle of the width, where the ring runs outside
        // the fill. A button of 120 x 40 at (100, 200) gives the point (159, 201).
        const QPoint edge(at.center().x(), at.top() + 1);
        // The same pixel is read before and after the button takes the focus. This first reading
        // must come while it is unfocused, or both would show the ring.
        const QColor around = windowImage(f).pixelColor(edge);
        button->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QColor ring = windowImage(f).pixelColor(edge);
        // With no ring drawn the two colours are equal and their contrast is 1, so a missing ring
        // fails here as well as a faint one.
        QVERIFY2(contrastRatio(ring, around) >= 3.0,
                 qPrintable(QStringLiteral("ring %1 on %2").arg(ring.name(), around.name())));
    }
};

KELMO_TEST(AssetReportLookTest)
#include "tst_asset_report_look.moc"
