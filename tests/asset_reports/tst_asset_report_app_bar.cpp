// The app bar of each asset report: every button's icon stands out from the bar it sits on,
// in both themes (an icon drawn in the bar's own colour cannot be seen).
#include "asset_registers/mali_kitaifa_reports_page.h"
#include "asset_registers/mali_tawi_reports_page.h"
#include "asset_registers/mali_zote_reports_page.h"
#include "asset_reports_fixture.h"
#include "core/app_theme.h"
#include "core/theme_provider.h"
#include "support/colour_contrast.h"
#include "support/test_registry.h"
#include "ui/app_bar.h"

#include <QAbstractButton>
#include <QImage>
#include <QPainter>
#include <cmath>

using asset_reports_testing::Fixture;

namespace {

// The icon drawn on the bar's colour, and the strongest contrast any of its pixels has there.
double iconContrastOn(const QIcon& icon, const QSize& size, QRgb bar)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor::fromRgb(bar));
    QPainter p(&image);
    icon.paint(&p, QRect(QPoint(0, 0), size));
    p.end();
    double best = 1.0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, testing_support::contrastRatio(image.pixel(x, y), bar));
    return best;
}

QWidget* openReport(Fixture& f, int which)
{
    switch (which) {
    case 0:
        return f.open<MaliZoteReportsPage>();
    case 1:
        return f.open<MaliKitaifaReportsPage>();
    default:
        return f.open<MaliTawiReportsPage>();
    }
}

} // namespace

class AssetReportAppBarTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        ThemeProvider::instance().toggleTheme(false);
        applyAppTheme(lightTheme());
    }

    void iconsStandOutFromTheBar_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("dark");
        const char* names[] = {"all levels", "national", "branch"};
        for (int which = 0; which < 3; ++which)
            for (bool dark : {false, true})
                QTest::addRow("%s, %s", names[which], dark ? "dark" : "light") << which << dark;
    }
    void iconsStandOutFromTheBar()
    {
        QFETCH(int, which);
        QFETCH(bool, dark);
        ThemeProvider::instance().toggleTheme(dark);
        const AppTheme& theme = dark ? darkTheme() : lightTheme();
        applyAppTheme(theme);
        Fixture f;
        f.servers.primary.route(QStringLiteral("*"), FakeReply::json(Json::array()));
        QWidget* page = openReport(f, which);
        auto* bar = page->findChild<AppBar*>();
        QVERIFY(bar);
        f.waitIdle(); // the refresh button shows its icon once the list is in
        QCoreApplication::processEvents();
        const QRgb background = theme.appBarBackground.rgb();
        int checked = 0;
        for (QAbstractButton* button : bar->findChildren<QAbstractButton*>()) {
            if (button == bar->backButton() || button->icon().isNull() || !button->isVisibleTo(bar))
                continue;
            ++checked;
            const double c = iconContrastOn(button->icon(), button->iconSize(), background);
            QVERIFY2(c >= 3.0, qPrintable(button->objectName() + QStringLiteral(": contrast ") + QString::number(c, 'f', 2) + QStringLiteral(" on ")
                                          + QColor::fromRgb(background).name()));
        }
        QVERIFY(checked > 0);
    }
};

KELMO_TEST(AssetReportAppBarTest)
#include "tst_asset_report_app_bar.moc"
