// Measures the feedback report with N submissions (both form versions, with the analysis) on
// a loopback fake server: the time from "Omba Ripoti" to the first rows shown, and the time
// and peak memory of the filtered PDF export of all of them.
//   kelmo_feedback_benchmark [submissions=500] [runs=5] [folder for screenshots of both themes]
#include "core/app_theme.h"
#include "core/reply_caps.h"
#include "feedback/katiba_feedback_report_page.h"
#include "support/fake_share_service.h"
#include "support/fake_url_opener.h"
#include "support/fake_user_folders.h"
#include "support/feedback_samples.h"
#include "support/test_helpers.h"
#include "ui/navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStackedWidget>
#include <QTest>
#include <QTemporaryDir>
#include <QToolButton>
#include <algorithm>
#include <cstdio>

namespace {

// Peak resident memory of the process so far, in KiB (VmHWM).
long peakKiB()
{
    // Linux only: elsewhere the file is missing and the result is -1, as it is when the line is
    // not found. A line such as "VmHWM: 20480 kB" loses its six-character label and yields 20480.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Resident memory at this moment, in KiB, or -1 if unknown. Unlike the peak, it can fall again
// when memory is released.
long currentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Sorts its own copy, so the caller's list keeps its order. An even count gives the upper of the
// two middle values (index 2 of four), and an empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

} // namespace

// Loads the report `runs` times, each on a new page, then exports from the last page, which stays
// open, and finally takes the screenshots from that same page if a folder was named.
int main(int argc, char** argv)
{
    // Must come before the QApplication, which picks its platform plugin while being constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The reply caps of the scripts that answer with pages of records, as the program has them.
    reply_caps::install();
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 500;
    // Must be at least 1: the export needs the page left by the last load, and the fastest time is
    // read from a list that may not be empty.
    const int runs = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5;

    testing_support::TwoServers servers;
    FakeShareService share;
    FakeUrlOpener opener;
    FakeUserFolders folders;
    const Json rows = feedback_samples::rows(count);
    // Both replies are turned into bytes once, before any timing, so the cost of writing the JSON
    // is not counted in the loads.
    const QByteArray listBody = json::dumpUtf8(Json{{"success", true}, {"data", rows}});
    const QByteArray analyticsBody = json::dumpUtf8(Json{{"success", true}, {"data", feedback_samples::analytics(rows)}});
    servers.primary.route(QStringLiteral("get_katiba_feedback.php"), FakeReply::text(listBody, 200, "application/json"));
    servers.primary.route(QStringLiteral("get_katiba_feedback_analytics.php"), FakeReply::text(analyticsBody, 200, "application/json"));
    std::printf("submissions: %d (list reply %.1f KiB)\n", count, listBody.size() / 1024.0);

    Navigator navigator;
    navigator.resize(1280, 900);
    navigator.show();
    QList<double> loads;
    for (int run = 0; run < runs; ++run) {
        auto* page = new KatibaFeedbackReportPage(Json{{"id", 1}, {"role", "admin"}});
        navigator.push(page);
        // Lets the new page settle before the clock starts, so that building and pushing it stay
        // out of the load time.
        QCoreApplication::processEvents();
        auto* body = page->findChild<QStackedWidget*>(QStringLiteral("feedbackBody"));
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("requestReportButton")), Qt::LeftButton);
        testing_support::waitUntil([&] { return body->currentIndex() == 3; }, 30000);
        // The first rows are on screen once they are painted.
        QCoreApplication::processEvents();
        // Rendering into a picture forces the painting to happen now, inside the measured time.
        page->grab();
        loads << timer.nsecsElapsed() / 1e6;
        // With 5 runs the first four pages are removed and the fifth is kept for the exports.
        if (run + 1 < runs)
            navigator.popPage(page);
    }
    std::printf("load to first rows: median %.1f ms, best %.1f ms (%d runs)\n", median(loads), *std::min_element(loads.begin(), loads.end()), runs);

    auto* page = qobject_cast<KatibaFeedbackReportPage*>(navigator.currentPage());
    QList<double> exports;
    // Taken after all the loads, so it already includes the open report and its rows.
    long before = currentKiB();
    long peak = 0;
    for (int run = 0; run < runs; ++run) {
        // An export counts as finished when the fake share service has recorded one more call than
        // before the click.
        const int shared = int(share.calls.size());
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("exportPdfButton")), Qt::LeftButton);
        testing_support::waitUntil([&] { return share.calls.size() > shared; }, 120000);
        exports << timer.nsecsElapsed() / 1e6;
        // The system's mark covers the whole life of the process, so this figure includes the
        // loads and not the exports alone.
        peak = std::max(peak, peakKiB());
    }
    const QString path = share.calls.last().filePath;
    std::printf("filtered export of %d submissions: median %.0f ms, best %.0f ms; file %.1f KiB\n", count, median(exports),
                *std::min_element(exports.begin(), exports.end()), QFileInfo(path).size() / 1024.0);
    std::printf("memory: resident before the exports %.1f MiB, peak of the process %.1f MiB\n", before / 1024.0, peak / 1024.0);
    std::printf("PDF: %s\n", qPrintable(path));

    if (argc > 3) {
        // Screenshots of the report in both themes: the analysis, open tiles of both versions
        // and the extra-comments view.
        const QString folder = QString::fromLocal8Bit(argv[3]);
        // The folder has to exist before anything is saved there. QFile::copy leaves an existing
        // file untouched, so a fresh PDF needs a folder without an earlier one.
        QDir().mkpath(folder);
        QFile::copy(path, folder + QStringLiteral("/filtered_export.pdf"));
        auto tiles = page->findChildren<QWidget*>(QStringLiteral("feedbackTile"));
        // With fewer than three tiles, the missing ones are skipped.
        for (int i : {0, 2})
            if (i < tiles.size())
                tiles[i]->findChild<QToolButton*>(QStringLiteral("tileHeader"))->click();
        for (const bool dark : {false, true}) {
            // The theme is switched on the open page; the events processed before each picture let
            // the new look take effect.
            applyAppTheme(dark ? darkTheme() : lightTheme());
            const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            auto* scroll = page->findChild<QWidget*>(QStringLiteral("reportScroll"));
            QCoreApplication::processEvents();
            navigator.grab().save(folder + QStringLiteral("/report_top_") + theme + QStringLiteral(".png"));
            if (auto* area = qobject_cast<QScrollArea*>(scroll)) {
                auto* list = page->findChild<QWidget*>(QStringLiteral("feedbackList"));
                // The list's top is converted to the coordinates of the scrolled content, less 40
                // pixels to keep some space above it: a list starting at 900 scrolls to 860.
                area->verticalScrollBar()->setValue(list->mapTo(area->widget(), QPoint(0, 0)).y() - 40);
                QCoreApplication::processEvents();
                navigator.grab().save(folder + QStringLiteral("/report_tiles_") + theme + QStringLiteral(".png"));
                // Back to the top, or the next theme's first picture would show the tiles instead.
                area->verticalScrollBar()->setValue(0);
            }
            page->findChild<QAbstractButton*>(QStringLiteral("extraCommentsButton"))->click();
            QCoreApplication::processEvents();
            // Keeps the event loop turning for 100 ms so the view can finish appearing before the
            // picture is taken.
            QTest::qWait(100);
            navigator.grab().save(folder + QStringLiteral("/extra_comments_") + theme + QStringLiteral(".png"));
            // Without this the comments view would still cover the report in the next theme's
            // pictures.
            navigator.closeAllOverlays();
            QCoreApplication::processEvents();
        }
    }
    return 0;
}
