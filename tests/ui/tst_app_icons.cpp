// The application's icons: each one is read from its SVG file and drawn in the colour it is
// given, sharp at the pixel ratio it is shown at, in the theme's disabled colour when disabled,
// and (without a colour of its own) in the text colour of the theme that is on when
// it is drawn.
#include "core/app_theme.h"
#include "support/colour_contrast.h"
#include "support/test_registry.h"
#include "ui/app_icons.h"
#include "ui/style.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

namespace {

constexpr int kIconCount = int(ui::Icon::UploadFile) + 1;

struct IconInk {
    int pixels = 0;        // pixels with any coverage
    int solid = 0;         // pixels at full coverage
    int offColour = 0;     // covered pixels whose colour is not the expected one
    int strongest = 0;     // the highest alpha
};

IconInk iconInkOf(const QImage& picture, const QColor& colour)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    IconInk ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 0)
                continue;
            ++ink.pixels;
            ink.solid += c.alpha() == 255;
            ink.strongest = qMax(ink.strongest, c.alpha());
            // Edge pixels keep the colour up to rounding of their coverage.
            const int off = qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue());
            ink.offColour += c.alpha() >= 48 && off > 12;
        }
    return ink;
}

} // namespace

class AppIconsTest : public QObject {
    Q_OBJECT

private slots:
    void everyIconIsItsOwnDrawingInTheGivenColour()
    {
        // One file per icon in the resources, and no file that no icon names.
        QCOMPARE(int(QDir(QStringLiteral(":/assets/icons")).entryList({QStringLiteral("*.svg")}, QDir::Files).size()), kIconCount);
        const QColor tint(0xC0, 0x26, 0x2D);
        QSet<QByteArray> drawings;
        for (int i = 0; i < kIconCount; ++i) {
            const QImage image = ui::icon(ui::Icon(i), tint).pixmap(QSize(24, 24), 1.0).toImage();
            QCOMPARE(image.size(), QSize(24, 24));
            const IconInk ink = iconInkOf(image, tint);
            // A line drawing: some solid strokes, far from a filled square, all in the tint.
            QVERIFY2(ink.solid >= 12, qPrintable(QStringLiteral("icon %1: %2 solid pixels").arg(i).arg(ink.solid)));
            QVERIFY2(ink.pixels < 24 * 24 * 3 / 4, qPrintable(QStringLiteral("icon %1: %2 pixels").arg(i).arg(ink.pixels)));
            QVERIFY2(ink.offColour == 0, qPrintable(QStringLiteral("icon %1: %2 pixels off the tint").arg(i).arg(ink.offColour)));
            const QImage alpha = image.convertToFormat(QImage::Format_Alpha8);
            drawings.insert(QByteArray(reinterpret_cast<const char*>(alpha.constBits()), alpha.sizeInBytes()));
        }
        // No two icons share a drawing.
        QCOMPARE(int(drawings.size()), kIconCount);
    }

    void drawnSharpAtThePixelRatioShown()
    {
        const QIcon icon = ui::icon(ui::Icon::Search, Qt::black);
        const QPixmap one = icon.pixmap(QSize(20, 20), 1.0);
        const QPixmap two = icon.pixmap(QSize(20, 20), 2.0);
        QCOMPARE(one.size(), QSize(20, 20));
        QCOMPARE(two.size(), QSize(40, 40));
        QCOMPARE(two.devicePixelRatio(), 2.0);
        // Drawn anew at twice the pixels, not the small picture enlarged: the strokes keep
        // their share of the square and more of their pixels are solid.
        const IconInk inkOne = iconInkOf(one.toImage(), Qt::black);
        const IconInk inkTwo = iconInkOf(two.toImage(), Qt::black);
        QVERIFY2(inkTwo.solid > 4 * inkOne.solid, qPrintable(QStringLiteral("%1 vs %2").arg(inkTwo.solid).arg(inkOne.solid)));
    }

    void disabledItIsInTheDisabledColour()
    {
        const QIcon icon = ui::icon(ui::Icon::Delete, style::colours().error);
        const IconInk normal = iconInkOf(icon.pixmap(QSize(24, 24), 1.0, QIcon::Normal).toImage(), style::colours().error);
        QVERIFY(normal.solid >= 12);
        QCOMPARE(normal.offColour, 0);
        // The disabled colour is translucent: the strokes take its colour and its alpha.
        const QColor disabled = style::colours().disabledText;
        const IconInk ink = iconInkOf(icon.pixmap(QSize(24, 24), 1.0, QIcon::Disabled).toImage(), disabled);
        QCOMPARE(ink.pixels, normal.pixels);
        QCOMPARE(ink.offColour, 0);
        QVERIFY2(qAbs(ink.strongest - disabled.alpha()) <= 2, qPrintable(QString::number(ink.strongest)));
    }

