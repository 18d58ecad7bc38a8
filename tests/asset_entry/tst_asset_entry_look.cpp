// The asset entry form's own texts in both themes: the heading, the file and photo names and
// the saved-item counter reach 4.5:1 against the page or card they are drawn on.
#include "asset_entry_fixture.h"
#include "core/app_theme.h"
#include "core/theme_provider.h"
#include "support/colour_contrast.h"
#include "support/test_registry.h"

#include <QScrollArea>

using namespace asset_test;

// Renders the entry form once per label and theme, three labels by two themes giving six rows, and
// measures the contrast of the pixels where the label is drawn. Each row sets the shared theme
// before its window is built, then picks "Moja", "Nyingi" and "Hakuna" so that the labels are on
// show. The theme outlives the window, so cleanup returns it to light for whatever test follows.
class AssetEntryLookTest : public QObject {
    Q_OBJECT
private slots:
    void init() { testing_support::resetApplicationState(); }
    void cleanup()
    {
        ThemeProvider::instance().toggleTheme(false);
        applyAppTheme(lightTheme());
    }

    void textsReadOnWhatTheyAreDrawnOn_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("dark");
        for (const char* label : {"formHeading", "locationImageName", "saveMovableItemCounter"})
            for (bool dark : {false, true})
                QTest::addRow("%s, %s", label, dark ? "dark" : "light") << QString::fromLatin1(label) << dark;
    }
    void textsReadOnWhatTheyAreDrawnOn()
    {
        QFETCH(QString, label);
        QFETCH(bool, dark);
        ThemeProvider::instance().toggleTheme(dark);
        applyAppTheme(dark ? darkTheme() : lightTheme());
        AssetWindow s(Level::Kanda);
        s.window.resize(1366, 768);
        s.setModes("Moja", "Nyingi", "Hakuna");
        auto* shown = s.find<QLabel>(label);
        QVERIFY(shown && shown->isVisible());
        QVERIFY(!shown->text().isEmpty());
        QScrollArea* scroll = s.page->findChild<QScrollArea*>();
        QVERIFY(testing_support::waitUntil([&] { return scroll->widget()->geometry().contains(shown->mapTo(scroll->widget(), QPoint(0, 0))); }));
        QCoreApplication::processEvents();
        // A label outside the scrolled part would be missing from the picture, and the contrast
        // would be that of other pixels; the scroll has to be processed before the grab.
        scroll->ensureWidgetVisible(shown);
        QCoreApplication::processEvents();
        const QImage image = shown->window()->grab().toImage();
        // Mapped to the window, since the picture is of the whole window and not of the label.
        const QRect at(shown->mapTo(shown->window(), QPoint(0, 0)), shown->size());
        const testing_support::Ink ink = testing_support::inkIn(image, at);
        QVERIFY2(ink.contrast >= 4.5, qPrintable(QStringLiteral("contrast %1 on %2").arg(ink.contrast, 0, 'f', 2).arg(ink.background.name())));
    }
};

KELMO_TEST(AssetEntryLookTest)
#include "tst_asset_entry_look.moc"
