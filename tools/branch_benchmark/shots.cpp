// Screenshots of the branch screens against the running development back-end (ports 8765 and
// 8766), in both themes, taken from the window system (so the web view's own drawing shows):
//   kelmo_branch_benchmark shots <folder>     (under an X server: QT_QPA_PLATFORM=xcb; the folder is made
//   when missing)
// A screen that does not load (no back-end, an error shown, nothing to list) ends it with a
// message naming the screen and exit status 1.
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
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>

namespace {

// What went wrong (a screen that did not load, unless `screenLoaded`); the shots stop there.
struct ShotFailure {
    // Printed after the program's name and followed by a full stop, so the text has to come
    // without its own.
    QString what;
    // Set when the folder or a picture could not be written. The hint about starting the back-end
    // is then left out, as it would not help.
    bool screenLoaded = false;
};

// The message is built by the caller even when `ok` holds, so the expressions in it must be valid
// in both cases. The failure leaves `screenLoaded` false and goes up to runShots().
void require(bool ok, const QString& what)
{
    if (!ok)
        throw ShotFailure{what};
}

// Waits for `f` to hold, at most `ms`; a wait that runs out stops the shots.
template <typename F>
void waitFor(const QString& what, F f, int ms = 15000)
{
    // qWaitFor() keeps the event loop running between its checks, so replies and painting go on
    // during the wait. The message gives whole seconds: 15000 ms reads as 15 s.
    require(QTest::qWaitFor(f, ms), what + QStringLiteral(" (waited %1 s)").arg(ms / 1000));
}

// A screen has loaded when it shows no error (`errorLabel`, when it has one) and its list
// `listName` has rows.
void requireLoaded(QWidget* page, const QString& screen, const char* listName, const char* errorLabel = "errorText")
{
    // A page without such a label counts as showing no error. The text is picked with a null check
    // because the message is put together before require() can look at its condition.
    auto* error = page->findChild<QLabel*>(QString::fromLatin1(errorLabel));
    require(!error || !error->isVisibleTo(page), screen + QStringLiteral(" did not load: ") + (error ? error->text() : QString()));
    // A null `listName` skips the row check, for a screen that has no list or whose list may still
    // be empty at that point.
    if (listName) {
        auto* list = page->findChild<QAbstractItemView*>(QString::fromLatin1(listName));
        require(list && list->model() && list->model()->rowCount() > 0, screen + QStringLiteral(" did not load: its list is empty"));
    }
}

// Picks an entry by its shown text, which has to match exactly. setCurrentIndex() alone does not
// emit activated(), so the signal is sent by hand, as if a user had chosen. An entry that is not
// offered ends the shots with its name in the message.
void choose(QWidget* root, const char* name, const QString& item)
{
    auto* box = root->findChild<QComboBox*>(QString::fromLatin1(name));
    const int i = box->findText(item);
    require(i >= 0, QString::fromLatin1(name) + QStringLiteral(" offers no ") + item);
    box->setCurrentIndex(i);
    emit box->activated(i);
}

// Declared ahead because runShots() calls it and its body comes later; the two anonymous
// namespaces of a source file are one and the same.
int runAllShots(const QString& folder);

} // namespace

// The one place that turns a ShotFailure into a message and exit status 1. Other exceptions are
// not caught here.
int runShots(const QString& folder)
{
    try {
        return runAllShots(folder);
    } catch (const ShotFailure& failure) {
        std::fprintf(stderr, "kelmo_branch_benchmark shots: %s.\n", qPrintable(failure.what));
        if (!failure.screenLoaded)
            std::fprintf(stderr, "The shots need the development back-end on 127.0.0.1:8765 and 127.0.0.1:8766: "
                                 "tools/run_dev.sh, or ./build/tools/dev_backend/kelmo_dev_backend.\n");
        return 1;
    }
}

