// The database tools' request buttons by keyboard: a second Space while the request runs
// presses nothing, neither the button nor the control after it.
#include "database_screen.h"
#include "support/test_registry.h"

#include <QApplication>

namespace {

const QString kTablesScript = QStringLiteral("db_list_tables.php");
const QString kPageScript = QStringLiteral("db_get_table_rows.php");
const QString kRunSqlScript = QStringLiteral("run_schema_sql.php");
const QString kBackupDumpScript = QStringLiteral("backup_database.php");

// A page of a 1000-row table at the asked offset; pages after the first come slowly.
FakeReply slowPage(const RecordedRequest& r)
{
    // The offset comes from the request's JSON body, so one handler serves every page: offset 0
    // gives ids 1 to 100, offset 100 gives ids 101 to 200.
    const qint64 offset = r.json()["offset"].get<qint64>();
    Json rows = Json::array();
    for (qint64 k = offset + 1; k <= offset + 100; ++k)
        rows.push_back({{"id", k}});
    // Only pages past the first are delayed, so opening the screen stays quick while a press on
    // Next leaves its request running for 600 ms. With a total of 1000, the second page is not the
    // last and Next can be enabled again afterwards.
    return FakeReply::json(Json{{"success", true}, {"table", "t"}, {"columns", {"id"}}, {"rows", rows}, {"total", 1000},
                                {"offset", offset}, {"primary_key", "id"}})
        .after(offset > 0 ? 600 : 0);
}

} // namespace

class TestDatabaseBusyButtons : public QObject {
    Q_OBJECT

private slots:
    void secondSpaceWhileBusyPressesNothing_data()
    {
        // Each row pairs a button's object name with the script its press must reach.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("script");
        QTest::newRow("Next") << "nextPageButton" << kPageScript;
        QTest::newRow("Tekeleza SQL") << "runSqlButton" << kRunSqlScript;
        QTest::newRow("backup") << "backupButton" << kBackupDumpScript;
    }
    void secondSpaceWhileBusyPressesNothing()
    {
        QFETCH(QString, button);
        QFETCH(QString, script);
        DatabaseScreen s;
        s.servers.primary.route(kTablesScript, FakeReply::json(Json{{"success", true}, {"tables", {"t"}}}));
        s.servers.primary.route(kPageScript, slowPage);
        s.servers.primary.route(kRunSqlScript, FakeReply::json(Json{{"success", false}, {"message", "no"}}).after(600));
        s.servers.primary.route(kBackupDumpScript, FakeReply::text("dump", 200, "application/sql").after(600));
        s.dialogs.answerCancel();
        s.open();
        QVERIFY(QTest::qWaitForWindowActive(&s.nav));
        QVERIFY(s.waitForRows(QStringLiteral("t")));
        s.find<QPlainTextEdit>("sqlField")->setPlainText(QStringLiteral("DROP TABLE x"));
        // Opening the screen has already asked for the first page; without this the Next row would
        // count that request too.
        s.servers.primary.clearRequests();

        QPushButton* b = s.page->findChild<QPushButton*>(button);
        QVERIFY(b);
        b->setFocus();
        QCOMPARE(QApplication::focusWidget(), b);
        QTest::keyClick(b, Qt::Key_Space);
        QVERIFY(s.servers.primary.waitForRequestsTo(script, 1));
        QVERIFY(!b->isEnabled());
        QCOMPARE(QApplication::focusWidget(), b);
        // The keys go to whatever holds the focus, as real typing would. If disabling the button
        // passed the focus on, these presses would reach the next control and show up in the
        // checks below.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);

        // Still on the screen, the focus where it was, one request.
        QCOMPARE(s.nav.currentPage(), s.page.data());
        QCOMPARE(QApplication::focusWidget(), b);
        // The count is taken only after the reply has been handled, so a second request sent late
        // would still be seen.
        QVERIFY(waitUntilIdle(s, b));
        QCOMPARE(s.nav.currentPage(), s.page.data());
        QCOMPARE(QApplication::focusWidget(), b);
        QCOMPARE(s.servers.primary.countTo(script), 1);
    }

private:
    // Both conditions must hold in the same poll: the button is enabled again and the screen
    // reports idle.
    static bool waitUntilIdle(const DatabaseScreen& s, QPushButton* b)
    {
        return testing_support::waitUntil([&] { return b->isEnabled() && s.idle(0); }, 8000);
    }
};

KELMO_TEST(TestDatabaseBusyButtons)
#include "tst_database_busy_buttons.moc"
