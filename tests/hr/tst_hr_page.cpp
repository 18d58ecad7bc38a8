// The HR screen's frame as a user meets it: the twelve reads when it opens and on Refresh, the
// summary, reports and analytics views, the sidebar and header, the load failures (a register
// that cannot be read is named on the red line), and the save machinery: one change at a
// time, the reload after a change and none after a failure.
#include "hr_fixture.h"
#include "core/server_config.h"
#include "support/test_registry.h"

#include <QMenu>
#include <QTcpServer>

using namespace hr_testing;
using hr::RowAction;

namespace {
// Only id and status vary; the remaining values are fixed, as the tests here look at nothing else
// in a leave row.
Json leave(qint64 id, const char* status) { return Json{{"id", id}, {"employee_name", "Asha"}, {"start_date", "2026-12-01"}, {"days_requested", 3}, {"days_balance", 10}, {"status", status}}; }
} // namespace

class HrPageTest : public QObject {
    Q_OBJECT

private slots:
    // Feeds the lists and the summary with different figures, so that each label shows which of
    // the two it is taken from.
    void opensWithTheTwelveReadsAndTheSummary()
    {
        Fixture f;
        f.setRows(QStringLiteral("employees"), Json::array({Json{{"id", 1}, {"fullName", "Asha"}}, Json{{"id", 2}, {"fullName", "Baraka"}}}));
        f.setRows(QStringLiteral("leave"), Json::array({leave(1, "Imepitishwa"), leave(2, "IMEPITISHWA"), leave(3, "Imepitishwa "),
                                                         Json{{"id", 4}}, leave(5, "Inasubiri")}));
        f.setRows(QStringLiteral("training"), Json::array({Json{{"id", 1}}}));
        f.setRows(QStringLiteral("disciplinary"), Json::array({Json{{"id", 1}}, Json{{"id", 2}}, Json{{"id", 3}}}));
        // The values come in mixed JSON types on purpose. The text "12" counts as 12, the real
        // 12.5 is no valid count and shows 0, and the budget 2.5 is rounded to 3.
        f.summary = Json{{"employees", "12"}, {"leave", 12.5}, {"complaints", 4}, {"trainingBudget", 2.5}};
        f.open();
        // The scripts are compared by position, so the list fixes the order of the reads as well
        // as their number. A read that is added, dropped or moved has to be changed here too.
        QStringList scripts;
        for (const RecordedRequest& r : f.servers.primary.requests())
            scripts << r.script;
        QCOMPARE(scripts, (QStringList{"get_hr_employees.php", "get_hr_attendance.php", "get_hr_leave_requests.php", "get_hr_payroll.php",
                                       "get_hr_performance.php", "get_hr_recruitment.php", "get_hr_trainings.php", "get_hr_disciplinary.php",
                                       "get_hr_ess_requests.php", "get_hr_complaints.php", "get_hr_dashboard_summary.php",
                                       "get_hr_analytics.php"}));
        QCOMPARE(f.currentView(), QStringLiteral("dashboard"));
        QCOMPARE(f.text(QStringLiteral("hrHeaderTitle")), QStringLiteral("Dashibodi ya HR"));
        QCOMPARE(f.text(QStringLiteral("summaryEmployeesValue")), QStringLiteral("12"));
        QCOMPARE(f.text(QStringLiteral("summaryLeaveValue")), QStringLiteral("0"));
        QCOMPARE(f.text(QStringLiteral("summaryComplaintsValue")), QStringLiteral("4"));
        QCOMPARE(f.text(QStringLiteral("summaryTrainingBudgetValue")), QStringLiteral("TSh 3"));
        // The counts are the lengths of the lists and not the summary's figures: the summary says
        // 12 employees above, while the list holds two.
        QCOMPARE(f.text(QStringLiteral("countEmployees")), QStringLiteral("Watumishi: 2"));
        QCOMPARE(f.text(QStringLiteral("countLeave")), QStringLiteral("Maombi ya Likizo: 5"));
        QCOMPARE(f.text(QStringLiteral("countAttendance")), QStringLiteral("Mahudhurio: 0"));
        QCOMPARE(f.text(QStringLiteral("countDisciplinary")), QStringLiteral("Mashauri ya Nidhamu: 3"));
        // isVisibleTo asks whether the label would show if the page does, so the answer does not
        // depend on the window itself being on screen.
        QVERIFY(!f.find<QLabel>(QStringLiteral("hrLoadError"))->isVisibleTo(f.page));

        f.go(QStringLiteral("reports"));
        QCOMPARE(f.text(QStringLiteral("hrHeaderTitle")), QStringLiteral("Ripoti za HR"));
        QCOMPARE(f.text(QStringLiteral("reportEmployeesValue")), QStringLiteral("2 Rekodi"));
        // "Imepitishwa" in capitals counts; with a trailing blank or without a status it does not.
        QCOMPARE(f.text(QStringLiteral("reportLeaveValue")), QStringLiteral("2 Zimepitishwa"));
        QCOMPARE(f.text(QStringLiteral("reportTrainingValue")), QStringLiteral("1 Rekodi"));
        QCOMPARE(f.text(QStringLiteral("reportDisciplinaryValue")), QStringLiteral("3 Rekodi"));
    }

