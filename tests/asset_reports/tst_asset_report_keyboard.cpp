// The three asset reports by keyboard: the refresh button keeps the focus while the list loads
// (a second Space presses nothing else and starts no second load), and the details of a card
// opened from its header follow that header in the Tab order, before the next card.
#include "asset_registers/mali_kitaifa_reports_page.h"
#include "asset_registers/mali_tawi_reports_page.h"
#include "asset_registers/mali_zote_reports_page.h"
#include "asset_reports_fixture.h"
#include "support/test_registry.h"

#include <QApplication>

using namespace asset_reports_testing;

namespace {

// The data rows carry this enum rather than a page type, because a test-data column holds values.
// reportCase() and openReport() turn it into the reply and the page.
enum class Report { Zote, Kitaifa, Tawi };

// The list script of a report, a reply of two records and the objectName of its cards.
struct ReportCase {
    QString script;
    Json reply;
    QString card;
};

// The replies differ in shape: the all-levels report gets an object with its records under
// "flat_data", the other two get a bare array. Each reply holds two records, because the Tab order
// test needs a next card to arrive at.
ReportCase reportCase(Report report)
{
    switch (report) {
    case Report::Zote: {
        Json rows = Json::array();
        for (int n = 1; n <= 2; ++n)
            rows.push_back(Json{{"source", "TAWI"}, {"asset_type", "MALI KUU"}, {"source_row_id", n},
                                {"jina_mali", "Mali " + std::to_string(n)}, {"mahali", "Iyela"}});
        return {QStringLiteral("get_mali_zote_report.php"), Json{{"success", true}, {"flat_data", rows}, {"count_total", 2}},
                QStringLiteral("assetRowCard")};
    }
    case Report::Kitaifa: {
        Json rows = Json::array();
        for (const char* name : {"Makao Makuu", "Ofisi Kati"})
            rows.push_back(Json{{"id", 1}, {"nchi", "TANZANIA"}, {"mkoa", "DODOMA"}, {"jina_la_mali", name},
                                {"mahali_mali_ilipo", "Area D"}});
        return {QStringLiteral("get_mali_kitaifa.php"), rows, QStringLiteral("kitaifaRecordCard")};
    }
    // Leaves the switch for the return below it, so there is a return on every path.
    case Report::Tawi:
        break;
    }
    Json rows = Json::array();
    for (const char* name : {"Mbeya Mjini", "Iyunga"})
        rows.push_back(Json{{"id", 1}, {"jina_tawi", name}, {"mkoa", "MBEYA"}, {"jina_mali", "Kiwanja"}, {"mahali_mali_ilipo", "Iyela"}});
    return {QStringLiteral("get_mali_tawi.php"), rows, QStringLiteral("tawiRecordCard")};
}

QWidget* openReport(Fixture& f, Report report)
{
    switch (report) {
    case Report::Zote:
        return f.open<MaliZoteReportsPage>();
    case Report::Kitaifa:
        return f.open<MaliKitaifaReportsPage>();
    case Report::Tawi:
        break;
    }
    return f.open<MaliTawiReportsPage>();
}

// Shared by both _data functions, so each test runs once for each report.
void reportRows()
{
    QTest::addColumn<Report>("report");
    QTest::newRow("all levels") << Report::Zote;
    QTest::newRow("national") << Report::Kitaifa;
    QTest::newRow("branch") << Report::Tawi;
}

// Names a widget as class#objectName, so that a failed comparison says where the focus went
// instead of printing an address. No focus at all reads as "nothing".
QString nameOf(QWidget* w)
{
    return w ? QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName() : QStringLiteral("nothing");
}

} // namespace

// Lets QTest::addColumn and QFETCH store the enum. The macro specialises a Qt template, so it has
// to stand outside the namespace.
Q_DECLARE_METATYPE(Report)

class AssetReportKeyboardTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every data row. The setters are static, so the values hold for pages created
    // later and stay set until cleanup() replaces them.
    void init()
    {
        MaliZoteReportsPage::setTimeoutsForTesting(std::chrono::seconds(5), std::chrono::milliseconds(300));
        MaliKitaifaReportsPage::setTimingForTesting(std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::milliseconds(0));
    }
    void cleanup()
    {
        MaliZoteReportsPage::setTimeoutsForTesting(std::chrono::seconds(60), std::chrono::seconds(20));
        MaliKitaifaReportsPage::setTimingForTesting(std::chrono::seconds(60), std::chrono::seconds(10), std::chrono::seconds(1));
    }

    void refreshKeepsTheFocusWhileTheListLoads_data() { reportRows(); }
    void refreshKeepsTheFocusWhileTheListLoads()
    {
        QFETCH(Report, report);
        const ReportCase c = reportCase(report);
        Fixture f;
        // The delay keeps the second load running while the checks after the first Space look at
        // it.
        f.servers.primary.route(c.script, FakeReply::json(c.reply).after(300));
        QWidget* page = openReport(f, report);
        // QApplication::focusWidget() is null while no window of the application is active.
        QVERIFY(QTest::qWaitForWindowActive(&f.navigator));
        f.waitIdle();
        // Taken as the baseline instead of a fixed number, as a load may send more than one
        // request.
        const qsizetype perLoad = f.servers.primary.requests().size();
        QVERIFY(perLoad > 0);
        auto* refresh = f.find<QAbstractButton>(QStringLiteral("refreshButton"));
        QVERIFY(refresh);
        refresh->setFocus(Qt::TabFocusReason);
        QTest::keyClick(refresh, Qt::Key_Space);
        // Checked without waiting: the key press itself has to start the load.
        QVERIFY(f.loading());
        // Qt moves the focus on when the focused widget is disabled, so the next comparison fails
        // unless the page keeps it here.
        QVERIFY(!refresh->isEnabled());
        QCOMPARE(nameOf(QApplication::focusWidget()), nameOf(refresh));
        // Goes to whatever has the focus. Had that moved to another button, this Space would press
        // it, which the page and request checks below would show.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        f.waitIdle();
        QCOMPARE(f.navigator.currentPage(), page);
        QCOMPARE(nameOf(QApplication::focusWidget()), nameOf(refresh));
        QVERIFY(refresh->isEnabled());
        // The first load and one refresh: with 1 request per load this is 2, and a load started by
        // the second Space would make it 3.
        QCOMPARE(f.servers.primary.requests().size(), 2 * perLoad);
        QCOMPARE(f.cards(c.card).size(), 2);
    }

    void openedDetailsFollowTheirCardInTheTabOrder_data() { reportRows(); }
    void openedDetailsFollowTheirCardInTheTabOrder()
    {
        QFETCH(Report, report);
        const ReportCase c = reportCase(report);
        Fixture f;
        f.servers.primary.route(c.script, FakeReply::json(c.reply));
        openReport(f, report);
        QVERIFY(QTest::qWaitForWindowActive(&f.navigator));
        f.waitIdle();
        const QList<QWidget*> cards = f.cards(c.card);
        QCOMPARE(cards.size(), 2);
        auto* firstHeader = cards[0]->findChild<QToolButton*>(QStringLiteral("cardHeader"));
        auto* secondHeader = cards[1]->findChild<QToolButton*>(QStringLiteral("cardHeader"));
        firstHeader->setFocus(Qt::TabFocusReason);
        QTest::keyClick(firstHeader, Qt::Key_Space);
        QVERIFY(firstHeader->isChecked());
        auto* details = cards[0]->findChild<QWidget*>(QStringLiteral("cardDetails"));
        QVERIFY(details && details->isVisible());
        // Tab walks the details' controls, then reaches the next card.
        int inDetails = 0;
        // The limit ends the walk if the focus never leaves the details; the comparison with the
        // second header then fails.
        for (int step = 0; step < 40; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (!details->isAncestorOf(QApplication::focusWidget()))
                break;
            ++inDetails;
        }
        QVERIFY2(inDetails > 0, qPrintable(QStringLiteral("Tab from the header went to ") + nameOf(QApplication::focusWidget())));
        // Compared by name first for a readable failure. Both headers share one objectName, so
        // only the pointer comparison after it tells the second from the first.
        QCOMPARE(nameOf(QApplication::focusWidget()), nameOf(secondHeader));
        QCOMPARE(QApplication::focusWidget(), secondHeader);
        // Shift+Tab goes back into them.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(details->isAncestorOf(QApplication::focusWidget()));
    }
};

KELMO_TEST(AssetReportKeyboardTest)
#include "tst_asset_report_keyboard.moc"
