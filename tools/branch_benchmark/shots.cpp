// Screenshots of the branch screens against the running development back-end (ports 8765 and
// 8766), in both themes, taken from the window system (so the web view's own drawing shows):
//   kelmo_branch_benchmark shots <folder>     (under an X server: QT_QPA_PLATFORM=xcb)
#include "branches/cheti_viewer_page.h"
#include "branches/mkutano_makuhani_manabii_page.h"
#include "branches/taarifa_za_tawi.h"
#include "branches/tawi_report_page.h"
#include "branches/wajumbe_mkutano_mkuu_page.h"
#include "branches/wajumbe_mkutano_mkuu_report_page.h"
#include "branches/card_list.h"
#include "core/app_theme.h"
#include "core/server_config.h"
#include "core/theme_provider.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>

namespace {

template <typename F>
bool waitFor(F f, int ms = 15000)
{
    return QTest::qWaitFor(f, ms);
}

void choose(QWidget* root, const char* name, const QString& item)
{
    auto* box = root->findChild<QComboBox*>(QString::fromLatin1(name));
    const int i = box->findText(item);
    box->setCurrentIndex(i);
    emit box->activated(i);
}

} // namespace

int runShots(const QString& folder)
{
    ServerConfig::setForTesting(QStringLiteral("http://127.0.0.1:8765/"), QStringLiteral("http://127.0.0.1:8766/kdt/new/api/"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("KELMO"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* nav = new Navigator(&window);
    layout->addWidget(nav);
    window.resize(1100, 820);
    window.move(0, 0);
    window.show();
    QTest::qWait(500);
    auto shot = [&](const QString& name) {
        QTest::qWait(400);
        window.repaint();
        const QPixmap pm = window.screen()->grabWindow(window.winId());
        pm.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        std::printf("%s\n", qPrintable(name));
    };
    for (bool dark : {false, true}) {
        ThemeProvider::instance().toggleTheme(dark);
        applyAppTheme(dark ? darkTheme() : lightTheme());
        const QString t = dark ? QStringLiteral("_dark") : QStringLiteral("_light");

        // The branch form: empty, then checked with its messages.
        auto* form = new TaarifaZaTawiPage();
        nav->replaceAll(form);
        shot(QStringLiteral("taarifa_empty") + t);
        form->findChild<QPushButton*>(QStringLiteral("submitButton"))->click();
        shot(QStringLiteral("taarifa_errors") + t);
        choose(form, "msimamiziField", QStringLiteral("INAONGOZWA NA MAKUHANI WAWILI"));
        form->findChild<QPushButton*>(QStringLiteral("nextPriestButton"))->click();
        QTest::keyClicks(form->findChild<QLineEdit*>(QStringLiteral("jinaKuhaniField")), QStringLiteral("yohana mwakyusa"));
        shot(QStringLiteral("taarifa_two_priests") + t);

        // The branch report: MBEYA, the sheet, the branches without a zone and the dialog.
        auto* report = new TawiReportPage();
        nav->replaceAll(report);
        waitFor([&] { return report->findChild<QWidget*>(QStringLiteral("refreshButton"))->isEnabled(); });
        shot(QStringLiteral("report_no_zone_chosen") + t);
        choose(report, "zoneFilter", QStringLiteral("MBEYA"));
        shot(QStringLiteral("report_mbeya") + t);
        auto* list = report->findChild<card_list::CardListView*>(QStringLiteral("branchList"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        waitFor([&] { return nav->topOverlay() != nullptr; });
        shot(QStringLiteral("report_sheet") + t);
        nav->closeAllOverlays();
        choose(report, "zoneFilter", QStringLiteral("BILA KANDA"));
        shot(QStringLiteral("report_bila_kanda") + t);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->buttonRect(0).center());
        waitFor([&] { return nav->topOverlay() != nullptr; });
        shot(QStringLiteral("report_set_zone") + t);
        nav->closeAllOverlays();

        // The viewer: a PDF and a picture from the back-end's uploads.
        for (const char* file : {"cheti_sample.pdf", "cheti_sample.png"}) {
            auto* viewer = new ChetiViewerPage(QStringLiteral("http://127.0.0.1:8765/uploads/") + QString::fromLatin1(file),
                                               QStringLiteral("NYIBUKO"));
            nav->replaceAll(viewer);
            waitFor([&] { return !viewer->findChild<QWidget*>(QStringLiteral("chetiSpinner"))->isVisible(); }, 60000);
            QTest::qWait(2500);
            shot(QStringLiteral("viewer_") + QString::fromLatin1(file).section(QLatin1Char('.'), 1) + t);
        }

        // The delegates form and report.
        auto* delegates = new WajumbeMkutanoMkuuPage();
        nav->replaceAll(delegates);
        QTest::qWait(600);
        QTest::keyClicks(delegates->findChild<QLineEdit*>(QStringLiteral("majinaField")), QStringLiteral("YOHANA PETRO MWAKYUSA"));
        choose(delegates, "kandaField", QStringLiteral("MBEYA"));
        shot(QStringLiteral("wajumbe_form") + t);
        delegates->findChild<QWidget*>(QStringLiteral("faraghaField"))->setFocus();
        QTest::keyClick(delegates->findChild<QWidget*>(QStringLiteral("faraghaField")), Qt::Key_Space);
        waitFor([&] { return nav->topOverlay() != nullptr; });
        shot(QStringLiteral("wajumbe_branch_picker") + t);
        nav->closeAllOverlays();
        auto* delegateReport = new WajumbeMkutanoMkuuReportPage();
        nav->replaceAll(delegateReport);
        waitFor([&] { return delegateReport->findChild<QWidget*>(QStringLiteral("refreshButton"))->isEnabled(); });
        shot(QStringLiteral("wajumbe_report_all") + t);
        choose(delegateReport, "zoneFilter", QStringLiteral("MBEYA"));
        shot(QStringLiteral("wajumbe_report_mbeya") + t);

        // The assembly list.
        auto* assembly = new MkutanoMakuhaniManabiiPage();
        nav->replaceAll(assembly);
        waitFor([&] { return assembly->findChild<QWidget*>(QStringLiteral("refreshButton"))->isEnabled(); });
        shot(QStringLiteral("assembly_all") + t);
        assembly->findChild<QPushButton*>(QStringLiteral("chip_Manabii"))->click();
        auto* zone = assembly->findChild<QComboBox*>(QStringLiteral("zoneFilter"));
        const int mbeya = zone->findData(QStringLiteral("MBEYA"));
        zone->setCurrentIndex(mbeya);
        emit zone->activated(mbeya);
        shot(QStringLiteral("assembly_manabii_mbeya") + t);
    }
    return 0;
}
