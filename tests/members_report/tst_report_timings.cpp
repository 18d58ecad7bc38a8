// Timings of the members report (printed, never asserted): drawing a page of 80 members after
// its reply arrives, a whole reload over loopback, and the retreat pop-up's local filter over
// 300 names.
#include "report_fixture.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <algorithm>

using namespace report_testing;

namespace {

// Fake replies feed the report and QElapsedTimer or QBENCHMARK measures how long the widgets take
// to follow. Row ids come from a seed that rises with each page reply: seed 1 gives 101 to 180 and
// seed 2 gives 201 to 280, so no reload repeats a member. Durations are printed, while the checks
// cover card and row counts.
Json eightyMembers(int seed)
{
    Json rows = Json::array();
    for (int i = 0; i < ReportsPage::kPageSize; ++i) {
        Json row = member(seed * 100 + i + 1, QStringLiteral("MEMBER%1").arg(i), QStringLiteral("SURNAME%1").arg(seed));
        row["kelmo_role"] = "Mwinjilisti, Katibu wa Tawi";
        row["profile_url"] = "";
        rows.push_back(row);
    }
    return Json{{"data", rows}};
}

} // namespace

class ReportTimingsTest : public QObject {
    Q_OBJECT

private slots:
    void pageOfEightyMembers();
    void retreatLocalFilter();
};

void ReportTimingsTest::pageOfEightyMembers()
{
    Fixture f;
    f.statsReply = FakeReply::json(stats(400, 300, 60, 40));
    QElapsedTimer sinceReply;
    int seed = 0;
    // The clock starts as the fake server builds its reply, so building the rows is part of the
    // measured time.
    f.pageReply = [&](const RecordedRequest&) {
        sinceReply.start();
        return FakeReply::json(eightyMembers(++seed));
    };
    f.open(user(7, QStringLiteral("user")));

    // From the moment the page's reply leaves the fake server until the body shows the new cards.
    QList<qint64> drawUs;
    auto* body = f.find<QStackedWidget>(QStringLiteral("reportBody"));
    // Connected after the first load, which therefore gives no sample.
    QObject::connect(body, &QStackedWidget::currentChanged, body, [&](int index) {
        if (index == 1 && sinceReply.isValid())
            drawUs << sinceReply.nsecsElapsed() / 1000;
    });
    QElapsedTimer whole;
    QList<qint64> reloadUs;
    for (int i = 0; i < 20; ++i) {
        const int pages = f.count(isPage);
        whole.start();
        // The counter switches its filter on and off in turn, so each click causes a reload.
        f.click(QStringLiteral("insideCounter"));
        QVERIFY(f.waitFor(isPage, pages + 1));
        f.waitIdle();
        reloadUs << whole.nsecsElapsed() / 1000;
        QCOMPARE(f.find<QWidget>(QStringLiteral("memberGrid"))->findChildren<QWidget*>(QStringLiteral("memberCard")).size(), 80);
    }
    std::sort(drawUs.begin(), drawUs.end());
    std::sort(reloadUs.begin(), reloadUs.end());
    // Guards the index and last() below, which need at least one sample.
    QVERIFY(!drawUs.isEmpty());
    // With an even number of samples this takes the upper middle one: index 10 of 20.
    qInfo("page of 80 members: reply to cards shown, median %lld us, worst %lld us (%lld samples)", drawUs[drawUs.size() / 2],
          drawUs.last(), qint64(drawUs.size()));
    qInfo("whole reload (statistics + page over loopback, polled): median %lld us, worst %lld us", reloadUs[reloadUs.size() / 2],
          reloadUs.last());
}

void ReportTimingsTest::retreatLocalFilter()
{
    Fixture f;
    f.retreatReply = [](const RecordedRequest&) {
        Json names = Json::array();
        for (int i = 0; i < 300; ++i)
            names.push_back(QStringLiteral("FARAGHA YA MTAA %1").arg(i, 3, 10, QLatin1Char('0')).toStdString());
        return FakeReply::json(Json{{"data", names}, {"has_more", true}});
    };
    f.open(user(7, QStringLiteral("user")));
    f.click(QStringLiteral("retreatSelector"));
    QListWidget* list = nullptr;
    QVERIFY(testing_support::waitUntil([&] {
        list = f.find<QListWidget>(QStringLiteral("retreatList"));
        // 300 names, "Faragha zote" and the hint row that has_more brings.
        return list && list->count() == 302;
    }));
    auto* search = f.find<QLineEdit>(QStringLiteral("retreatSearch"));
    // Neighbouring entries differ, also from last back to first, so each setText is a real change
    // that runs the filter. The empty one restores the full list.
    const QStringList typed{QStringLiteral("1"), QStringLiteral("mtaa 1"), QStringLiteral("zz"), QString()};
    int round = 0;
    QBENCHMARK {
        search->setText(typed[round++ % typed.size()]);
    }
    search->clear();
    QCOMPARE(list->count(), 302);
}

KELMO_TEST(ReportTimingsTest)
#include "tst_report_timings.moc"
