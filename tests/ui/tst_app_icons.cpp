// The application's icons: each one is read from its SVG file and drawn in the colour it is
// given, sharp at the pixel ratio it is shown at, in the theme's disabled colour when disabled,
// and (without a colour of its own) in the text colour of the theme that is on when
// it is drawn.
#include "support/test_registry.h"
#include "ui/app_icons.h"
#include "ui/style.h"

#include <QDir>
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
};

KELMO_TEST(AppIconsTest)
#include "tst_app_icons.moc"
