// The HR data service against a fake primary server: the reply rules of the reads (lists,
// summary, analytics) and of the changes, the request forms, the time-out, and the employee
// record's conversions.
#include "hr/hr_employee.h"
#include "core/address_walk.h"
#include "hr/hr_repository.h"
#include "platform/json_bounds.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QTest>

using namespace std::chrono_literals;
using testing_support::runTask;

namespace {

// What a read ended with: the rows (as compact JSON) or the error's kind and text.
struct ReadResult {
    // Stays empty when the read threw. A read that succeeds with no rows gives "[]" instead, so
    // the tables can tell an empty list from a failure.
    QString rows;
    QString error;
};

// Runs the task to its end and folds both endings into one ReadResult, so a data table can hold
// successes and failures side by side. The "read: " or "format: " prefix records which exception
// type arrived; an exception of another type passes on to the test.
template <typename T>
ReadResult outcomeOf(QCoro::Task<T> task)
{
    ReadResult r;
    try {
        const auto value = runTask(std::move(task));
        // A task that yields one Json is dumped whole; another result type is walked as a list of
        // rows. The branch not taken is not instantiated for that T, so a list type needs no
        // json::dump of its own.
        if constexpr (std::is_same_v<T, Json>) {
            r.rows = json::dump(value);
        } else {
            // Made an array from the start, so that a list without rows still dumps as "[]".
            Json all = Json::array();
            for (const Json& row : value)
                all.push_back(row);
            r.rows = json::dump(all);
        }
    } catch (const HrReadError& e) {
        r.error = QStringLiteral("read: ") + e.displayText();
    } catch (const AppError& e) {
        r.error = QStringLiteral("format: ") + e.displayText();
    }
    return r;
}

// Reduces the end of a change to one short text that the table can compare. Handlers are tried
// from top to bottom, so an exception type that derives from another one here has to stay above
// it, or the broader handler would take it and the outcome word would change.
QString changeOutcome(QCoro::Task<void> task)
{
    try {
        runTask(std::move(task));
        return QStringLiteral("ok");
    } catch (const OutcomeUnknownError& e) {
        // The server may hold the change: answered 2xx unreadable ("done") or no whole answer.
        return e.doneUnreadable() ? QStringLiteral("done") : QStringLiteral("unknown");
    } catch (const TimeoutError& e) {
        return QStringLiteral("timeout");
    } catch (const NetworkError& e) {
        return QStringLiteral("network: ") + e.displayText();
    } catch (const UnreadableReplyError& e) {
        return QStringLiteral("unreadable: ") + e.displayText();
    } catch (const PlatformError& e) {
        // Only the first 15 characters are kept, so the comparison does not depend on how a longer
        // text goes on.
        return QStringLiteral("platform: ") + e.displayText().left(15);
    } catch (const AppError& e) {
        // Returned without a prefix. The refusals in the changeReplies table arrive this way, such
        // as "Exception: Rekodi haipo".
        return e.displayText();
    }
}

// Builds the fake reply from the table's "kind" word. The named kinds are tested first, because
// whatever is left is read as a status number for an HTML page. "none" and "drop" ignore the body.
FakeReply replyOf(const QString& kind, const QByteArray& body)
{
    if (kind == QLatin1String("none"))
        return FakeReply::noAnswer();
    if (kind == QLatin1String("drop"))
        return FakeReply::drop();
    // The body bytes go out as given; only the header names the other character set, so decoding
    // rests on the repository reading that header.
    if (kind == QLatin1String("latin1"))
        return FakeReply::text(body, 200, "application/json; charset=ISO-8859-1");
    // What follows "json" is the status: "json500" gives 500, and plain "json" leaves nothing
    // after the fourth character and gives 200.
    if (kind.startsWith(QLatin1String("json")))
        return FakeReply::text(body, kind.mid(4).isEmpty() ? 200 : kind.mid(4).toInt(), "application/json");
    // toInt yields 0 for text that is not a number, so a misspelt kind ends up here as status 0
    // instead of stopping the test.
    return FakeReply::text(body, kind.toInt(), "text/html");
}

} // namespace