    void withoutAColourItTakesTheThemesTextWhenDrawn()
    {
        const bool wasDark = style::darkTheme();
        auto restore = qScopeGuard([wasDark] { style::darkTheme() = wasDark; });
        const QIcon icon = ui::icon(ui::Icon::Menu);
        for (bool dark : {false, true}) {
            style::darkTheme() = dark;
            const QColor text = style::colours().text;
            const IconInk ink = iconInkOf(icon.pixmap(QSize(24, 24), 1.0).toImage(), text);
            QVERIFY(ink.solid >= 12);
            QVERIFY2(ink.offColour == 0, dark ? "dark theme" : "light theme");
        }
        QVERIFY(style::lightColours().text != style::darkColours().text);
    }

    void translucentColourDrawsATranslucentIcon()
    {
        QColor faint(Qt::black);
        faint.setAlphaF(0.35);
        const IconInk ink = iconInkOf(ui::icon(ui::Icon::Edit, faint).pixmap(QSize(24, 24), 1.0).toImage(), faint);
        QVERIFY(ink.pixels > 30);
        QVERIFY2(qAbs(ink.strongest - faint.alpha()) <= 2, qPrintable(QString::number(ink.strongest)));
    }

    // The app bar's buttons disabled (a report's PDF while it loads, its reload before a
    // first request), in both themes: their icon and their label read on the bar's button by
    // 3:1 and are dimmed, fainter than enabled (at most 1/1.25 of the contrast), so that a
    // disabled button does not look enabled.
    void disabledOnTheAppBarItIsDimmedAndStillSeen_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("label");
        QTest::newRow("icon and label, light") << false << "PDF";
        QTest::newRow("icon alone, light") << false << QString();
        QTest::newRow("icon and label, dark") << true << "PDF";
        QTest::newRow("icon alone, dark") << true << QString();
    }
    void disabledOnTheAppBarItIsDimmedAndStillSeen()
    {
        QFETCH(bool, dark);
        QFETCH(QString, label);
        const QString sheetBefore = qApp->styleSheet();
        const QPalette paletteBefore = QApplication::palette();
        const bool darkBefore = style::darkTheme();
        const auto restore = qScopeGuard([&] {
            qApp->setStyleSheet(sheetBefore);
            QApplication::setPalette(paletteBefore);
            style::darkTheme() = darkBefore;
        });
        applyAppTheme(dark ? darkTheme() : lightTheme());
        QFrame bar;
        bar.setProperty("appBar", true);
        auto* row = new QHBoxLayout(&bar);
        auto* button = new QPushButton(label, &bar);
        button->setIcon(ui::icon(ui::Icon::Download, style::colours().onFill));
        button->setIconSize(QSize(22, 22));
        row->addStretch(1);
        row->addWidget(button);
        bar.resize(300, 56);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        const auto contrastOf = [&](QRect region) {
            const QImage image = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
            return testing_support::inkIn(image, region.translated(button->pos())).contrast;
        };
        // The icon and the label, each inside the button's padding.
        const QRect inner = button->rect().adjusted(4, 4, -4, -4);
        const int iconEnd = inner.left() + (label.isEmpty() ? inner.width() : 30);
        const QRect icon(inner.left(), inner.top(), iconEnd - inner.left(), inner.height());
        const QRect text(iconEnd, inner.top(), inner.right() - iconEnd, inner.height());
        const double iconOn = contrastOf(icon);
        const double textOn = label.isEmpty() ? 0 : contrastOf(text);
        button->setEnabled(false);
        QCoreApplication::processEvents();
        const double iconOff = contrastOf(icon);
        QVERIFY2(iconOff >= 3.0 && iconOff <= iconOn / 1.25,
                 qPrintable(QStringLiteral("icon %1 disabled, %2 enabled").arg(iconOff, 0, 'f', 2).arg(iconOn, 0, 'f', 2)));
        if (!label.isEmpty()) {
            const double textOff = contrastOf(text);
            QVERIFY2(textOff >= 3.0 && textOff <= textOn / 1.25,
                     qPrintable(QStringLiteral("label %1 disabled, %2 enabled").arg(textOff, 0, 'f', 2).arg(textOn, 0, 'f', 2)));
        }
    }
};

KELMO_TEST(AppIconsTest)
#include "tst_app_icons.moc"
