// Measures the asset reports with large loads:
// - flattening a load of N rows (50 pages of 800 by default) of the unified report, as the
//   server's flat rows and as stored records with item lists, into the report's rows and its
//   search index;
// - re-filtering those rows after a keystroke (several search texts) and after a level change;
// - the all-levels screen itself on a loopback server: the load of every page until the first
//   cards are shown, and a level change (filter and the cards redrawn);
// - the XLSX export of M records written and read back to bytes.
//   kelmo_asset_report_benchmark [rows=40000] [xlsx records=10000] [runs=5]
// With "--shots FOLDER [primary root]" it instead takes screenshots of the three reports and a
// single-asset report in both themes, with the data of a running development back-end
// (http://127.0.0.1:8765/ unless given).
// With "--memory [records=120] [photo bytes=2097152] [runs=3]" it instead loads the national
// report from a server in a process of its own whose list holds that many records, each with a
// site photo of that many bytes in Base64, and prints the reply's size, the time until the
// cards are shown, and the peak resident memory that the load added (from the kernel's
// high-water mark, reset before each load) against the reply's size.
#include "asset_registers/asset_report_rows.h"
#include "asset_registers/mali_kitaifa_reports_page.h"
#include "asset_registers/mali_tawi_reports_page.h"
#include "asset_registers/mali_zote_reports_page.h"
#include "core/app_theme.h"
#include "core/reply_caps.h"
#include "core/server_config.h"
#include "asset_registers/asset_report_widgets.h"
#include "platform/http_client.h"
#include "platform/xlsx_writer.h"
#include "support/fake_url_opener.h"
#include "support/test_helpers.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>

using namespace mali_reports;

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

double maximum(const QList<double>& values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}

const char* const kLevels[] = {"TAWI", "KANDA", "KANDA NDOGO", "KITAIFA"};
const char* const kRegions[] = {"DODOMA", "MBEYA", "ARUSHA", "DAR ES SALAAM", "MWANZA", "IRINGA", "TANGA", "KIGOMA"};

Json flatRow(int n)
{
    return Json{{"source", kLevels[n % 4]},
                {"asset_type", n % 3 == 0 ? "MALI KUU" : "MALI HAMISHIKA"},
                {"source_row_id", n / 3 + 1},
                {"asset_index", n % 3},
                {"owner", "Tawi la " + std::to_string(n % 700)},
                {"mkoa", kRegions[n % 8]},
                {"wilaya", "Wilaya " + std::to_string(n % 90)},
                {"kata", "Kata " + std::to_string(n % 400)},
                {"jina_mali", "Mali namba " + std::to_string(n)},
                {"gps_location", "-6." + std::to_string(n % 1000) + ", 35." + std::to_string(n % 997)},
                {"mahali_mali_ilipo", "Karibu na soko " + std::to_string(n % 50)},
                {"ukubwa", "2 ekari"},
                {"hali_usajili", n % 2 ? "Imesajiliwa" : "Haijasajiliwa"},
                {"namba_usajili", "NR-" + std::to_string(n)},
                {"aina", "Jengo"},
                {"muundo", "Tofali"},
                {"thamani_gharama", std::to_string(100000 + n)},
                {"ulinzi", "Ukuta, Mlinzi"},
                {"created_at", "2026-03-01 10:00:00"}};
}

// A stored record that flattens to four rows: its main asset, one fixed item, one movable
// item (the items as JSON text, as the entry screens send them) and one livestock item.
Json storedRecord(int n)
{
    Json r = flatRow(n);
    r.erase("source");
    r.erase("asset_type");
    r["id"] = n + 1;
    r["jina_tawi"] = "Tawi la " + std::to_string(n % 700);
    r["mali_zisizohamishika_json"] = json::dump(Json::array({Json{{"jina_mali", "Kiwanja " + std::to_string(n)}, {"ukubwa", "1 ekari"}}})).toStdString();
    r["mali_hamishika_json"] = json::dump(Json::array({Json{{"jina_mali_hamishika", "Gari " + std::to_string(n)}, {"namba_usajili", "T 1"}}})).toStdString();
    r["mifugo"] = Json::array({Json{{"aina_mfugo", "Ng'ombe"}, {"idadi_mfugo", n % 30}}});
    return r;
}

