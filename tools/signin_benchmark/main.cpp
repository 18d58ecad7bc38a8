// Times a sign-in to the dashboard's figures and the opening of the members report, as a user
// does them, against servers given by address (the development back-end, or a TLS front of it):
//   kelmo_signin_benchmark PRIMARY_ROOT SECONDARY_API [runs=10] [trusted certificate, PEM] [sign-in]
// e.g. kelmo_signin_benchmark http://127.0.0.1:8765/ http://127.0.0.1:8766/kdt/new/api/ 10
// Each run starts as a new run of the program does (no one signed in, nothing cached), types
// the development back-end's zone user into the sign-in page and presses the button: the time
// until the dashboard shows today's registrations (its figures loaded), then the time from
// opening the members report to its first page shown (not with `sign-in` last: the sign-in
// only, for counting its connections). Prints each run and the medians.
#include "core/app_session.h"
#include "core/dashboard_page.h"
#include "core/login_page.h"
#include "members/reports_page.h"
#include "support/app_fixture.h"
#include "support/fake_connectivity.h"
#include "support/test_helpers.h"
#include "core/server_config.h"
#include "platform/http_client.h"
#include "platform/key_value_store.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: kelmo_signin_benchmark PRIMARY_ROOT SECONDARY_API [runs] [certificate.pem]\n");
        return 2;
    }
    const QString primary = QString::fromLocal8Bit(argv[1]);
    const QString secondary = QString::fromLocal8Bit(argv[2]);
    const int runs = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 10;
    const bool signInOnly = argc > 5 && QByteArrayView(argv[5]) == "sign-in";
    if (argc > 4 && QByteArrayView(argv[4]) != "-") {
        QFile pem(QString::fromLocal8Bit(argv[4]));
        if (!pem.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[4]);
            return 2;
        }
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(QSslCertificate::fromData(pem.readAll()));
        QSslConfiguration::setDefaultConfiguration(config);
    }
    QTemporaryDir store;
    KeyValueStore::setStorePathForTesting(store.filePath(QStringLiteral("store.json")));
    FakeConnectivityMonitor connectivity;
    ConnectivityMonitor::setInstance(&connectivity);

    QList<double> signIns;
    QList<double> reports;
    for (int run = 0; run < runs; ++run) {
        testing_support::resetApplicationState();
        LoginPage::resetRequestTimeout();
        ServerConfig::setForTesting(primary, secondary);
        Navigator navigator;
        navigator.resize(1280, 900);
        navigator.push(new LoginPage());
        navigator.show();
        QCoreApplication::processEvents();
        auto* page = qobject_cast<LoginPage*>(navigator.currentPage());
        QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("emailField")), QStringLiteral("juma@kelmo.example"));
        QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("passwordField")), QStringLiteral("Juma#2024"));
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("loginButton")), Qt::LeftButton);
        const bool shown = testing_support::waitUntil(
            [&] {
                auto* dashboard = qobject_cast<DashboardPage*>(navigator.currentPage());
                auto* today = dashboard ? dashboard->findChild<QLabel*>(QStringLiteral("todayRegistrationsText")) : nullptr;
                return today && today->text().endsWith(QLatin1String("wamesajiliwa leo"));
            },
            60000);
        const double signIn = timer.nsecsElapsed() / 1e6;
        if (!shown) {
            std::fprintf(stderr, "run %d: the dashboard's figures did not come\n", run + 1);
            return 1;
        }
        auto* dashboard = navigator.currentPage();
        const QString today = dashboard->findChild<QLabel*>(QStringLiteral("todayRegistrationsText"))->text();
        if (signInOnly) {
            std::printf("run %d: sign-in to the figures %.1f ms (\"%s\")\n", run + 1, signIn, qPrintable(today));
            testing_support::waitUntil([] { return HttpClient::requestsUnderWay() == 0; }, 30000);
            signIns << signIn;
            reports << 0;
            continue;
        }
        timer.restart();
        auto* report = new ReportsPage(*AppSession::instance().currentUser());
        navigator.push(report);
        const bool loaded = testing_support::waitUntil(
            [&] { return report->findChild<QStackedWidget*>(QStringLiteral("reportBody"))->currentIndex() != 0; }, 60000);
        const double open = timer.nsecsElapsed() / 1e6;
        if (!loaded) {
            std::fprintf(stderr, "run %d: the members report did not load\n", run + 1);
            return 1;
        }
        std::printf("run %d: sign-in to the figures %.1f ms (\"%s\"), members report %.1f ms\n", run + 1, signIn, qPrintable(today), open);
        std::fflush(stdout);
        signIns << signIn;
        reports << open;
        // Whatever the screens left running ends with them, as when the user signs out.
        navigator.popPage(report);
        QCoreApplication::processEvents();
        testing_support::waitUntil([] { return HttpClient::requestsUnderWay() == 0; }, 30000);
    }
    std::printf("sign-in to the figures: median %.1f ms (best %.1f); members report: median %.1f ms (best %.1f); %d runs\n",
                median(signIns), *std::min_element(signIns.begin(), signIns.end()), median(reports),
                *std::min_element(reports.begin(), reports.end()), runs);
    ConnectivityMonitor::setInstance(nullptr);
    return 0;
}
