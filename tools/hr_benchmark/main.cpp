// Measures the HR screen with N records in each register of the development back-end's HR
// scripts (served on loopback in this process, on a thread of their own as a server is a
// program of its own): the time from opening the screen to its first view painted (the twelve
// reads included), the time of each switch between views, the time of a keystroke in the
// employee search until the table and the field are painted again, and how many widgets a
// register's table holds (a model/view table holds a handful, whatever N is).
//   kelmo_hr_benchmark [records per register=5000] [runs=5] [folder for screenshots of both themes]
// With KELMO_HR_BENCHMARK_SERVER_ON_GUI_THREAD=1 the scripts are served on the window's thread
// instead (their time then counts as the screen's).
#include "core/app_theme.h"
#include "core/reply_caps.h"
#include "core/server_config.h"
#include "hr/hr_dashboard_page.h"
#include "hr/hr_register_view.h"
#include "hr_routes.h"
#include "support/test_helpers.h"
#include "ui/navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStackedWidget>
#include <QThread>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstdio>

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

const QStringList kViews{"dashboard", "employees", "attendance", "leave", "payroll", "performance", "recruitment",
                         "training", "disciplinary", "ess", "complaints", "reports", "analytics"};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // The reply caps of the scripts that answer with pages of records, as the program has them.
    reply_caps::install();
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5000;
    const int runs = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5;

    testing_support::TwoServers servers;
    QThread serverThread;
    QObject serverContext;
    FakeServer* threadServer = nullptr;
    if (qEnvironmentVariableIntValue("KELMO_HR_BENCHMARK_SERVER_ON_GUI_THREAD") == 1) {
        registerHrRoutes(servers.primary, count);
        std::printf("records per register: %d (served on the window's thread)\n", count);
    } else {
        serverThread.start();
        serverContext.moveToThread(&serverThread);
        QMetaObject::invokeMethod(
            &serverContext,
            [&] {
                threadServer = new FakeServer();
                if (!threadServer->listen())
                    qFatal("cannot listen on loopback");
                registerHrRoutes(*threadServer, count);
            },
            Qt::BlockingQueuedConnection);
        ServerConfig::setForTesting(threadServer->url(), servers.secondary.url(QStringLiteral("kdt/new/api/")));
        std::printf("records per register: %d (served on a thread of their own)\n", count);
    }

    Navigator navigator;
    navigator.resize(1280, 860);
    navigator.show();
    QList<double> loads;
    HrDashboardPage* page = nullptr;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        page = new HrDashboardPage();
        navigator.push(page);
        auto* body = page->findChild<QStackedWidget*>(QStringLiteral("hrBody"));
        testing_support::waitUntil([&] { return body->currentIndex() == 1; }, 60000);
        QCoreApplication::processEvents();
        page->grab();
        loads << timer.nsecsElapsed() / 1e6;
        if (run + 1 < runs) {
            navigator.popPage(page);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    std::printf("open to first view (twelve reads, %d runs): median %.0f ms, best %.0f ms, worst %.0f ms\n", runs, median(loads),
                *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()));

    // Every switch, painted, three rounds over the thirteen views.
    QList<double> switches;
    QString slowest;
    double slowestMs = 0;
    for (int round = 0; round < 3; ++round) {
        for (const QString& key : kViews) {
            auto* entry = page->findChild<QToolButton*>(QStringLiteral("hrNav_") + key);
            QElapsedTimer timer;
            timer.start();
            entry->click();
            QCoreApplication::processEvents();
            page->grab();
            const double ms = timer.nsecsElapsed() / 1e6;
            switches << ms;
            if (ms > slowestMs) {
                slowestMs = ms;
                slowest = key;
            }
        }
    }
    std::printf("switching views (%lld switches, painted): median %.1f ms, worst %.1f ms (%s)\n", qlonglong(switches.size()), median(switches),
                slowestMs, qPrintable(slowest));

    // The employees' live search over all of them: each keystroke timed until the field and
    // the table (what a keystroke changes) are painted again; a few letters typed and erased,
    // `runs` times.
    auto* employees = page->findChild<HrRegisterView*>(QStringLiteral("hrView_employees"));
    QLineEdit* search = employees->searchField();
    page->findChild<QToolButton*>(QStringLiteral("hrNav_employees"))->click();
    QCoreApplication::processEvents();
    search->setFocus();
    QList<double> keystrokes;
    auto timeKey = [&](Qt::Key key) {
        QElapsedTimer typing;
        typing.start();
        QTest::keyClick(search, key);
        QCoreApplication::processEvents();
        search->grab();
        employees->table()->grab();
        keystrokes << typing.nsecsElapsed() / 1e6;
    };
    for (int run = 0; run < std::max(runs, 1); ++run) {
        for (Qt::Key key : {Qt::Key_A, Qt::Key_S, Qt::Key_H})
            timeKey(key);
        for (int i = 0; i < 3; ++i)
            timeKey(Qt::Key_Backspace);
    }
    std::printf("employee search over %d employees (%lld keystrokes, painted): median %.1f ms, worst %.1f ms\n", count,
                qlonglong(keystrokes.size()), median(keystrokes), *std::max_element(keystrokes.begin(), keystrokes.end()));
    search->clear();

    for (const QString& key : {QStringLiteral("employees"), QStringLiteral("leave"), QStringLiteral("payroll")}) {
        auto* view = page->findChild<HrRegisterView*>(QStringLiteral("hrView_") + key);
        std::printf("table %s: %d rows, %lld widgets inside the table\n", qPrintable(key), view->table()->model()->rowCount(),
                    qlonglong(view->table()->findChildren<QWidget*>().size()));
    }

    if (argc > 3) {
        const QString folder = QString::fromLocal8Bit(argv[3]);
        QDir().mkpath(folder);
        for (const bool dark : {false, true}) {
            applyAppTheme(dark ? darkTheme() : lightTheme());
            const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            for (const QString& key : {QStringLiteral("dashboard"), QStringLiteral("reports"), QStringLiteral("analytics"),
                                       QStringLiteral("employees"), QStringLiteral("leave"), QStringLiteral("payroll"),
                                       QStringLiteral("complaints"), QStringLiteral("disciplinary")}) {
                page->findChild<QToolButton*>(QStringLiteral("hrNav_") + key)->click();
                QCoreApplication::processEvents();
                QTest::qWait(50);
                navigator.grab().save(folder + QStringLiteral("/hr_") + key + QStringLiteral("_") + theme + QStringLiteral(".png"));
            }
        }
    }
    if (threadServer) {
        QMetaObject::invokeMethod(&serverContext, [&] { delete threadServer; }, Qt::BlockingQueuedConnection);
        serverThread.quit();
        serverThread.wait();
    }
    return 0;
}