// Opens each report against the development back-end and saves what it shows.
int takeShots(const QString& folder, const QString& root)
{
    QDir().mkpath(folder);
    ServerConfig::setForTesting(root, root + QStringLiteral("kdt/new/api/"));
    ServerConfig::setLookupAddressesForTesting(ServerConfig::mapSearchAddress(), root + QStringLiteral("reverse"));
    MaliKitaifaReportsPage::setTimingForTesting(std::chrono::seconds(10), std::chrono::seconds(5), std::chrono::milliseconds(50));
    FakeUrlOpener opener;
    for (bool dark : {false, true}) {
        applyAppTheme(dark ? darkTheme() : lightTheme());
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        auto shoot = [&](QWidget* page, const QString& name, int openCards, const std::function<void(Navigator&)>& more = {}) {
            Navigator navigator;
            navigator.resize(1000, 820);
            navigator.show();
            navigator.push(page);
            auto* body = page->findChild<ReportBody*>(QStringLiteral("reportBody"));
            testing_support::waitUntil([&] { return !body->isLoadingShown(); }, 20000);
            QTest::qWait(dark ? 800 : 800);  // place names fill in
            QList<QToolButton*> headers;
            for (auto* b : page->findChildren<QToolButton*>(QStringLiteral("cardHeader")))
                if (b->isVisibleTo(page))
                    headers << b;
            for (int i = 0; i < std::min(openCards, int(headers.size())); ++i)
                headers[i]->setChecked(true);
            QTest::qWait(200);
            navigator.grab().save(folder + QLatin1Char('/') + name + QLatin1Char('_') + theme + QStringLiteral(".png"));
            if (more) {
                more(navigator);
                QTest::qWait(400);
                navigator.grab().save(folder + QLatin1Char('/') + name + QStringLiteral("_more_") + theme + QStringLiteral(".png"));
            }
        };
        shoot(new MaliTawiReportsPage(), QStringLiteral("mali_tawi"), 1);
        shoot(new MaliKitaifaReportsPage(), QStringLiteral("mali_kitaifa"), 1);
        shoot(new MaliZoteReportsPage(), QStringLiteral("mali_zote"), 2, [](Navigator& navigator) {
            for (auto* b : navigator.findChildren<QPushButton*>(QStringLiteral("assetReportButton")))
                if (b->isVisible()) {
                    b->click();
                    break;
                }
            testing_support::waitUntil([&] { return navigator.topOverlay() != nullptr; }, 10000);
        });
    }
    return 0;
}

// The resident memory of this process now, and its peak since the last reset, in bytes.
std::pair<qint64, qint64> residentMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    qint64 rss = 0;
    qint64 peak = 0;
    if (!status.open(QIODevice::ReadOnly))
        return {0, 0};
    for (const QByteArray& line : status.readAll().split('\n')) {
        const auto kib = [&line] { return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong() * 1024; };
        if (line.startsWith("VmRSS:"))
            rss = kib();
        else if (line.startsWith("VmHWM:"))
            peak = kib();
    }
    return {rss, peak};
}

// Starts the peak resident memory again from the present one.
void resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The national list of `records` records, each with a photo of `photoBytes` bytes in Base64.
QByteArray nationalListWithPhotos(int records, int photoBytes)
{
    QByteArray photo(photoBytes, Qt::Uninitialized);
    for (int i = 0; i < photoBytes; ++i)
        photo[i] = char((i * 131 + 7) & 0xff);
    const std::string base64 = photo.toBase64().toStdString();
    Json list = Json::array();
    for (int n = 0; n < records; ++n) {
        Json r = flatRow(n);
        r["id"] = n + 1;
        r["nchi"] = "TANZANIA";
        r["kanda"] = "KATI";
        r["jina_la_mali"] = "Mali namba " + std::to_string(n);
        r["picha_eneo_mali_name"] = "eneo.jpg";
        r["picha_eneo_mali_base64"] = base64;
        list.push_back(std::move(r));
    }
    return json::dumpUtf8(list);
}

