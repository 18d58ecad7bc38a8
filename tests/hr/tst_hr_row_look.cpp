// How a register's table draws its row buttons: on a selected row (filled with the highlight)
// every button's glyph must still stand out from what is drawn behind it, in both themes.
#include "core/app_theme.h"
#include "core/theme_provider.h"
#include "hr_fixture.h"
#include "support/colour_contrast.h"
#include "support/test_registry.h"

#include <QImage>
#include <cmath>

using hr::RowAction;
using hr_testing::Fixture;

namespace {

// The strongest contrast between the glyph area of a button and the colour just inside its
// left edge (the background the glyph is drawn on).
double glyphContrast(const QImage& image, const QRect& button)
{
    const QRgb background = image.pixel(button.left() + 4, button.center().y());
    double best = 1.0;
    const QRect glyph = button.adjusted(6, 6, -6, -6);
    for (int y = glyph.top(); y <= glyph.bottom(); ++y)
        for (int x = glyph.left(); x <= glyph.right(); ++x)
            best = std::max(best, testing_support::contrastRatio(image.pixel(x, y), background));
    return best;
}

} // namespace

class HrRowLookTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        ThemeProvider::instance().toggleTheme(false);
        applyAppTheme(lightTheme());
    }

    void selectedRowButtonsStayVisible_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void selectedRowButtonsStayVisible()
    {
        QFETCH(bool, dark);
        ThemeProvider::instance().toggleTheme(dark);
        applyAppTheme(dark ? darkTheme() : lightTheme());
        Fixture f;
        const QString view = QStringLiteral("leave");
        f.setRows(view, Json::array({Json{{"id", 1}, {"employee_name", "Asha"}, {"days_requested", 5}, {"status", "Inasubiri"}},
                                     Json{{"id", 2}, {"employee_name", "Juma"}, {"days_requested", 2}, {"status", "Inasubiri"}}}));
        f.open();
        f.go(view);
        HrRecordsView* table = f.table(view);
        QVERIFY(testing_support::waitUntil([&] { return table->model()->rowCount() == 2; }));
        table->selectRow(0);
        QCoreApplication::processEvents();
        const QImage image = table->viewport()->grab().toImage();
        for (RowAction action : {RowAction::Edit, RowAction::Status, RowAction::Delete}) {
            for (int row : {0, 1}) {
                const QRect r = table->actionRect(row, action);
                QVERIFY(!r.isEmpty());
                const double c = glyphContrast(image, r);
                QVERIFY2(c >= 3.0, qPrintable(QStringLiteral("row %1, %2: contrast %3")
                                                  .arg(QString::number(row), HrRowActionsDelegate::toolTip(action), QString::number(c, 'f', 2))));
            }
        }
    }
};

KELMO_TEST(HrRowLookTest)
#include "tst_hr_row_look.moc"