namespace {

// Goes through all screens once per theme in a single window, each screen replacing the one
// before. A failure leaves by exception, and the pictures saved until then stay in the folder.
int runAllShots(const QString& folder)
{
    // The folder is made when it is missing, as the other benchmarks do.
    if (!QDir().mkpath(folder))
        throw ShotFailure{QStringLiteral("the folder ") + folder + QStringLiteral(" could not be made"), true};
    // Set before the first page is made, so that the pages' requests go to the local back-end.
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
    // Gives the window system time to put the window on the screen before the first grab.
    QTest::qWait(500);
    auto shot = [&](const QString& name) {
        // The wait runs the event loop, so layouts and queued updates can settle before the
        // repaint and the grab.
        QTest::qWait(400);
        window.repaint();
        const QPixmap pm = window.screen()->grabWindow(window.winId());
        // The file format follows from the .png ending, and save() answers false when the file
        // cannot be written.
        if (!pm.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")))
            throw ShotFailure{QStringLiteral("the shot ") + name + QStringLiteral(" could not be saved in ") + folder, true};
        std::printf("%s\n", qPrintable(name));
    };
    for (bool dark : {false, true}) {
        // The theme is switched before the pages of this round are made. The suffix below keeps
        // the dark pictures from overwriting the light ones.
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
        // Keys are sent one by one, so the field handles them as typing; setText() would not emit
        // textEdited().
        QTest::keyClicks(form->findChild<QLineEdit*>(QStringLiteral("jinaKuhaniField")), QStringLiteral("yohana mwakyusa"));
        shot(QStringLiteral("taarifa_two_priests") + t);

        // The branch report: MBEYA, the sheet, the branches without a zone and the dialog.
        auto* report = new TawiReportPage();
        nav->replaceAll(report);
        const QString branchReport = QStringLiteral("the branch report");
        waitFor(branchReport + QStringLiteral(" did not load"),
                [&] { return report->findChild<QWidget*>(QStringLiteral("refreshButton"))->isEnabled(); });
        // No zone is chosen yet, so only the error label is checked. The rows are required once
        // MBEYA is chosen.
        requireLoaded(report, branchReport, nullptr);
        shot(QStringLiteral("report_no_zone_chosen") + t);
        choose(report, "zoneFilter", QStringLiteral("MBEYA"));
        requireLoaded(report, branchReport, "branchList");
        shot(QStringLiteral("report_mbeya") + t);
        auto* list = report->findChild<card_list::CardListView*>(QStringLiteral("branchList"));
        // visualRect() is in the coordinates of the viewport, so the click goes there and not to
        // the view itself. Row 0 exists, as requireLoaded() has just found rows.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        waitFor(QStringLiteral("the branch sheet did not open"), [&] { return nav->topOverlay() != nullptr; });
        shot(QStringLiteral("report_sheet") + t);
        // The overlay has to go before the next one is awaited: that wait only asks whether there
        // is a top overlay, and a sheet left open would satisfy it at once.
        nav->closeAllOverlays();
        choose(report, "zoneFilter", QStringLiteral("BILA KANDA"));
        requireLoaded(report, branchReport + QStringLiteral(" without a zone"), "branchList");
        shot(QStringLiteral("report_bila_kanda") + t);
        // Aims at the button within row 0; the click on the middle of a row, above, is the one
        // that opens the sheet.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->buttonRect(0).center());
        waitFor(QStringLiteral("the zone dialog did not open"), [&] { return nav->topOverlay() != nullptr; });
        shot(QStringLiteral("report_set_zone") + t);
        nav->closeAllOverlays();

        // The viewer: a PDF and a picture from the back-end's uploads.
        for (const char* file : {"cheti_sample.pdf", "cheti_sample.png"}) {
            auto* viewer = new ChetiViewerPage(QStringLiteral("http://127.0.0.1:8765/uploads/") + QString::fromLatin1(file),
                                               QStringLiteral("NYIBUKO"));
            nav->replaceAll(viewer);
            const QString screen = QStringLiteral("the viewer of ") + QString::fromLatin1(file);
            waitFor(screen + QStringLiteral(" did not load"),
                    [&] { return !viewer->findChild<QWidget*>(QStringLiteral("chetiSpinner"))->isVisible(); }, 60000);
            // The viewer names its error label differently and has no list to check.
            requireLoaded(viewer, screen, nullptr, "chetiError");
            // A hidden spinner does not prove that the document is already drawn, so its content
            // gets another 2.5 seconds on top of the pause in `shot`.
            QTest::qWait(2500);
            // section() takes what follows the first dot, so cheti_sample.pdf gives
            // viewer_pdf_light.
            shot(QStringLiteral("viewer_") + QString::fromLatin1(file).section(QLatin1Char('.'), 1) + t);
        }

        // The delegates form and report.
        auto* delegates = new WajumbeMkutanoMkuuPage();
        nav->replaceAll(delegates);
        // The branch names of the picker load with the form.
        waitFor(QStringLiteral("the delegates form's branch names did not load"),
                [&] { return !delegates->findChild<QWidget*>(QStringLiteral("faraghaRefreshButton"))->property("busy").toBool(); });
        QTest::qWait(600);
        QTest::keyClicks(delegates->findChild<QLineEdit*>(QStringLiteral("majinaField")), QStringLiteral("YOHANA PETRO MWAKYUSA"));
        choose(delegates, "kandaField", QStringLiteral("MBEYA"));
        shot(QStringLiteral("wajumbe_form") + t);
        // The picker is opened from the keyboard: the field takes the focus, then receives a
        // space.
        delegates->findChild<QWidget*>(QStringLiteral("faraghaField"))->setFocus();
        QTest::keyClick(delegates->findChild<QWidget*>(QStringLiteral("faraghaField")), Qt::Key_Space);
        waitFor(QStringLiteral("the branch picker did not open"), [&] { return nav->topOverlay() != nullptr; });
        // The overlay takes the place of the page here, so the list and the error label are looked
        // for inside it.
        requireLoaded(nav->topOverlay(), QStringLiteral("the branch picker"), "faraghaList");
        shot(QStringLiteral("wajumbe_branch_picker") + t);
        nav->closeAllOverlays();
        auto* delegateReport = new WajumbeMkutanoMkuuReportPage();
        nav->replaceAll(delegateReport);
        const QString delegatesReport = QStringLiteral("the delegates report");
        waitFor(delegatesReport + QStringLiteral(" did not load"),
                [&] { return delegateReport->findChild<QWidget*>(QStringLiteral("refreshButton"))->isEnabled(); });
        requireLoaded(delegateReport, delegatesReport, "delegateList");
        shot(QStringLiteral("wajumbe_report_all") + t);
        // The rows were checked before this choice, so a zone without delegates gives a picture of
        // an empty list and not a failure.
        choose(delegateReport, "zoneFilter", QStringLiteral("MBEYA"));
        shot(QStringLiteral("wajumbe_report_mbeya") + t);

        // The assembly list.
        auto* assembly = new MkutanoMakuhaniManabiiPage();
        nav->replaceAll(assembly);
        const QString assemblyList = QStringLiteral("the assembly list");
        waitFor(assemblyList + QStringLiteral(" did not load"),
                [&] { return assembly->findChild<QWidget*>(QStringLiteral("refreshButton"))->isEnabled(); });
        requireLoaded(assembly, assemblyList, "assemblyList");
        shot(QStringLiteral("assembly_all") + t);
        assembly->findChild<QPushButton*>(QStringLiteral("chip_Manabii"))->click();
        auto* zone = assembly->findChild<QComboBox*>(QStringLiteral("zoneFilter"));
        // Looks for the value stored with the entry and not for its shown text, which is why
        // choose() is not used here.
        const int mbeya = zone->findData(QStringLiteral("MBEYA"));
        require(mbeya >= 0, QStringLiteral("the assembly list offers no MBEYA"));
        zone->setCurrentIndex(mbeya);
        emit zone->activated(mbeya);
        shot(QStringLiteral("assembly_manabii_mbeya") + t);
    }
    return 0;
}

} // namespace