// The server of --memory, in a process of its own so that its copy of the reply is not counted.
int servePhotos(int records, int photoBytes)
{
    FakeServer server;
    FakeReply list = FakeReply::text(nationalListWithPhotos(records, photoBytes), 200, "application/json; charset=utf-8");
    server.route(QStringLiteral("get_mali_kitaifa.php"), list);
    server.route(QStringLiteral("*"), FakeReply::json(Json{{"success", true}}));
    if (!server.listen())
        return 2;
    QTimer forget;
    QObject::connect(&forget, &QTimer::timeout, &server, &FakeServer::clearRequests);
    forget.start(200);
    std::printf("%d %lld\n", int(server.port()), qint64(list.body.size()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

int measureMemory(int records, int photoBytes, int runs)
{
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--serve-photos"), QString::number(records), QString::number(photoBytes)});
    if (!server.waitForStarted(10000) || !testing_support::waitUntil([&] { return server.canReadLine(); }, 120000)) {
        std::printf("the server did not start\n");
        return 1;
    }
    const QList<QByteArray> started = server.readLine().trimmed().split(' ');
    const QString root = QStringLiteral("http://127.0.0.1:%1/").arg(QString::fromLatin1(started.value(0)));
    const qint64 replyBytes = started.value(1).toLongLong();
    ServerConfig::setForTesting(root, root + QStringLiteral("kdt/new/api/"));
    ServerConfig::setLookupAddressesForTesting(root + QStringLiteral("maps/search/"), root + QStringLiteral("reverse"));
    MaliKitaifaReportsPage::setTimingForTesting(std::chrono::seconds(300), std::chrono::seconds(5), std::chrono::milliseconds(0));

    Navigator navigator;
    navigator.resize(1000, 900);
    navigator.show();
    // The network module is loaded, and the window drawn, before the base line is read.
    testing_support::runTask(HttpClient::send(HttpRequest::get(QUrl(root + QStringLiteral("ping.php")), std::chrono::seconds(10))));
    QCoreApplication::processEvents();

    std::printf("national report: %d records with photos of %d bytes (Base64); reply %.1f MiB\n", records, photoBytes,
                double(replyBytes) / (1024.0 * 1024.0));
    QList<double> ms, peakRatio, peakMiB, afterMiB;
    for (int run = 0; run < runs; ++run) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const qint64 base = residentMemory().first;
        resetPeakMemory();
        QElapsedTimer t;
        t.start();
        auto* page = new MaliKitaifaReportsPage();
        navigator.push(page);
        auto* body = page->findChild<ReportBody*>(QStringLiteral("reportBody"));
        const auto shown = [&] {
            int cards = 0;
            for (QWidget* card : page->findChildren<QWidget*>(QStringLiteral("kitaifaRecordCard")))
                cards += card->isVisibleTo(page) ? 1 : 0;
            return !body->isLoadingShown() && cards == records;
        };
        if (!testing_support::waitUntil(shown, 300000)) {
            std::printf("the report did not show the records: %s\n", qPrintable(body->message()));
            return 1;
        }
        ms << t.nsecsElapsed() / 1e6;
        const auto [rss, peak] = residentMemory();
        peakMiB << double(peak - base) / (1024.0 * 1024.0);
        peakRatio << double(peak - base) / double(replyBytes);
        afterMiB << double(rss - base) / (1024.0 * 1024.0);
        navigator.pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::printf("load until the %d cards are shown: median %.0f ms\n", records, median(ms));
    std::printf("peak resident memory added by the load: median %.0f MiB = %.2f x the reply (max %.2f x)\n", median(peakMiB),
                median(peakRatio), maximum(peakRatio));
    std::printf("resident memory added while the report is open: median %.0f MiB\n", median(afterMiB));
    server.kill();
    server.waitForFinished();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--serve-photos") {
        QCoreApplication core(argc, argv);
        return servePhotos(argc > 2 ? std::atoi(argv[2]) : 120, argc > 3 ? std::atoi(argv[3]) : 2 * 1024 * 1024);
    }
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // The reply caps of the scripts that answer with pages of records, as the program has them.
    reply_caps::install();
    if (argc > 1 && QByteArray(argv[1]) == "--memory")
        return measureMemory(argc > 2 ? std::atoi(argv[2]) : 120, argc > 3 ? std::atoi(argv[3]) : 2 * 1024 * 1024,
                             argc > 4 ? std::atoi(argv[4]) : 3);
    if (argc > 2 && QByteArray(argv[1]) == "--shots")
        return takeShots(QString::fromLocal8Bit(argv[2]), argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("http://127.0.0.1:8765/"));
    const int rows = argc > 1 ? std::atoi(argv[1]) : 40000;
    const int xlsxRecords = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    const int pages = (rows + MaliZoteReportsPage::kPageLimit - 1) / MaliZoteReportsPage::kPageLimit;

    // The replies as the client receives them: pages of parsed JSON.
    QList<Json> flatPages;
    for (int p = 0; p < pages; ++p) {
        Json page = Json::array();
        for (int i = p * MaliZoteReportsPage::kPageLimit; i < std::min(rows, (p + 1) * MaliZoteReportsPage::kPageLimit); ++i)
            page.push_back(flatRow(i));
        flatPages << page;
    }
    QList<Json> recordPages;
    for (int p = 0; p < pages; ++p) {
        Json page = Json::array();
        for (int i = p * MaliZoteReportsPage::kPageLimit / 4; i < std::min(rows / 4, (p + 1) * MaliZoteReportsPage::kPageLimit / 4); ++i)
            page.push_back(storedRecord(i));
        recordPages << page;
    }

    QList<double> flatMs, recordMs, indexMs;
    RowIndex index;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        QList<AssetReportRow> out;
        out.reserve(rows);
        for (const Json& page : flatPages)
            for (const Json& row : page)
                out.append(_fromFlatMap(row));
        flatMs << t.nsecsElapsed() / 1e6;
        t.restart();
        index.assign(out);
        indexMs << t.nsecsElapsed() / 1e6;

        t.restart();
        QList<AssetReportRow> fromRecords;
        fromRecords.reserve(rows);
        for (const Json& page : recordPages)
            for (const Json& record : page)
                appendFlattened(fromRecords, _normalizeLevel(_pick(record, {"source_level", "level"}, QStringLiteral("TAWI"))), record);
        recordMs << t.nsecsElapsed() / 1e6;
        if (run == 0)
            std::printf("rows: %lld flat rows, %lld rows from %d stored records\n", qint64(out.size()), qint64(fromRecords.size()), rows / 4);
    }
    std::printf("flatten %d flat rows: median %.1f ms, max %.1f ms\n", rows, median(flatMs), maximum(flatMs));
    std::printf("flatten %d stored records (with item lists): median %.1f ms, max %.1f ms\n", rows / 4, median(recordMs), maximum(recordMs));
    std::printf("search index of %d rows: median %.1f ms, max %.1f ms\n", rows, median(indexMs), maximum(indexMs));
    std::printf("load total (flat rows + index): median %.1f ms\n", median(flatMs) + median(indexMs));

    // Re-filters: a keystroke at a time of a search text, then level changes.
    QList<double> keyMs, levelMs;
    const QString typed = QStringLiteral("mali namba 3999");
    for (int run = 0; run < runs; ++run) {
        for (int n = 1; n <= typed.size(); ++n) {
            QElapsedTimer t;
            t.start();
            const QList<int> shown = index.filter(QStringLiteral("ZOTE"), typed.left(n));
            keyMs << t.nsecsElapsed() / 1e6;
            Q_UNUSED(shown);
        }
        for (const char* level : {"TAWI", "KANDA", "KANDA NDOGO", "KITAIFA", "ZOTE"}) {
            QElapsedTimer t;
            t.start();
            const QList<int> shown = index.filter(QString::fromLatin1(level), QStringLiteral("dodoma"));
            levelMs << t.nsecsElapsed() / 1e6;
            Q_UNUSED(shown);
        }
    }
    std::printf("re-filter after a keystroke (%d rows): median %.2f ms, max %.2f ms\n", rows, median(keyMs), maximum(keyMs));
    std::printf("re-filter after a level change (%d rows): median %.2f ms, max %.2f ms\n", rows, median(levelMs), maximum(levelMs));

    // The screen on a loopback server.
    {
        testing_support::TwoServers servers;
        FakeUrlOpener opener;
        servers.primary.route(QStringLiteral("get_mali_zote_report.php"), [&](const RecordedRequest& r) {
            const int offset = r.query.queryItemValue(QStringLiteral("offset")).toInt();
            const int page = offset / MaliZoteReportsPage::kPageLimit;
            Json reply{{"success", true}, {"count_total", rows}};
            reply["flat_data"] = page < flatPages.size() ? flatPages[page] : Json::array();
            return FakeReply::json(reply);
        });
        QList<double> loadMs, screenLevelMs;
        for (int run = 0; run < std::max(1, runs / 2); ++run) {
            Navigator navigator;
            navigator.resize(1000, 900);
            navigator.show();
            QElapsedTimer t;
            t.start();
            auto* page = new MaliZoteReportsPage();
            navigator.push(page);
            auto* body = page->findChild<ReportBody*>(QStringLiteral("reportBody"));
            if (!testing_support::waitUntil([&] { return !body->isLoadingShown(); }, 120000)) {
                std::printf("the screen did not load\n");
                return 1;
            }
            QCoreApplication::processEvents();
            loadMs << t.nsecsElapsed() / 1e6;
            auto* levels = page->findChild<QComboBox*>(QStringLiteral("levelSelector"));
            for (int i = 1; i <= levels->count(); ++i) {
                const int choice = i % levels->count();
                t.restart();
                levels->setCurrentIndex(choice);
                emit levels->activated(choice);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                screenLevelMs << t.nsecsElapsed() / 1e6;
            }
        }
        std::printf("screen: %d pages loaded and the first cards shown: median %.0f ms (loopback, JSON parse included)\n", pages,
                    median(loadMs));
        std::printf("screen: level change (filter + %d cards drawn): median %.1f ms, max %.1f ms\n",
                    MaliZoteReportsPage::kCardStep, median(screenLevelMs), maximum(screenLevelMs));
    }

    // The XLSX export.
    if (!xlsx::isAvailable()) {
        std::printf("XLSX writer module not found\n");
        return 1;
    }
    QList<QStringList> sheet{xlsxHeaders()};
    for (int i = 0; i < xlsxRecords; ++i) {
        Json r = flatRow(i);
        r["nchi"] = "TANZANIA";
        r["kanda"] = "KATI";
        r["jina_la_mali"] = r["jina_mali"];
        sheet << xlsxRow(r);
    }
    QList<double> xlsxMs;
    qint64 bytes = 0;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Ripoti_Mali_Kitaifa.xlsx"));
        QElapsedTimer t;
        t.start();
        xlsx::writeSheet(path, QStringLiteral("Ripoti_ya_Mali"), sheet);
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        bytes = file.readAll().size();
        xlsxMs << t.nsecsElapsed() / 1e6;
    }
    std::printf("xlsx export of %d records (%lld bytes): median %.0f ms, max %.0f ms\n", xlsxRecords, bytes, median(xlsxMs),
                maximum(xlsxMs));
    return 0;
}