// The tests that need a server each build their own TwoServers and repository, so the recorded
// requests start empty and can be checked by position. The time-out is the one setting that
// outlives a test.
class HrRepositoryTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row. The short limit lets the
    // "none" rows end after 400 ms. It is set on the class, not on one repository, so it holds for
    // the whole process.
    void init() { HrRepository::setTimeoutForTesting(400ms); }
    // Runs after a failed check too, so the short limit does not leak into other tests in the same
    // program.
    void cleanup() { HrRepository::setTimeoutForTesting(20s); }

    // Rows for listReplies, which Qt Test pairs by the _data suffix. "rows" must match exactly,
    // while "error" is only the beginning of the expected text.
    void listReplies_data()
    {
        QTest::addColumn<QString>("kind"); // "json" + status, "latin1", an HTML status, "none" or "drop"
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("error");
        QTest::newRow("top-level array") << "json" << QByteArray(R"([{"a":1},{"b":"x"}])") << R"([{"a":1},{"b":"x"}])" << "";
        // A "data" array is taken even when "records" holds more rows: one row comes back here,
        // not two.
        QTest::newRow("data before records") << "json" << QByteArray(R"({"data":[{"a":1}],"records":[{"b":2},{"c":3}]})")
                                             << R"([{"a":1}])" << "";
        // An object under "data" does not count as a list, so the search goes on to "records".
        QTest::newRow("records when data is an object") << "json" << QByteArray(R"({"data":{"a":1},"records":[{"b":2},{"c":3}]})")
                                                        << R"([{"b":2},{"c":3}])" << "";
        // A readable reply that holds no list counts as no rows, not as an error, and its message
        // does not reach the caller.
        QTest::newRow("refused with a message") << "json" << QByteArray(R"({"success":false,"message":"Hakuna ruhusa"})") << "[]" << "";
        QTest::newRow("a number") << "json" << QByteArray("5") << "[]" << "";
        // One bad element fails the whole list; the good first row is not handed back on its own.
        QTest::newRow("element not an object") << "json" << QByteArray(R"([{"a":1},7])") << "" << "format: Jibu la server halikuweza kusomwa.";
        QTest::newRow("HTML page at 200") << "200" << QByteArray("<html>Fatal error</html>") << "" << "format: Jibu la server halikuweza kusomwa.";
        QTest::newRow("bytes not UTF-8") << "json" << QByteArray("[{\"a\":\"\xff\xfe\"}]") << "" << "format: Jibu la server halikuweza kusomwa.";
        // 0xC3 opens a two-byte character, but the next byte is the closing quote, so the text is
        // not valid UTF-8.
        QTest::newRow("a character cut short") << "json" << QByteArray("[{\"a\":\"x\xc3\"}]") << "" << "format: Jibu la server halikuweza kusomwa.";
        QTest::newRow("UTF-8 with accents") << "json" << QByteArray("[{\"a\":\"Caf\xc3\xa9 \xe2\x82\xac\"}]") << "[{\"a\":\"Café €\"}]" << "";
        QTest::newRow("UTF-8 byte order mark") << "json" << QByteArray("\xef\xbb\xbf[{\"a\":1}]") << R"([{"a":1}])" << "";
        // A lone 0xE9 is é in ISO-8859-1 but malformed in UTF-8, so this row passes only if the
        // charset in the header is obeyed.
        QTest::newRow("ISO-8859-1 named") << "latin1" << QByteArray("[{\"a\":\"Caf\xe9\"}]") << "[{\"a\":\"Café\"}]" << "";
        // The body is a valid list, yet the status decides first and no row comes back.
        QTest::newRow("status 500") << "json500" << QByteArray(R"([{"a":1}])") << "" << "read: Server error: 500";
        // Reads want exactly 200 here, unlike changes, where 201 with success is accepted.
        QTest::newRow("status 201") << "json201" << QByteArray(R"([{"a":1}])") << "" << "read: Server error: 201";
        // Only the prefix is expected, as the check accepts whatever text follows it.
        QTest::newRow("no answer (time-out)") << "none" << QByteArray() << "" << "read: ";
        QTest::newRow("dropped connection") << "drop" << QByteArray() << "" << "read: ";
    }
    void listReplies()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, body);
        QFETCH(QString, rows);
        QFETCH(QString, error);
        testing_support::TwoServers servers;
        servers.primary.route(QStringLiteral("get_hr_leave_requests.php"), replyOf(kind, body));
        HrRepository repository;
        const ReadResult result = outcomeOf(repository.getLeaveRequests());
        QCOMPARE(result.rows, rows);
        // An empty expectation needs its own branch: every string starts with "", so startsWith
        // alone would let an unexpected error pass.
        QVERIFY2(error.isEmpty() ? result.error.isEmpty() : result.error.startsWith(error), qPrintable(result.error));
        // A GET of the script under the api folder, with no body and no header of its own.
        const RecordedRequest r = servers.primary.requests().value(0);
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.path, QStringLiteral("/kdt/new/api/get_hr_leave_requests.php"));
        QVERIFY(r.rawQuery.isEmpty());
        QVERIFY(r.body.isEmpty());
        QVERIFY(r.header("Content-Type").isEmpty());
        // Holds for the failing rows as well: a read that fails on the primary is not tried again
        // on the secondary.
        QCOMPARE(servers.secondary.requests().size(), 0);
    }

    // The server answers each request with the name of the script that was asked for, so a method
    // that called the wrong script would bring back the wrong name.
    void everyListReadsItsScript()
    {
        testing_support::TwoServers servers;
        servers.primary.route(QStringLiteral("*"), [](const RecordedRequest& r) {
            return FakeReply::json(Json::array({Json{{"script", r.script.toStdString()}}}));
        });
        HrRepository repo;
        // Elements of a braced list are evaluated from left to right and outcomeOf waits for each
        // task, so the reads run one after another.
        const QList<std::pair<QString, ReadResult>> reads{
            {QStringLiteral("get_hr_attendance.php"), outcomeOf(repo.getAttendance())},
            {QStringLiteral("get_hr_leave_requests.php"), outcomeOf(repo.getLeaveRequests())},
            {QStringLiteral("get_hr_payroll.php"), outcomeOf(repo.getPayroll())},
            {QStringLiteral("get_hr_performance.php"), outcomeOf(repo.getPerformances())},
            {QStringLiteral("get_hr_recruitment.php"), outcomeOf(repo.getRecruitments())},
            {QStringLiteral("get_hr_trainings.php"), outcomeOf(repo.getTrainings())},
            {QStringLiteral("get_hr_disciplinary.php"), outcomeOf(repo.getDisciplinaryCases())},
            {QStringLiteral("get_hr_ess_requests.php"), outcomeOf(repo.getEssRequests())},
            {QStringLiteral("get_hr_complaints.php"), outcomeOf(repo.getComplaints())},
        };
        for (const auto& [script, result] : reads)
            QCOMPARE(result.rows, QStringLiteral("[{\"script\":\"") + script + QStringLiteral("\"}]"));
        // Employees come back as HrEmployee records, which have no place for the "script" key, so
        // the script name is taken from the last recorded request instead.
        const QList<HrEmployee> employees = runTask(repo.getEmployees());
        QCOMPARE(employees.size(), 1);
        QCOMPARE(servers.primary.requests().last().script, QStringLiteral("get_hr_employees.php"));
    }

    // Both reads get the same body, and the two expected columns show where they differ: without
    // an object under "data", the summary falls back to the whole top-level object, while
    // analytics gives "{}".
    void summaryAndAnalytics_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("analytics");
        QTest::newRow("numbers at the top level") << "json" << QByteArray(R"({"employees":3,"leave":1})")
                                                  << R"({"employees":3,"leave":1})" << "{}";
        QTest::newRow("data wins over the top level") << "json" << QByteArray(R"({"employees":9,"data":{"employees":4}})")
                                                      << R"({"employees":4})" << R"({"employees":4})";
        QTest::newRow("data not an object") << "json" << QByteArray(R"({"success":true,"data":[1]})")
                                            << R"({"success":true,"data":[1]})" << "{}";
        QTest::newRow("an array") << "json" << QByteArray("[1,2]") << "{}" << "{}";
        // Unlike the lists, an unreadable page at 200 gives an empty object here and no error.
        QTest::newRow("not JSON") << "200" << QByteArray("<html>") << "{}" << "{}";
        QTest::newRow("status 404") << "json404" << QByteArray(R"({"data":{"employees":4}})") << "read: Server error: 404"
                                    << "read: Server error: 404";
        QTest::newRow("no answer") << "none" << QByteArray() << "read: " << "read: ";
    }
    void summaryAndAnalytics()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, body);
        QFETCH(QString, summary);
        QFETCH(QString, analytics);
        testing_support::TwoServers servers;
        servers.primary.route(QStringLiteral("get_hr_dashboard_summary.php"), replyOf(kind, body));
        servers.primary.route(QStringLiteral("get_hr_analytics.php"), replyOf(kind, body));
        HrRepository repository;
        const ReadResult s = outcomeOf(repository.getDashboardSummary());
        const ReadResult a = outcomeOf(repository.getAnalytics());
        // The expected text picks the check: one that begins with "read: " is matched as the start
        // of the error, any other must equal the rows. The failure output joins both strings,
        // since only one of them is filled.
        QVERIFY2(summary.startsWith(QLatin1String("read: ")) ? s.error.startsWith(summary) : s.rows == summary, qPrintable(s.rows + s.error));
        QVERIFY2(analytics.startsWith(QLatin1String("read: ")) ? a.error.startsWith(analytics) : a.rows == analytics, qPrintable(a.rows + a.error));
    }

    void changeReplies_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("success true") << "json" << QByteArray(R"({"success":true})") << "ok";
        // Either sign of success is enough, so "status" carries the change even though "success"
        // is false.
        QTest::newRow("status success") << "json" << QByteArray(R"({"success":false,"status":"success"})") << "ok";
        // Only the boolean true counts. The text "true" is taken as a refusal, and without a
        // message the general "API error" stands in.
        QTest::newRow("success as text") << "json" << QByteArray(R"({"success":"true"})") << "Exception: API error";
        // The comparison is case-sensitive.
        QTest::newRow("status Success") << "json" << QByteArray(R"({"status":"Success"})") << "Exception: API error";
        QTest::newRow("refused with a message") << "json" << QByteArray(R"({"success":false,"message":"Rekodi haipo"})")
                                                << "Exception: Rekodi haipo";
        QTest::newRow("message null") << "json" << QByteArray(R"({"success":false,"message":null})") << "Exception: API error";
        // A message that is not text is still shown, turned into "42"; null, in the row above,
        // counts as no message.
        QTest::newRow("message a number") << "json" << QByteArray(R"({"success":false,"message":42})") << "Exception: 42";
        // Answered 2xx: the script ran, whatever its answer.
        QTest::newRow("not an object") << "json" << QByteArray(R"([{"success":true}])") << "done";
        QTest::newRow("status 201") << "json201" << QByteArray(R"({"success":true})") << "ok";
        // A readable refusal wins over the status, so the user sees the server's message. The next
        // row has no such body and falls back to the status number.
        QTest::newRow("refused under status 500") << "json500" << QByteArray(R"({"success":false,"message":"Rekodi haipo"})")
                                                  << "Exception: Rekodi haipo";
        QTest::newRow("status 500") << "500" << QByteArray("<html>") << "Exception: Server error: 500";
        QTest::newRow("HTML at 200") << "200" << QByteArray("<html>ok</html>") << "done";
        // Written and unanswered: the change may be made.
        QTest::newRow("no answer") << "none" << QByteArray() << "unknown";
        QTest::newRow("read and dropped") << "drop" << QByteArray() << "unknown";
    }
    void changeReplies()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        testing_support::TwoServers servers;
        servers.primary.route(QStringLiteral("update_hr_training.php"), replyOf(kind, body));
        HrRepository repository;
        // The keys are deliberately out of alphabetical order and the cost is a real number: the
        // body check below then proves that key order is kept and that 1500.0 is not shortened to
        // 1500.
        const Json sent = Json{{"id", 3}, {"training_plan", "Uongozi"}, {"cost", 1500.0}};
        QCOMPARE(changeOutcome(repository.updateTraining(sent)), outcome);
        // value(0) gives an empty request if none arrived, so the checks below fail cleanly
        // instead of reading past the end.
        const RecordedRequest r = servers.primary.requests().value(0);
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QStringLiteral("/kdt/new/api/update_hr_training.php"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(r.body, QByteArray(R"({"id":3,"training_plan":"Uongozi","cost":1500.0})"));
    }

    // The id must travel as a bare JSON number, {"id":42}, not as the text "42". The calls are
    // made in the order of the script list, which is compared by position.
    void deletesSendTheIdAsANumber()
    {
        testing_support::TwoServers servers;
        servers.primary.route(QStringLiteral("*"), FakeReply::json(Json{{"success", true}}));
        HrRepository repo;
        runTask(repo.deleteEmployee(42));
        runTask(repo.deleteLeaveRequest(42));
        runTask(repo.deletePerformance(42));
        runTask(repo.deleteTraining(42));
        runTask(repo.deleteDisciplinaryCase(42));
        runTask(repo.deleteComplaint(42));
        const QStringList scripts{QStringLiteral("delete_hr_employee.php"), QStringLiteral("delete_hr_leave_request.php"),
                                  QStringLiteral("delete_hr_performance.php"), QStringLiteral("delete_hr_training.php"),
                                  QStringLiteral("delete_hr_disciplinary.php"), QStringLiteral("delete_hr_complaint.php")};
        // Checked before the loop, since a failed QCOMPARE leaves the function and so keeps the
        // indexing within bounds.
        QCOMPARE(servers.primary.requests().size(), scripts.size());
        for (int i = 0; i < scripts.size(); ++i) {
            QCOMPARE(servers.primary.requests()[i].script, scripts[i]);
            QCOMPARE(servers.primary.requests()[i].body, QByteArray(R"({"id":42})"));
        }
    }

    void addsAndUpdatesPostToTheirScripts()
    {
        testing_support::TwoServers servers;
        servers.primary.route(QStringLiteral("*"), FakeReply::json(Json{{"success", true}}));
        HrRepository repo;
        const Json body{{"k", "v"}};
        runTask(repo.addAttendance(body));
        runTask(repo.addLeaveRequest(body));
        runTask(repo.updateLeaveRequest(body));
        runTask(repo.addPayroll(body));
        runTask(repo.addPerformance(body));
        runTask(repo.updatePerformance(body));
        runTask(repo.addRecruitment(body));
        runTask(repo.addTraining(body));
        runTask(repo.addDisciplinaryCase(body));
        runTask(repo.updateDisciplinaryCase(body));
        runTask(repo.addEssRequest(body));
        runTask(repo.addComplaint(body));
        runTask(repo.updateComplaint(body));
        // Collected in order of arrival, so the one comparison at the end covers the names, their
        // number and their order.
        QStringList scripts;
        for (const RecordedRequest& r : servers.primary.requests()) {
            scripts << r.script;
            QCOMPARE(r.body, QByteArray(R"({"k":"v"})"));
        }
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        QCOMPARE(scripts, (QStringList{"add_hr_attendance.php", "add_hr_leave_request.php", "update_hr_leave_request.php",
                                       "add_hr_payroll.php", "add_hr_performance.php", "update_hr_performance.php",
                                       "add_hr_recruitment.php", "add_hr_training.php", "add_hr_disciplinary.php",
                                       "update_hr_disciplinary.php", "add_hr_ess_request.php", "add_hr_complaint.php",
                                       "update_hr_complaint.php"}));
    }

    void employeeFromJson_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("phone");
        // Numbers are accepted where the record holds text: 7 becomes "7" and 755 becomes "755".
        QTest::newRow("id a number") << QByteArray(R"({"id":7,"fullName":"Asha","phone":755})") << "7" << "Asha" << "755";
        // A missing id becomes "0", while other missing fields become empty text.
        QTest::newRow("no id") << QByteArray(R"({"fullName":"Asha"})") << "0" << "Asha" << "";
        QTest::newRow("id null") << QByteArray(R"({"id":null})") << "0" << "" << "";
        QTest::newRow("only full_name") << QByteArray(R"({"full_name":"Baraka"})") << "0" << "Baraka" << "";
        // Null counts as absent, so "full_name" is used. An empty string, in the next row, counts
        // as present and blocks that fallback.
        QTest::newRow("fullName null") << QByteArray(R"({"fullName":null,"full_name":"Baraka"})") << "0" << "Baraka" << "";
        QTest::newRow("fullName empty") << QByteArray(R"({"fullName":"","full_name":"Baraka"})") << "0" << "" << "";
        // A real number keeps its fraction when turned into text, so 12.0 gives "12.0" and not
        // "12".
        QTest::newRow("real and boolean") << QByteArray(R"({"id":12.0,"phone":true})") << "12.0" << "" << "true";
    }
    void employeeFromJson()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, id);
        QFETCH(QString, fullName);
        QFETCH(QString, phone);
        const HrEmployee e = HrEmployee::fromJson(json::parseUtf8(row));
        QCOMPARE(e.id, id);
        QCOMPARE(e.fullName, fullName);
        QCOMPARE(e.phone, phone);
    }

    // Compares the whole dump, so a renamed, moved, added or lost key fails the test. Fields
    // without a value are written as empty text, not left out.
    void employeeToJsonKeepsTheSixteenKeysInOrder()
    {
        // The name is read from "full_name" but written as "fullName", and the unknown "extra" key
        // is dropped, so a row does not come back unchanged from the round trip.
        HrEmployee e = HrEmployee::fromJson(json::parseUtf8(R"({"id":"5","full_name":"Asha","role":"Katibu","extra":"x"})"));
        QCOMPARE(json::dump(e.toJson()),
                 QStringLiteral(R"({"id":"5","fullName":"Asha","date_of_birth":"","gender":"","email":"","address":"","nida_number":"",)"
                                R"("photo_url":"","documents_json":"","role":"Katibu","department":"","station":"","phone":"","contract":"",)"
                                R"("employment_start_date":"","promotion_history_json":""})"));
    }
};

// The .moc include has to follow the class, because a Q_OBJECT class declared in a .cpp file gets
// its meta-object code from there; without it the program would not link.
KELMO_TEST(HrRepositoryTest)
#include "tst_hr_repository.moc"