    // Each value is tried both as a count and as an amount of money. A count takes whole numbers,
    // or text that holds one, and shows 0 for a real, even 12.0. The budget takes reals too and
    // rounds them.
    void summaryNumbers_data()
    {
        // The value is kept as raw JSON, because the difference between "12", 12 and 12.0 is the
        // point of the test and must reach the parser intact.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("employees");
        QTest::addColumn<QString>("budget");
        QTest::newRow("text 12") << QByteArray(R"("12")") << "12" << "TSh 12";
        QTest::newRow("real 12.0") << QByteArray("12.0") << "0" << "TSh 12";
        QTest::newRow("real 2.4") << QByteArray("2.4") << "0" << "TSh 2";
        // Halves round away from zero, so -2.5 becomes -3 and not -2.
        QTest::newRow("real -2.5") << QByteArray("-2.5") << "0" << "TSh -3";
        // Rounding -0.4 gives a negative zero in floating point; the label must not show its sign.
        QTest::newRow("real -0.4") << QByteArray("-0.4") << "0" << "TSh 0";
        QTest::newRow("text abc") << QByteArray(R"("abc")") << "0" << "TSh 0";
        // Some number parsers accept this word as a real, and an infinite value has no whole
        // number to round to, so 0 is expected.
        QTest::newRow("text Infinity") << QByteArray(R"("Infinity")") << "0" << "TSh 0";
        QTest::newRow("absent") << QByteArray("null") << "0" << "TSh 0";
        // Beyond the 32-bit limit of 2147483647, so both figures have to be carried in 64 bits and
        // printed without an exponent.
        QTest::newRow("big") << QByteArray("1234567890123") << "1234567890123" << "TSh 1234567890123";
    }
    void summaryNumbers()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, employees);
        QFETCH(QString, budget);
        Fixture f;
        const Json v = json::parseUtf8(value);
        // The same value goes into both fields, so one data row covers the two rules side by side.
        f.summary = Json{{"employees", v}, {"trainingBudget", v}};
        f.open();
        QCOMPARE(f.text(QStringLiteral("summaryEmployeesValue")), employees);
        QCOMPARE(f.text(QStringLiteral("summaryTrainingBudgetValue")), budget);
    }

    void analyticsTables()
    {
        Fixture f;
        // Besides good rows the data holds three flawed parts: a department without a total, null
        // in place of a list, and the number 7 in place of a row.
        f.analytics = Json{{"employeesByDepartment", Json::array({Json{{"department", "Fedha"}, {"total", 4}}, Json{{"department", "Utawala"}}})},
                           {"employeesByGender", nullptr},
                           {"monthlyPayrollCost", Json::array({Json{{"month", "2026-11"}, {"total", 1250000.5}}, 7})},
                           {"nearRetirement", Json::array({Json{{"fullName", "Juma"}, {"department", "Fedha"}, {"role", "Mhasibu"}, {"ageEstimate", 58}}})}};
        f.open();
        f.go(QStringLiteral("analytics"));
        QCOMPARE(f.text(QStringLiteral("hrHeaderTitle")), QStringLiteral("Reporting na Analytics"));
        auto* byDepartment = f.find<HrRecordsView>(QStringLiteral("analytics_employeesByDepartment"));
        QCOMPARE(f.headers(byDepartment), (QStringList{"Idara", "Idadi"}));
        QCOMPARE(byDepartment->model()->rowCount(), 2);
        QCOMPARE(f.row(byDepartment, 0), (QStringList{"Fedha", "4"}));
        // The row without a total stays in the table with an empty cell; it is neither dropped nor
        // shown as 0.
        QCOMPARE(f.row(byDepartment, 1), (QStringList{"Utawala", ""}));
        // The null list gives an empty table and does not disturb the others.
        QCOMPARE(f.find<HrRecordsView>(QStringLiteral("analytics_employeesByGender"))->model()->rowCount(), 0);
        auto* payroll = f.find<HrRecordsView>(QStringLiteral("analytics_monthlyPayrollCost"));
        QCOMPARE(f.headers(payroll), (QStringList{"Mwezi", "Jumla Net Salary"}));
        // Two entries were sent and one is shown: the bare 7 is no object and is left out.
        QCOMPARE(payroll->model()->rowCount(), 1);
        // Large amounts appear in full digits; six significant digits, the common default for
        // reals, would turn this into 1.25e+06.
        QCOMPARE(f.row(payroll, 0), (QStringList{"2026-11", "1250000.5"}));
        auto* retiring = f.find<HrRecordsView>(QStringLiteral("analytics_nearRetirement"));
        QCOMPARE(f.headers(retiring), (QStringList{"Jina", "Idara", "Cheo", "Umri Makadirio"}));
        QCOMPARE(f.row(retiring, 0), (QStringList{"Juma", "Fedha", "Mhasibu", "58"}));
    }

    void sidebarSwitchesViewsAndKeepsEntries()
    {
        Fixture f;
        f.open();
        // labels, keys and titles are read by the same index, 13 entries each. A view that is
        // added needs its entry at the same position in all three.
        const QStringList labels{"Dashibodi", "1. Watumishi", "2. Mahudhurio", "3. Likizo", "4. Payroll", "5. Utendaji (OPRAS)", "6. Uajiri",
                                 "7. Mafunzo", "8. Nidhamu", "9. ESS", "10. Malalamiko", "11. Ripoti", "12. Analytics"};
        const QStringList keys{"dashboard", "employees", "attendance", "leave", "payroll", "performance", "recruitment",
                               "training", "disciplinary", "ess", "complaints", "reports", "analytics"};
        const QStringList titles{"Dashibodi ya HR", "Usimamizi wa Watumishi", "Usimamizi wa Mahudhurio", "Usimamizi wa Likizo",
                                 "Mfumo wa Mishahara", "Tathmini ya Utendaji", "Uajiri na Onboarding", "Usimamizi wa Mafunzo",
                                 "Rekodi za Nidhamu", "Employee Self-Service", "Mfumo wa Malalamiko", "Ripoti za HR", "Reporting na Analytics"};
        QCOMPARE(f.text(QStringLiteral("hrSidebarTitle")), QStringLiteral("KELMO HRMS"));
        QCOMPARE(f.text(QStringLiteral("hrSidebarSubtitle")), QStringLiteral("Mfumo Kamili wa HR"));
        // Taken after opening, so that the last check can show that no visit to a view read
        // anything from the server.
        const int readsBefore = f.reads();
        for (int i = 0; i < keys.size(); ++i) {
            auto* entry = f.find<QToolButton>(QStringLiteral("hrNav_") + keys[i]);
            QCOMPARE(entry->text(), labels[i]);
            f.go(keys[i]);
            QVERIFY(entry->isChecked());
            QCOMPARE(f.currentView(), keys[i]);
            QCOMPARE(f.text(QStringLiteral("hrHeaderTitle")), titles[i]);
        }
        // A key that belongs to no view falls back to the plain title.
        QCOMPARE(HrDashboardPage::headerTitle(QStringLiteral("nothing")), QStringLiteral("HR"));
        // Switching reloads nothing and keeps the search text and the forms' entries.
        f.go(QStringLiteral("employees"));
        f.fill(f.view(QStringLiteral("employees"))->searchField(), QStringLiteral("asha"));
        // Typed while another view is current, so the entry has to last in a form that is hidden
        // now and shown and hidden again later.
        f.type(QStringLiteral("payroll"), QStringLiteral("gross_salary"), QStringLiteral("1000"));
        f.go(QStringLiteral("payroll"));
        f.go(QStringLiteral("analytics"));
        f.go(QStringLiteral("employees"));
        QCOMPARE(f.view(QStringLiteral("employees"))->searchField()->text(), QStringLiteral("asha"));
        QCOMPARE(f.fieldText(QStringLiteral("payroll"), QStringLiteral("gross_salary")), QStringLiteral("1000"));
        QCOMPARE(f.reads(), readsBefore);
    }

    void headerBackAndRefresh()
    {
        Fixture f;
        // A page beneath the screen gives the back arrow somewhere to return to; without one the
        // arrow is not shown, as the next test checks.
        auto* under = new QWidget();
        f.navigator.push(under);
        f.setRows(QStringLiteral("attendance"), Json::array({Json{{"employee_name", "Asha"}}}));
        f.open();
        auto* refresh = f.find<QPushButton>(QStringLiteral("hrRefreshButton"));
        QCOMPARE(refresh->text(), QStringLiteral("Refresh"));
        QVERIFY(refresh->isEnabled());
        // Refresh reads everything again; while it runs the button is busy and disabled, and the
        // view stays shown with what the last load brought.
        f.replies.insert(QStringLiteral("get_hr_payroll.php"), FakeReply::json(Json::array()).after(300));
        // Attendance now has a second row, while the payroll reply holds the load open for 300 ms.
        // This leaves time to see the screen in the middle of a refresh, still with the count of
        // one.
        f.setRows(QStringLiteral("attendance"), Json::array({Json{{"employee_name", "Asha"}}, Json{{"employee_name", "Juma"}}}));
        f.click(refresh);
        QVERIFY(f.loading());
        QVERIFY(!refresh->isEnabled());
        QVERIFY(!f.covered());
        QCOMPARE(f.text(QStringLiteral("countAttendance")), QStringLiteral("Mahudhurio: 1"));
        f.waitLoaded();
        // Twelve reads from opening and twelve from Refresh.
        QCOMPARE(f.reads(), 24);
        QCOMPARE(f.text(QStringLiteral("countAttendance")), QStringLiteral("Mahudhurio: 2"));
        // The back arrow closes the screen.
        auto* back = f.find<QToolButton>(QStringLiteral("hrBackButton"));
        QVERIFY(back->isVisibleTo(f.page));
        f.click(back);
        // The page change may take effect after the click has returned, so it is awaited.
        QVERIFY(testing_support::waitUntil([&] { return f.navigator.currentPage() == under; }));
    }

    void noBackArrowAsTheFirstPage()
    {
        Fixture f;
        f.open();
        QVERIFY(!f.find<QToolButton>(QStringLiteral("hrBackButton"))->isVisibleTo(f.page));
    }

    // A register that cannot be read is named on the red line, and its list stays empty; the
    // others are shown.
    void unreadableRegistersAreNamed()
    {
        Fixture f;
        f.setRows(QStringLiteral("attendance"), Json::array({Json{{"employee_name", "Asha"}}}));
        f.setRows(QStringLiteral("leave"), Json::array({leave(1, "Inasubiri")}));
        f.summary = Json{{"employees", 3}};
        // Two kinds of failure are set up: a server error with a JSON body, and a connection
        // dropped without any answer. Both must end on the same line.
        f.replies.insert(QStringLiteral("get_hr_employees.php"), FakeReply::json(Json{{"success", false}}, 500));
        f.replies.insert(QStringLiteral("get_hr_payroll.php"), FakeReply::drop());
        f.open();
        auto* line = f.find<QLabel>(QStringLiteral("hrLoadError"));
        QVERIFY(line->isVisibleTo(f.page));
        // The names stand in the order of the reads, but only one reason follows them: the 500
        // belongs to the employees, the first that failed, and the dropped payroll adds none.
        QCOMPARE(line->text(), QStringLiteral("Imeshindikana kupakia Watumishi, Payroll: Server error: 500"));
        QCOMPARE(f.text(QStringLiteral("countAttendance")), QStringLiteral("Mahudhurio: 1"));
        QCOMPARE(f.text(QStringLiteral("countEmployees")), QStringLiteral("Watumishi: 0"));
        // The summary has a read of its own, which succeeded, so it shows 3 although the employee
        // list could not be loaded and counts 0.
        QCOMPARE(f.text(QStringLiteral("summaryEmployeesValue")), QStringLiteral("3"));

        // The next load that reads everything clears the line.
        f.replies.clear();
        f.click(f.find<QPushButton>(QStringLiteral("hrRefreshButton")));
        f.waitLoaded();
        QVERIFY(!line->isVisibleTo(f.page));
    }

    void unreachableServerIsReported()
    {
        Fixture f;
        // Nothing listens at this address.
        QTcpServer gone;
        // Listening for a moment makes the system hand out a free port. The number must be taken
        // before close(), after which serverPort() gives 0.
        QVERIFY(gone.listen(QHostAddress::LocalHost));
        const QString root = QStringLiteral("http://127.0.0.1:%1/").arg(gone.serverPort());
        gone.close();
        // Replaces the primary address after the fixture has started its servers and before open()
        // sends the reads. The secondary server stays reachable, so that a request strayed to it
        // would be noticed.
        ServerConfig::setForTesting(root, f.servers.secondary.url(QStringLiteral("kdt/new/api/")));
        f.open();
        const QString line = f.text(QStringLiteral("hrLoadError"));
        // Only the beginning is compared, since the reason after the colon is the network error's
        // text and may differ by platform.
        QVERIFY2(line.startsWith(QStringLiteral("Imeshindikana kupakia Watumishi, Mahudhurio, Likizo, Payroll, Utendaji, Uajiri, Mafunzo, Nidhamu, "
                                                "ESS, Malalamiko, Muhtasari, Analytics: ")),
                 qPrintable(line));
        QCOMPARE(f.text(QStringLiteral("summaryTrainingBudgetValue")), QStringLiteral("TSh 0"));
        // The reads do not fall back to the secondary server when the primary one is gone.
        QCOMPARE(f.servers.secondary.requests().size(), 0);
    }

    void aListThatIsNotJsonKeepsThePreviousData()
    {
        // Unlike a register answered with an error status, a reply of 200 that is not JSON spoils
        // the whole load: nothing of it is shown, not even the parts that arrived in order.
        Fixture f;
        f.setRows(QStringLiteral("attendance"), Json::array({Json{{"employee_name", "Asha"}}}));
        f.summary = Json{{"employees", 3}};
        f.open();
        // Both attendance and the summary get new values, an empty list and 9, so that the old 1
        // and 3 seen at the end prove that this load was discarded.
        f.setRows(QStringLiteral("attendance"), Json::array());
        f.summary = Json{{"employees", 9}};
        f.replies.insert(QStringLiteral("get_hr_trainings.php"), FakeReply::text("<html>Fatal error</html>", 200));
        f.click(f.find<QPushButton>(QStringLiteral("hrRefreshButton")));
        f.waitLoaded();
        QCOMPARE(f.text(QStringLiteral("hrLoadError")), QStringLiteral("Jibu la server halikuweza kusomwa."));
        QCOMPARE(f.text(QStringLiteral("countAttendance")), QStringLiteral("Mahudhurio: 1"));
        QCOMPARE(f.text(QStringLiteral("summaryEmployeesValue")), QStringLiteral("3"));
    }

    void aChangeReloadsAndAFailureDoesNot()
    {
        Fixture f;
        f.open();
        // The starting point for the counts below: a load is twelve reads, so an accepted change
        // brings the total to 24.
        QCOMPARE(f.reads(), 12);
        f.type(QStringLiteral("training"), QStringLiteral("training_plan"), QStringLiteral("Uongozi"));
        f.type(QStringLiteral("training"), QStringLiteral("training_type"), QStringLiteral("Semina"));
        f.type(QStringLiteral("training"), QStringLiteral("participants"), QStringLiteral("10"));
        f.go(QStringLiteral("training"));
        QCOMPARE(f.add(QStringLiteral("training")), QStringLiteral("Imehifadhiwa kikamilifu."));
        QCOMPARE(f.reads(), 24);
        QCOMPARE(f.fieldText(QStringLiteral("training"), QStringLiteral("training_plan")), QString());

        // Refused: the message carries the server's text, nothing is reloaded, the form keeps its entries.
        f.replies.insert(QStringLiteral("add_hr_training.php"), FakeReply::json(Json{{"success", false}, {"message", "Mpango upo tayari"}}));
        // The accepted addition has cleared the form, so it is filled again. From here on the
        // refusals leave the entries in place, and the later additions need no typing.
        f.type(QStringLiteral("training"), QStringLiteral("training_plan"), QStringLiteral("Uongozi"));
        f.type(QStringLiteral("training"), QStringLiteral("training_type"), QStringLiteral("Semina"));
        f.type(QStringLiteral("training"), QStringLiteral("participants"), QStringLiteral("10"));
        QCOMPARE(f.add(QStringLiteral("training")), QStringLiteral("Imeshindikana kuhifadhi: Exception: Mpango upo tayari"));
        // Waiting until the screen is idle gives an unwanted reload the time to show up before the
        // reads are counted.
        f.waitIdle();
        QCOMPARE(f.reads(), 24);
        QCOMPARE(f.fieldText(QStringLiteral("training"), QStringLiteral("training_plan")), QStringLiteral("Uongozi"));

        // A status the server refuses.
        f.replies.insert(QStringLiteral("add_hr_training.php"), FakeReply::text("<html>", 503));
        // The body is no JSON, so the message is built from the status code instead of a text from
        // the server.
        QCOMPARE(f.add(QStringLiteral("training")), QStringLiteral("Imeshindikana kuhifadhi: Exception: Server error: 503"));

        // A reload that fails after an accepted change: the success message and the error line together.
        f.replies.clear();
        f.replies.insert(QStringLiteral("get_hr_complaints.php"), FakeReply::text("not json", 200, "application/json"));
        // The change itself was accepted, so it is reported as saved even though the list behind
        // it could not be refreshed; the failure appears separately on the red line.
        QCOMPARE(f.add(QStringLiteral("training")), QStringLiteral("Imehifadhiwa kikamilifu."));
        QCOMPARE(f.text(QStringLiteral("hrLoadError")), QStringLiteral("Jibu la server halikuweza kusomwa."));
    }

    // One change at a time: while a change is saved every control that starts another one is
    // busy and takes no press, so no second change is asked for and then dropped behind the
    // first one's "Imehifadhiwa kikamilifu.". Once the first ends, the second goes through.
    void whileAChangeIsSavedNoOtherStarts_data()
    {
        QTest::addColumn<QString>("first");  // "edit", "delete", "add"
        QTest::addColumn<QString>("second"); // how the second change is tried while the first runs
        // An edit is followed by each of the seven ways to start something else; the other two
        // changes get a smaller choice.
        const QList<std::pair<const char*, QList<const char*>>> cases{
            {"edit", {"edit button", "Enter on the table", "delete button", "Delete key", "status by F2", "row menu", "add elsewhere"}},
            {"delete", {"delete button", "Delete key", "edit button"}},
            {"add", {"add elsewhere", "edit button"}},
        };
        // Every pair becomes a data row named after it, such as "edit, then Delete key". That
        // makes twelve rows, and the two keyboard cases below bring them to fourteen.
        for (const auto& [first, seconds] : cases)
            for (const char* second : seconds)
                QTest::newRow((QByteArray(first) + ", then " + second).constData()) << QString::fromLatin1(first) << QString::fromLatin1(second);
        // Both presses by keyboard, the second at once (before the event loop ran).
        QTest::newRow("edit saved by Enter, Enter again at once") << "edit by Enter" << "Enter on the table";
        QTest::newRow("delete confirmed by Enter, Delete again at once") << "delete by Enter" << "Delete key";
    }
    void whileAChangeIsSavedNoOtherStarts()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        Fixture f;
        f.setRows(QStringLiteral("complaints"), Json::array({Json{{"id", 1}, {"title", "Mshahara"}, {"description", "Umechelewa"}, {"status", "Mpya"}},
                                                             Json{{"id", 2}, {"title", "Likizo"}, {"description", "Imekataliwa"}, {"status", "Mpya"}}}));
        f.open();
        // The server holds back the answer to a change for 700 ms, which keeps the first save
        // running while the second is tried.
        f.changeDelayMs = 700;
        const QString complaints = QStringLiteral("complaints");
        HrRecordsView* table = f.table(complaints);
        // Works on the second row, while the first edit or delete concerns row 0, so a dialog that
        // opened would belong to another record.
        auto keyOnTable = [&](int key) {
            table->setFocus();
            table->setCurrentIndex(table->model()->index(1, 0));
            QTest::keyClick(table, Qt::Key(key));
        };
        // The first change, which the server answers slowly.
        if (first.startsWith(QLatin1String("edit"))) {
            f.pressAction(complaints, 0, RowAction::Edit);
            QWidget* dialog = f.waitOverlay(QStringLiteral("hrEditDialog"));
            QVERIFY(dialog);
            f.fill(dialog->findChild<ui::FormBuilder*>()->input(QStringLiteral("title")), QStringLiteral("Mshahara wa Novemba"));
            auto* save = dialog->findChild<QPushButton*>(QStringLiteral("hrDialogSave"));
            if (first.endsWith(QLatin1String("Enter"))) {
                save->setFocus();
                QTest::keyClick(save, Qt::Key_Return);
            } else {
                QTest::mouseClick(save, Qt::LeftButton);
            }
        } else if (first.startsWith(QLatin1String("delete"))) {
            f.pressAction(complaints, 0, RowAction::Delete);
            QWidget* dialog = f.waitOverlay(QStringLiteral("hrConfirmDeleteDialog"));
            QVERIFY(dialog);
            auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("hrConfirmYes"));
            if (first.endsWith(QLatin1String("Enter"))) {
                yes->setFocus();
                QTest::keyClick(yes, Qt::Key_Return);
            } else {
                QTest::mouseClick(yes, Qt::LeftButton);
            }
        } else {
            f.go(complaints);
            f.type(complaints, QStringLiteral("title"), QStringLiteral("Usafiri"));
            f.type(complaints, QStringLiteral("description"), QStringLiteral("Hakuna gari"));
            // pressAdd() starts the addition without waiting for its outcome, unlike add(), which
            // comes back with the message.
            f.pressAdd(complaints);
        }
        // The second try, right away.
        if (second == QLatin1String("edit button")) {
            f.pressAction(complaints, 1, RowAction::Edit);
        } else if (second == QLatin1String("delete button")) {
            f.pressAction(complaints, 1, RowAction::Delete);
        } else if (second == QLatin1String("Enter on the table")) {
            keyOnTable(Qt::Key_Return);
        } else if (second == QLatin1String("Delete key")) {
            keyOnTable(Qt::Key_Delete);
        } else if (second == QLatin1String("status by F2")) {
            keyOnTable(Qt::Key_F2);
        } else if (second == QLatin1String("row menu")) {
            // The menu still opens during a save, but its entries are disabled. Each is triggered
            // all the same, to show that this has no effect.
            keyOnTable(Qt::Key_Menu);
            auto* menu = f.page->findChild<QMenu*>(QStringLiteral("hrRowActionsMenu"));
            QVERIFY(menu);
            for (QAction* action : menu->actions()) {
                QVERIFY(!action->isEnabled());
                action->trigger();
            }
            // An open popup would take the input meant for the screen in the steps that follow.
            menu->close();
        } else {
            // The remaining case, "add elsewhere", tries another register's form in two ways,
            // since both the button and Enter in a field can submit it.
            ui::BusyButton* other = f.view(QStringLiteral("leave"))->addButton();
            QVERIFY(other->isBusy());
            f.go(QStringLiteral("leave"));
            QTest::mouseClick(other, Qt::LeftButton);
            QTest::keyClick(f.input(QStringLiteral("leave"), QStringLiteral("employee_name")), Qt::Key_Return);
        }
        // Lets a dialog that the second try might have queued come up before the checks look for
        // one.
        QCoreApplication::processEvents();
        // Nothing may lie over the screen: the first change's dialog has closed although its save
        // is still running, and the second try has opened none.
        QCOMPARE(f.navigator.topOverlay(), nullptr);
        QVERIFY(f.find<QWidget>(QStringLiteral("hrSavingIndicator"))->isVisibleTo(f.page));
        QVERIFY(!table->actionsEnabled());
        // The lock covers the form of the same register too, not just the rows and the other
        // registers.
        QVERIFY(f.view(complaints)->addButton()->isBusy());
        QVERIFY(f.waitForMessage(QStringLiteral("Imehifadhiwa kikamilifu.")));
        f.waitIdle();
        QCOMPARE(f.changes().size(), 1);
        // The message is counted as well as the request, so a second try that was reported as
        // saved without being sent would be caught.
        QCOMPARE(f.messages.count(QStringLiteral("Imehifadhiwa kikamilifu.")), 1);
        // Afterwards the rows' actions and the add buttons act again.
        QVERIFY(table->actionsEnabled());
        QVERIFY(!f.view(QStringLiteral("leave"))->addButton()->isBusy());
        // The fixture's list stays as it was set even after the delete, so the reload brings both
        // complaints back and row 1 exists in each case.
        f.pressAction(complaints, 1, RowAction::Edit);
        QVERIFY(f.waitOverlay(QStringLiteral("hrEditDialog")));
        f.pressInOverlay(QStringLiteral("hrEditDialog"), QStringLiteral("hrDialogSave"));
        // Only an edit uses this script, so after a first edit this is its second request; after a
        // delete or an addition, which go to other scripts, it is the first.
        QVERIFY(f.servers.primary.waitForRequestsTo(QStringLiteral("update_hr_complaint.php"), first.startsWith(QLatin1String("edit")) ? 2 : 1));
        f.waitIdle();
        // One message for the first change and one for this edit; the try made in between left
        // none.
        QCOMPARE(f.messages.count(QStringLiteral("Imehifadhiwa kikamilifu.")), 2);
    }

    // Enter in a form's fields while its addition runs sends no second addition.
    void enterWhileSavingSendsNothing()
    {
        Fixture f;
        f.open();
        // Long enough for both further presses of Enter to fall within the running save.
        f.changeDelayMs = 400;
        f.go(QStringLiteral("ess"));
        f.type(QStringLiteral("ess"), QStringLiteral("employee_name"), QStringLiteral("Asha"));
        f.type(QStringLiteral("ess"), QStringLiteral("request_type"), QStringLiteral("barua"));
        QWidget* field = f.input(QStringLiteral("ess"), QStringLiteral("request_type"));
        QTest::keyClick(field, Qt::Key_Return);
        // Once the request has reached the server the save is certainly under way, so the presses
        // that follow cannot come too early.
        QVERIFY(f.servers.primary.waitForRequestsTo(QStringLiteral("add_hr_ess_request.php"), 1));
        QTest::keyClick(field, Qt::Key_Return);
        // Enter is tried in the other field too, since either one can submit the form.
        QTest::keyClick(f.input(QStringLiteral("ess"), QStringLiteral("employee_name")), Qt::Key_Return);
        QVERIFY(f.waitForMessage(QStringLiteral("Imehifadhiwa kikamilifu.")));
        f.waitIdle();
        // Counted after the screen is idle, so that an addition sent late would be included.
        QCOMPARE(f.servers.primary.countTo(QStringLiteral("add_hr_ess_request.php")), 1);
    }

    void aScreenClosedDuringASaveChangesNothing()
    {
        Fixture f;
        // Leaves a page in the navigator when the screen is popped.
        f.navigator.push(new QWidget());
        f.open();
        f.changeDelayMs = 300;
        f.go(QStringLiteral("ess"));
        f.type(QStringLiteral("ess"), QStringLiteral("employee_name"), QStringLiteral("Asha"));
        f.type(QStringLiteral("ess"), QStringLiteral("request_type"), QStringLiteral("barua"));
        f.pressAdd(QStringLiteral("ess"));
        QVERIFY(f.servers.primary.waitForRequestsTo(QStringLiteral("add_hr_ess_request.php"), 1));
        // The screen is closed while the server still holds back its answer, so the reply has to
        // find the page gone.
        f.navigator.popPage(f.page);
        // Objects given to deleteLater() are freed by a deferred delete event, which ordinary
        // event processing outside a running loop may leave waiting. It is delivered by hand here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(testing_support::waitUntil([&] { return f.page.isNull(); }));
        // 500 ms outlasts the 300 ms delay, so the answer has come in before the checks. It must
        // bring neither a message nor a reload, and the reads stay at the twelve from opening.
        QTest::qWait(500);
        QVERIFY(f.messages.isEmpty());
        QCOMPARE(f.reads(), 12);
    }
};

KELMO_TEST(HrPageTest)
#include "tst_hr_page.moc"
