// Measures the two screens that hold everything in memory and filter locally: the branch report
// with B branches and the assembly list with M members, both served by a loopback fake server
// (the same server the development back-end runs). For each keystroke of a search, a choice of
// zone and a press of a group chip it times the screen's re-filter together with the repaint
// of its list, and prints the median and the largest time.
//   kelmo_branch_benchmark [branches=5000] [members=50000]
//   kelmo_branch_benchmark shots <folder>   (screenshots against the development back-end)
#include "branches/mkutano_makuhani_manabii_page.h"
#include "branches/tawi_report_page.h"
#include "core/reply_caps.h"
#include "support/test_helpers.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdio>

namespace {

// Both data sets below deal these names out with an index modulo 8, so that literal has to follow
// the length of the list: with fewer names the index would run past the end, with more the last
// ones would not be used.
const QStringList kZones{"MBEYA", "KUSINI KATI", "RUKWA", "MAGHARIBI", "KATI", "ZIWA", "MASHARIKI", "KASKAZINI"};

struct Stats {
    QList<double> ms;
    void add(double v) { ms << v; }
    // Sorts a copy, so `ms` keeps the order of measuring. An even number of runs gives the upper
    // of the two middle values: of 4 runs it is s[2], the third smallest. With no runs the result
    // is 0.
    double median() const
    {
        QList<double> s = ms;
        std::sort(s.begin(), s.end());
        return s.isEmpty() ? 0 : s[s.size() / 2];
    }
    double max() const { return ms.isEmpty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// Runs `action` and the repaint it causes, in milliseconds.
template <typename F>
double timed(QWidget* window, F action)
{
    QElapsedTimer t;
    t.start();
    action();
    // repaint() paints before it returns, so the painting falls inside the measured time; update()
    // would only queue it for the event loop.
    window->repaint();
    return t.nsecsElapsed() / 1e6;
}

void print(const char* what, const Stats& s)
{
    // The size of a QList is a qsizetype, whose underlying type differs between platforms, so it
    // is cast to match %lld.
    std::printf("  %-42s median %6.2f ms   max %6.2f ms   (%lld runs)\n", what, s.median(), s.max(), qlonglong(s.ms.size()));
}

} // namespace

// Defined in shots.cpp and declared here by hand. It has to stay outside the anonymous namespace
// in both files, or the linker would not match the two.
int runShots(const QString& folder);

int main(int argc, char** argv)
{
    // QApplication picks its platform plugin when it is constructed, so the variable has to be set
    // before that. A value already in the environment is kept, which is how the screenshots can
    // run under xcb.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // The reply caps of the scripts that answer with pages of records, as the program has them.
    reply_caps::install();
    // Handled before the counts are read, so that "shots" and the folder are not taken for
    // numbers.
    if (argc > 2 && qstrcmp(argv[1], "shots") == 0)
        return runShots(QString::fromLocal8Bit(argv[2]));
    const int branches = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5000;
    const int members = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 50000;
    // Stands outside the two blocks because both sections use its primary server, each with its
    // own route. Each block's Navigator is destroyed before it.
    testing_support::TwoServers servers;

    // ---- the branch report
    {
        Json rows = Json::array();
        for (int i = 0; i < branches; ++i) {
            // The remainders mix the cases by index. Branch i = 8 gets region MBEYA (8 % 3 is 2),
            // zone kZones[0] and a certificate path (8 % 4 is 0); i = 9 gets region ARUSHA, no
            // zone and no path. One branch in ten has no zone.
            rows.push_back(Json{{"id", i + 1},
                                {"jina_tawi", QStringLiteral("TAWI %1").arg(i).toStdString()},
                                {"mkoa", i % 3 ? "MBEYA" : "ARUSHA"},
                                {"wilaya", QStringLiteral("WILAYA %1").arg(i % 37).toStdString()},
                                {"kanda", i % 10 == 9 ? "" : kZones[i % 8].toStdString()},
                                {"kanda_ndogo", QStringLiteral("NDOGO %1").arg(i % 101).toStdString()},
                                {"cheti_path", i % 4 ? "" : "http://127.0.0.1/uploads/a.pdf"}});
        }
        // The reply is serialised once, before the clock starts, so making the test data does not
        // count as loading time; its size is the one printed below.
        const QByteArray body = json::dumpUtf8(Json{{"success", true}, {"data", rows}});
        servers.primary.route(QStringLiteral("pata_taarifa_za_tawi.php"), FakeReply::text(body, 200, "application/json"));
        Navigator nav;
        nav.resize(1000, 800);
        nav.show();
        auto* page = new TawiReportPage();
        QElapsedTimer load;
        // Started before the page is pushed and read once the refresh button is enabled, so the
        // figure covers everything in between, including the polling of the wait.
        load.start();
        nav.push(page);
        auto* refresh = page->findChild<QWidget*>(QStringLiteral("refreshButton"));
        testing_support::waitUntil([&] { return refresh->isEnabled(); }, 30000);
        std::printf("branch report: %d branches (listing %.1f KiB), loaded in %.0f ms\n", branches, body.size() / 1024.0,
                    load.nsecsElapsed() / 1e6);
        auto* zone = page->findChild<QComboBox*>(QStringLiteral("zoneFilter"));
        auto* search = page->findChild<QLineEdit*>(QStringLiteral("searchField"));
        Stats zoneStats, keyStats;
        for (int round = 0; round < 3; ++round) {
            for (int z = 0; z < zone->count(); ++z)
                zoneStats.add(timed(&nav, [&] {
                    // setCurrentIndex() does not emit activated(), which QComboBox sends only for
                    // a choice by the user. The signal is emitted by hand so that the page's
                    // handler for such a choice runs inside the timing.
                    zone->setCurrentIndex(z);
                    emit zone->activated(z);
                }));
        }
        // The loop above leaves the last zone chosen. Entry 1 is set here so that all keystrokes
        // are measured against the same selection.
        zone->setCurrentIndex(1);
        emit zone->activated(1);
        for (int round = 0; round < 5; ++round) {
            // Clearing and filtering again are left out of the timing, so each round starts from
            // the same unsearched list. Seven characters in five rounds make 35 runs.
            search->clear();
            page->applyFiltersNow();
            for (QChar c : QStringLiteral("tawi 12")) {
                // A keystroke, then the filter the search pause runs, with the repaint.
                QTest::keyClick(search, c.toLatin1());
                keyStats.add(timed(&nav, [&] { page->applyFiltersNow(); }));
            }
        }
        print("choosing a zone (filter + repaint)", zoneStats);
        print("search keystroke (filter + repaint)", keyStats);
        std::printf("  shown after the last keystroke: %d\n", page->shownCount());
    }

    // ---- the assembly list
    {
        const QStringList roles{"Kuhani", "Nabii", "Mtendakazi", "Mlezi", "Mlezi, Kuhani", "Mwenyekiti wa Tawi", "", "Katibu wa Tawi"};
        // A member depends on nothing but its index, so none is stored and a page asked for twice
        // is the same. Index 5 gives phone 0710000005, role "Mwenyekiti wa Tawi" and zone
        // kZones[15 % 8], KASKAZINI. Index 39 is the first without a zone.
        auto member = [&](int i) {
            return Json{{"id", i + 1},
                        {"firstname", QStringLiteral("JINA%1").arg(i % 997).toStdString()},
                        {"middlename", "KATI"},
                        {"lastname", QStringLiteral("UKOO%1").arg(i % 641).toStdString()},
                        {"phone", QStringLiteral("07%1").arg(10000000 + i).toStdString()},
                        {"zone", i % 40 == 39 ? "" : kZones[(i * 3) % 8].toStdString()},
                        {"kelmo_role", roles[i % roles.size()].toStdString()},
                        {"current_retreat", QStringLiteral("FARAGHA YA %1").arg(i % 211).toStdString()}};
        };
        // The handler holds `member` and `members` by reference, so requests have to be answered
        // while this block is running.
        servers.primary.route(QStringLiteral("fetch_members.php"), [&](const RecordedRequest& r) {
            const int offset = r.query.queryItemValue(QStringLiteral("offset")).toInt();
            const int limit = r.query.queryItemValue(QStringLiteral("limit")).toInt();
            Json page = Json::array();
            // The last page is cut at `members`: with 50000 members, offset 49900 and limit 500
            // give 100 records. An offset at or past the end gives an empty page, as does a
            // missing limit, which reads as 0.
            for (int i = offset; i < qMin(members, offset + limit); ++i)
                page.push_back(member(i));
            return FakeReply::json(Json{{"success", true}, {"data", page}});
        });
        Navigator nav;
        nav.resize(1000, 800);
        nav.show();
        auto* page = new MkutanoMakuhaniManabiiPage();
        QElapsedTimer load;
        load.start();
        nav.push(page);
        auto* refresh = page->findChild<QWidget*>(QStringLiteral("refreshButton"));
        testing_support::waitUntil([&] { return refresh->isEnabled(); }, 120000);
        std::printf("assembly list: %d members, %d qualify, loaded in %.0f ms\n", members, page->shownCount(),
                    load.nsecsElapsed() / 1e6);
        auto* search = page->findChild<QLineEdit*>(QStringLiteral("searchField"));
        auto* zone = page->findChild<QComboBox*>(QStringLiteral("zoneFilter"));
        Stats keyStats, chipStats, zoneStats;
        for (int round = 0; round < 5; ++round) {
            // Clearing is itself a change of the text and filters the list, so no separate call is
            // needed as in the branch report. It stays out of the timing.
            search->clear();
            for (QChar c : QStringLiteral("jina12")) {
                // The list filters on every change of the search text (no pause).
                keyStats.add(timed(&nav, [&] { QTest::keyClick(search, c.toLatin1()); }));
            }
        }
        // The chips and zones are measured without a search text, so that the last search does not
        // narrow what they filter.
        search->clear();
        for (int round = 0; round < 3; ++round)
            for (const char* g : {"Makuhani", "Manabii", "Watendakazi", "Mlezi", "Wote"}) {
                // The chip is found by its object name before the clock starts. The names in the
                // loop have to match those the page gives its chips, since the result is used
                // without a null check.
                auto* chip = page->findChild<QPushButton*>(QStringLiteral("chip_") + QString::fromLatin1(g));
                chipStats.add(timed(&nav, [&] { chip->click(); }));
            }
        // Runs with the chip pressed last, "Wote", still in force.
        for (int round = 0; round < 3; ++round)
            for (int z = 0; z < zone->count(); ++z)
                zoneStats.add(timed(&nav, [&] {
                    zone->setCurrentIndex(z);
                    emit zone->activated(z);
                }));
        print("search keystroke (filter + repaint)", keyStats);
        print("regroup by chip (filter + counts + repaint)", chipStats);
        print("choosing a zone (filter + repaint)", zoneStats);
    }
    return 0;
}
