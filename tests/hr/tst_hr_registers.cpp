// The three register families, each through a table over its registers: what the add form
// sends (keys in order, JSON types), the add rules, number fields that hold no number, the
// table columns, the edit and status dialogs, deletion, rows without a usable id, the net
// salary and the employees' search.
#include "hr_fixture.h"
#include "support/test_registry.h"

#include <QApplication>

using namespace hr_testing;
using hr::RowAction;

namespace {

// "key=value" entries typed into a form.
void typeAll(Fixture& f, const QString& view, const QStringList& inputs)
{
    // Entries are typed in list order, so a later entry for the same key overrides an earlier one.
    // addRules relies on this: a base list with "fullName=Asha" followed by "fullName=   " leaves
    // only the blanks in the field.
    for (const QString& entry : inputs) {
        // Only the first '=' separates key from value, so a value may contain '=' itself.
        // "source=" gives the key "source" and an empty text, which clears the field. An entry
        // without '=' would give eq = -1, and the whole entry would then serve as both key and
        // text, so the tables always write the sign.
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        f.type(view, entry.left(eq), entry.mid(eq + 1));
    }
}

// Gives the body of the newest recorded change as text. With no change recorded it returns an
// empty string, so a comparison with an expected body fails normally in place of calling last() on
// an empty list.
QString lastBody(const Fixture& f)
{
    const QList<RecordedRequest> changes = f.changes();
    return changes.isEmpty() ? QString() : QString::fromUtf8(changes.last().body);
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus "_data". Each run
// builds its own Fixture, so rows and tests share no state. Most tests give the fixture server
// rows, open the page, act on a form or table, wait for the message and then inspect the recorded
// changes. Q_OBJECT in a .cpp file is what makes the .moc include at the end necessary.
class HrRegistersTest : public QObject {
    Q_OBJECT

private slots:
    // The order of the addColumn calls must match the order of the << values in each row, and the
    // names and types must match the QFETCH lines in addBodies. The body is compared as exact
    // text, so key order and number form count: 5 and 5.0 are different results here.
    void addBodies_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("after"); // field texts after the accepted addition
        // The name loses its outer blanks, the id goes out as the text "0", and documents_json
        // stays a string although its content looks like an array. The contract was not typed:
        // "Kudumu" is the field's start text, which is sent and is also back in the field after
        // the addition.
        QTest::newRow("employees") << "employees"
                                   << QStringList{"fullName= Asha Komba ", "phone=0754", "role=Katibu", "station=Dodoma", "gender=Ke",
                                                  "documents_json=[1,2]"}
                                   << "add_hr_employee.php"
                                   << R"({"id":"0","fullName":"Asha Komba","date_of_birth":"","gender":"Ke","email":"","address":"","nida_number":"","photo_url":"","documents_json":"[1,2]","role":"Katibu","department":"","station":"Dodoma","phone":"0754","contract":"Kudumu","employment_start_date":"","promotion_history_json":""})"
                                   << QStringList{"fullName=", "contract=Kudumu", "gender=", "documents_json="};
        // Clearing the source does not send an empty text: the body carries "Manual" instead, and
        // the field shows "Manual" again afterwards. The check-out time and notes are optional and
        // go out as empty strings.
        QTest::newRow("attendance, empty source") << "attendance"
                                                  << QStringList{"employee_name=Asha", "attendance_date=2026-12-01", "check_in_time=08:00", "source="}
                                                  << "add_hr_attendance.php"
                                                  << R"({"employee_name":"Asha","attendance_date":"2026-12-01","check_in_time":"08:00","check_out_time":"","source":"Manual","notes":""})"
                                                  << QStringList{"employee_name=", "source=Manual"};
        // " 5 " is read as the whole number 5 despite the blanks, and the untouched balance
        // becomes 0. The chosen status is sent as it is, but the form then returns to "Inasubiri",
        // so one approved request does not preselect approval for the next.
        QTest::newRow("leave, chosen as approved") << "leave"
                                                   << QStringList{"employee_name=Asha", "start_date=2026-12-20", "days_requested= 5 ", "status=Imepitishwa"}
                                                   << "add_hr_leave_request.php"
                                                   << R"({"employee_name":"Asha","start_date":"2026-12-20","days_requested":5,"days_balance":0,"status":"Imepitishwa"})"
                                                   << QStringList{"days_requested=", "status=Inasubiri"};
        // A leading plus sign is accepted, so "+2" is sent as 2. A negative balance passes too,
        // unlike negative requested days, which addRules expects to be refused. The start date
        // only has to be filled in: "x" goes through.
        QTest::newRow("leave, rejected") << "leave"
                                         << QStringList{"employee_name=Asha", "start_date=x", "days_requested=+2", "days_balance=-1", "status=Imekataliwa"}
                                         << "add_hr_leave_request.php"
                                         << R"({"employee_name":"Asha","start_date":"x","days_requested":2,"days_balance":-1,"status":"Imekataliwa"})"
                                         << QStringList{"status=Inasubiri"};
        // The net salary is computed, not typed: 1000 - 300 = 700, with the untouched deductions
        // counting as 0. Amounts are sent as decimals, hence 1000.0 and 0.0, and the net stands
        // between the last deduction and the payslip number.
        QTest::newRow("payroll, net 700") << "payroll"
                                          << QStringList{"employee_name=Asha", "payroll_month=2026-11", "gross_salary=1000", "paye=300"}
                                          << "add_hr_payroll.php"
                                          << R"({"employee_name":"Asha","payroll_month":"2026-11","gross_salary":1000.0,"psssf_nssf":0.0,"paye":300.0,"nhif":0.0,"loan_deduction":0.0,"other_deduction":0.0,"net_salary":700.0,"payslip_no":""})"
                                          << QStringList{"gross_salary=", "paye=", "employee_name="};
        // All five deductions are taken off: 100 + 200.5 + 99.5 + 300 + 100 = 800, and 500 - 800 =
        // -300. A net below zero is neither refused nor raised to 0. The halves also show that
        // fractions are kept in the sum.
        QTest::newRow("payroll, negative net") << "payroll"
                                               << QStringList{"employee_name=Asha", "payroll_month=2026-11", "gross_salary=500", "psssf_nssf=100",
                                                              "paye=200.5", "nhif=99.5", "loan_deduction=300", "other_deduction=100", "payslip_no=PS-1"}
                                               << "add_hr_payroll.php"
                                               << R"({"employee_name":"Asha","payroll_month":"2026-11","gross_salary":500.0,"psssf_nssf":100.0,"paye":200.5,"nhif":99.5,"loan_deduction":300.0,"other_deduction":100.0,"net_salary":-300.0,"payslip_no":"PS-1"})"
                                               << QStringList{"payslip_no="};
        // The goals hold a real line break, which must appear in the JSON as the two characters
        // \n. The expected body is therefore an ordinary literal with a doubled backslash, and the
        // percentage keeps its fraction.
        QTest::newRow("performance") << "performance"
                                     << QStringList{"employee_name=Asha", "goals=Ripoti\nza robo", "result_percent=87.5"}
                                     << "add_hr_performance.php"
                                     << "{\"employee_name\":\"Asha\",\"goals\":\"Ripoti\\nza robo\",\"execution_review\":\"\",\"result_percent\":87.5,\"supervisor_comment\":\"\"}"
                                     << QStringList{"goals=", "result_percent="};
        // Two blanks count as an empty stage, so the default "Applied" is sent and shown again, as
        // with the cleared attendance source.
        QTest::newRow("recruitment, stage cleared") << "recruitment"
                                                    << QStringList{"position_title=Mhasibu", "applicant_name=Juma", "stage=  "}
                                                    << "add_hr_recruitment.php"
                                                    << R"({"position_title":"Mhasibu","applicant_name":"Juma","applicant_contact":"","cv_link":"","interview_date":"","stage":"Applied","onboarding_status":"","training_need":""})"
                                                    << QStringList{"stage=Applied", "position_title="};
        // Participants is a text field, so "10" stays a string, while cost is an amount and turns
        // into 1500.0. The two values look alike in the form and differ only in the JSON type.
        QTest::newRow("training") << "training"
                                  << QStringList{"training_plan=Uongozi", "training_type=Semina", "participants=10", "cost=1500"}
                                  << "add_hr_training.php"
                                  << R"({"training_plan":"Uongozi","training_type":"Semina","participants":"10","duration":"","cost":1500.0})"
                                  << QStringList{"cost=", "participants="};
        QTest::newRow("disciplinary") << "disciplinary"
                                      << QStringList{"employee_name=Juma", "offense=Kuchelewa", "management_response=Onyo"}
                                      << "add_hr_disciplinary.php"
                                      << R"({"employee_name":"Juma","offense":"Kuchelewa","action_taken":"","complaint_received":"","management_response":"Onyo"})"
                                      << QStringList{"offense=", "management_response="};
        // The status is typed before the details, yet the body has the details first: key order
        // comes from the register, not from the order of typing. The cleared status falls back to
        // "Pending", and the leave balance is sent as a whole number.
        QTest::newRow("ess, empty status") << "ess"
                                           << QStringList{"employee_name=Asha", "request_type=barua", "status=", "details=Naomba barua", "leave_balance=12"}
                                           << "add_hr_ess_request.php"
                                           << R"({"employee_name":"Asha","request_type":"barua","details":"Naomba barua","status":"Pending","leave_balance":12})"
                                           << QStringList{"status=Pending", "details=", "leave_balance="};
        // An empty sender is sent as "Anonymous", but that word is not written into the form: the
        // field is still empty afterwards. The status "Mpya" is sent without being typed.
        QTest::newRow("complaints, empty sender") << "complaints"
                                                  << QStringList{"title=Posho", "description=Haijalipwa", "sender_name="}
                                                  << "add_hr_complaint.php"
                                                  << R"({"title":"Posho","description":"Haijalipwa","attachment":"","sender_name":"Anonymous","status":"Mpya"})"
                                                  << QStringList{"title=", "description=", "sender_name="};
        // The sender survives an accepted addition while the attachment is cleared. Together with
        // the row above, this shows that the sender field is left as the user had it, whether
        // filled or empty.
        QTest::newRow("complaints, sender kept") << "complaints"
                                                 << QStringList{"title=Posho", "description=Haijalipwa", "attachment=a.pdf", "sender_name=Asha"}
                                                 << "add_hr_complaint.php"
                                                 << R"({"title":"Posho","description":"Haijalipwa","attachment":"a.pdf","sender_name":"Asha","status":"Mpya"})"
                                                 << QStringList{"attachment=", "sender_name=Asha"};
    }
    void addBodies()
    {
        QFETCH(QString, view);
        QFETCH(QStringList, inputs);
        QFETCH(QString, script);
        QFETCH(QString, body);
        QFETCH(QStringList, after);
        Fixture f;
        f.open();
        f.go(view);
        typeAll(f, view, inputs);
        // The success message is compared first because it marks the addition as accepted. Only
        // then are the number of changes, the script and the body meaningful, and only then has
        // the form been put back to what the "after" column expects.
        QCOMPARE(f.add(view), QStringLiteral("Imehifadhiwa kikamilifu."));
        QCOMPARE(f.changes().size(), 1);
        QCOMPARE(f.changes().first().script, script);
        QCOMPARE(lastBody(f), body);
        // Only the listed fields are checked. An entry ending in '=' expects an empty field, any
        // other the text that the form keeps or restores.
        for (const QString& entry : after) {
            const qsizetype eq = entry.indexOf(QLatin1Char('='));
            QCOMPARE(f.fieldText(view, entry.left(eq)), entry.mid(eq + 1));
        }
    }

    // Each row breaks one requirement of its register and expects the register's own message,
    // which covers the required fields as a group and does not tell which one failed.
    void addRules_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("message");
        const QString employees = QStringLiteral("Jaza taarifa zote za mtumishi.");
        // A complete set of the typed employee fields. The rows add one entry that overwrites a
        // good value, so the refusal can only come from that field. The contract is absent here
        // because it already has a start text; the row that tests it has to blank it.
        const QStringList employee{"fullName=Asha", "phone=0754", "role=Katibu", "station=Dodoma"};
        QTest::newRow("employee name of blanks") << "employees" << (employee + QStringList{"fullName=   "}) << employees;
        QTest::newRow("employee without phone") << "employees" << (employee + QStringList{"phone="}) << employees;
        QTest::newRow("employee without contract") << "employees" << (employee + QStringList{"contract= "}) << employees;
        const QStringList leave{"employee_name=Asha", "start_date=2026-12-20"};
        const QString leaveMessage = QStringLiteral("Jaza taarifa sahihi za ombi la likizo.");
        // The requested days must be a whole number above 0. Empty, zero, negative, fractional and
        // non-numeric text all give the general leave message, not the "weka namba sahihi" one,
        // which an unreadable balance gets in numberFieldsThatHoldNoNumber.
        for (const char* days : {"", "0", "-2", "1.5", "abc"})
            QTest::newRow(qPrintable(QStringLiteral("leave days '%1'").arg(QLatin1String(days))))
                << "leave" << (leave + QStringList{QStringLiteral("days_requested=") + QLatin1String(days)}) << leaveMessage;
        QTest::newRow("leave without start") << "leave" << QStringList{"employee_name=Asha", "days_requested=3"} << leaveMessage;
        const QStringList payroll{"employee_name=Asha", "payroll_month=2026-11"};
        const QString payrollMessage = QStringLiteral("Jaza taarifa muhimu za payroll.");
        // The gross salary must be a finite number above 0. "1,500,000" is refused because group
        // separators are not read. "inf" needs a check of its own, since a plain text-to-double
        // conversion in Qt accepts it, and it is above 0.
        for (const char* gross : {"", "0", "-5", "abc", "1,500,000", "inf"})
            QTest::newRow(qPrintable(QStringLiteral("payroll gross '%1'").arg(QLatin1String(gross))))
                << "payroll" << (payroll + QStringList{QStringLiteral("gross_salary=") + QLatin1String(gross)}) << payrollMessage;
        QTest::newRow("payroll without month") << "payroll" << QStringList{"employee_name=Asha", "gross_salary=100"} << payrollMessage;
        // The date "x" counts as filled in, so the missing check-in time is the only reason for
        // the refusal.
        QTest::newRow("attendance without check-in") << "attendance" << QStringList{"employee_name=Asha", "attendance_date=x"}
                                                     << "Jaza taarifa muhimu za mahudhurio.";
        QTest::newRow("performance without name") << "performance" << QStringList{"goals=x"} << "Jaza jina la mtumishi kwa tathmini.";
        QTest::newRow("recruitment without applicant") << "recruitment" << QStringList{"position_title=x"} << "Jaza nafasi na jina la muombaji.";
        QTest::newRow("training without participants") << "training" << QStringList{"training_plan=x", "training_type=y"}
                                                       << "Jaza taarifa muhimu za mafunzo.";
        // The offense holds two blanks, so a required text is judged after trimming and not by its
        // raw length.
        QTest::newRow("disciplinary without offense") << "disciplinary" << QStringList{"employee_name=x", "offense=  "}
                                                      << "Jaza jina la mtumishi na kosa la nidhamu.";
        QTest::newRow("ess without type") << "ess" << QStringList{"employee_name=x"} << "Jaza jina la mtumishi na aina ya ombi.";
        QTest::newRow("complaint without description") << "complaints" << QStringList{"title=x"} << "Jaza kichwa na maelezo ya lalamiko.";
    }
    void addRules()
    {
        QFETCH(QString, view);
        QFETCH(QStringList, inputs);
        QFETCH(QString, message);
        Fixture f;
        f.open();
        f.go(view);
        typeAll(f, view, inputs);
        QCOMPARE(f.add(view), message);
        // Proving that nothing was sent needs some time: a request started by mistake would reach
        // the fake server only after the event loop has run. The short wait gives it the chance to
        // be recorded before the list is checked.
        QTest::qWait(50);
        QVERIFY(f.changes().isEmpty());
        // The form keeps what was typed.
        const QString last = inputs.last();
        // Only the field typed last is read back, which is the one that breaks the rule in the
        // rows built on a base list. The comparison is exact: an offense of two blanks must still
        // hold two blanks, so checking a field must not trim what it shows. The input list must
        // not be empty, as last() needs an entry.
        QCOMPARE(f.fieldText(view, last.left(last.indexOf(QLatin1Char('=')))), last.mid(last.indexOf(QLatin1Char('=')) + 1));
    }

    // A number field that holds text which is no number stops the addition with a message
    // naming the field, in place of sending 0.
    void numberFieldsThatHoldNoNumber_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("message");
        // The gross salary is valid here, so the required-field rule of the payroll passes and the
        // added deduction is what stops the addition. A deduction left empty is no error:
        // addBodies expects it to be sent as 0.0.
        const QStringList payroll{"employee_name=Asha", "payroll_month=2026-11", "gross_salary=1000"};
        QTest::newRow("NHIF abc") << "payroll" << (payroll + QStringList{"nhif=abc"}) << "NHIF: weka namba sahihi.";
        QTest::newRow("PAYE 1,500") << "payroll" << (payroll + QStringList{"paye=1,500"}) << "PAYE: weka namba sahihi.";
        QTest::newRow("loan inf") << "payroll" << (payroll + QStringList{"loan_deduction=inf"}) << "Makato ya Mikopo: weka namba sahihi.";
        QTest::newRow("other NaN") << "payroll" << (payroll + QStringList{"other_deduction=NaN"}) << "Makato Mengine: weka namba sahihi.";
        // 1e999 is too large for a double. As the gross salary belongs to the required fields, the
        // general payroll message appears and not one that names the field.
        QTest::newRow("gross 1e999") << "payroll" << QStringList{"employee_name=Asha", "payroll_month=2026-11", "gross_salary=1e999"}
                                     << "Jaza taarifa muhimu za payroll.";
        QTest::newRow("training cost 1,500") << "training" << QStringList{"training_plan=x", "training_type=y", "participants=z", "cost=1,500"}
                                             << "Gharama (TZS): weka namba sahihi.";
        QTest::newRow("percent abc") << "performance" << QStringList{"employee_name=x", "result_percent=abc"} << "Matokeo (%): weka namba sahihi.";
        // The requested days are good, so the balance is what fails. Left empty it would be sent
        // as 0; only text that cannot be read as a number is refused.
        QTest::newRow("days remaining abc") << "leave" << QStringList{"employee_name=x", "start_date=y", "days_requested=2", "days_balance=abc"}
                                            << "Siku Zilizobaki: weka namba sahihi.";
        // 2.5 is a number, but the leave balance is a whole-number field, so it is neither rounded
        // nor cut to 2.
        QTest::newRow("leave balance 2.5") << "ess" << QStringList{"employee_name=x", "request_type=y", "leave_balance=2.5"}
                                           << "Salio la Likizo: weka namba sahihi.";
    }
    void numberFieldsThatHoldNoNumber()
    {
        QFETCH(QString, view);
        QFETCH(QStringList, inputs);
        QFETCH(QString, message);
        Fixture f;
        f.open();
        f.go(view);
        typeAll(f, view, inputs);
        QCOMPARE(f.add(view), message);
        QTest::qWait(50);
        QVERIFY(f.changes().isEmpty());
    }

    // The row is what the server returns and the cells are the texts the table shows for it.
    // Registers with row actions have one header more than cells, because the last column holds
    // the buttons: employees list nine headers and eight cells. Keys missing from the row must
    // show as empty cells.
    void columns_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QStringList>("cells");
        // The name arrives as full_name, while the forms send fullName, and the column has to
        // accept this key too. The phone arrives as a number and is shown as plain text.
        QTest::newRow("employees") << "employees" << QStringList{"Jina", "Jinsia", "Cheo", "Idara", "Kituo", "Simu", "NIDA", "Mkataba", "Hatua"}
                                   << QByteArray(R"({"id":1,"full_name":"Asha","phone":755,"contract":"Kudumu"})")
                                   << QStringList{"Asha", "", "", "", "", "755", "", "Kudumu"};
        // A null value shows as an empty cell, like a key that is missing, and not as the word
        // "null". This register has no action column, so headers and cells are equal in number.
        QTest::newRow("attendance") << "attendance" << QStringList{"Mtumishi", "Tarehe", "Kuingia", "Kutoka", "Chanzo"}
                                    << QByteArray(R"({"employee_name":"Asha","check_in_time":null,"source":"Manual"})")
                                    << QStringList{"Asha", "", "", "", "Manual"};
        QTest::newRow("leave") << "leave" << QStringList{"Mtumishi", "Tarehe", "Siku", "Salio", "Hali", "Hatua"}
                               << QByteArray(R"({"id":1,"employee_name":"Asha","days_requested":5,"days_balance":"3","status":"Inasubiri"})")
                               << QStringList{"Asha", "", "5", "3", "Inasubiri"};
        // Amounts are shown as they arrive, without grouping or rounding: the number keeps its
        // ".0" and the text "1200000.50" keeps its last zero.
        QTest::newRow("payroll") << "payroll" << QStringList{"Mtumishi", "Mwezi", "Gross", "Net", "Payslip"}
                                 << QByteArray(R"({"employee_name":"Asha","gross_salary":1500000.0,"net_salary":"1200000.50"})")
                                 << QStringList{"Asha", "", "1500000.0", "1200000.50", ""};
        QTest::newRow("performance") << "performance" << QStringList{"Mtumishi", "Matokeo %", "Maoni", "Tarehe", "Hatua"}
                                     << QByteArray(R"({"id":2,"employee_name":"Asha","result_percent":87.5,"created_at":"2026-12-01 10:00:00"})")
                                     << QStringList{"Asha", "87.5", "", "2026-12-01 10:00:00"};
        QTest::newRow("recruitment") << "recruitment" << QStringList{"Nafasi", "Muombaji", "Stage", "Onboarding", "Mafunzo"}
                                     << QByteArray(R"({"position_title":"Mhasibu","stage":"Applied"})")
                                     << QStringList{"Mhasibu", "", "Applied", "", ""};
        QTest::newRow("training") << "training" << QStringList{"Mpango", "Aina", "Washiriki", "Muda", "Gharama", "Hatua"}
                                  << QByteArray(R"({"id":3,"training_plan":"Uongozi","cost":1500})")
                                  << QStringList{"Uongozi", "", "", "", "1500"};
        // "Hatua" is a data column here, with an empty cell for this row. The buttons stand under
        // "Hatua za Mfumo", which is why only four cells are expected.
        QTest::newRow("disciplinary") << "disciplinary" << QStringList{"Mtumishi", "Kosa", "Hatua", "Tarehe", "Hatua za Mfumo"}
                                      << QByteArray(R"({"id":4,"employee_name":"Juma","offense":"Kuchelewa"})")
                                      << QStringList{"Juma", "Kuchelewa", "", ""};
        QTest::newRow("ess") << "ess" << QStringList{"Mtumishi", "Ombi", "Hali", "Salio Likizo", "Tarehe"}
                             << QByteArray(R"({"employee_name":"Asha","leave_balance":12,"created_at":"2026-12-02"})")
                             << QStringList{"Asha", "", "", "12", "2026-12-02"};
        QTest::newRow("complaints") << "complaints" << QStringList{"Kichwa", "Mtoa Taarifa", "Hali", "Tarehe", "Hatua"}
                                    << QByteArray(R"({"id":5,"title":"Posho","status":"Mpya"})")
                                    << QStringList{"Posho", "", "Mpya", ""};
    }
    void columns()
    {
        QFETCH(QString, view);
        QFETCH(QStringList, headers);
        QFETCH(QByteArray, row);
        QFETCH(QStringList, cells);
        Fixture f;
        // The rows have to be in place before open(), because opening the page is what loads the
        // registers.
        f.setRows(view, Json::array({json::parseUtf8(row)}));
        f.open();
        f.go(view);
        HrRecordsView* table = f.table(view);
        QCOMPARE(f.headers(table), headers);
        QCOMPARE(table->model()->rowCount(), 1);
        QCOMPARE(f.row(table, 0), cells);
    }

    void emptyRegistersShowTheHeaderRowAlone()
    {
        Fixture f;
        f.open();
        // Walks over the registers themselves and not a list of names, so a register added later
        // is covered as well. An empty reply must leave the columns in place, so that the header
        // still shows.
        for (const hr::HrRegister& reg : hr::registers()) {
            QCOMPARE(f.table(reg.viewKey)->model()->rowCount(), 0);
            QVERIFY(f.table(reg.viewKey)->model()->columnCount() > 0);
        }
    }

    // An empty "labels" list skips the caption check, and an empty "changes" list saves the dialog
    // as it was filled. The body is the whole record, not just the changed fields, so values the
    // row lacks show up in it as empty texts or zeros.
    void editDialogs_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("labels");    // captions of the dialog's fields, in order
        QTest::addColumn<QStringList>("changes");   // "key=value" typed into the dialog
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("body");
        // The id "9" stays text for employees, whereas the other registers send it as a number.
        // The new name is trimmed. The phone may be emptied and the station is missing, so the
        // required-field rule of the add form does not hold in this dialog.
        QTest::newRow("employees") << "employees"
                                   << QByteArray(R"({"id":"9","fullName":"Asha","email":"a@x","phone":"0754","role":"Katibu","contract":"Kudumu"})")
                                   << "Hariri Mtumishi"
                                   << QStringList{"Jina Kamili", "DOB (YYYY-MM-DD)", "Jinsia", "Barua Pepe", "Anuani", "NIDA", "Photo URL", "Nyaraka JSON",
                                                  "Cheo/Idara", "Department", "Kituo cha Kazi", "Simu", "Aina ya Mkataba", "Tarehe ya Kuanza Kazi",
                                                  "Historia ya Vyeo (JSON)"}
                                   << QStringList{"fullName= Asha K ", "phone="}
                                   << "update_hr_employee.php"
                                   << R"({"id":"9","fullName":"Asha K","date_of_birth":"","gender":"","email":"a@x","address":"","nida_number":"","photo_url":"","documents_json":"","role":"Katibu","department":"","station":"","phone":"","contract":"Kudumu","employment_start_date":"","promotion_history_json":""})";
        // A row without an id can still be edited and is sent with the id "0". The contract is
        // sent empty: the start text "Kudumu" belongs to the add form and does not fill a gap in
        // an existing record.
        QTest::newRow("employees with id 0") << "employees" << QByteArray(R"({"fullName":"Asha"})") << "Hariri Mtumishi" << QStringList()
                                             << QStringList{"gender=Ke"} << "update_hr_employee.php"
                                             << R"({"id":"0","fullName":"Asha","date_of_birth":"","gender":"Ke","email":"","address":"","nida_number":"","photo_url":"","documents_json":"","role":"","department":"","station":"","phone":"","contract":"","employment_start_date":"","promotion_history_json":""})";
        // The text values "4" and "3" become numbers. Zero days and an empty start date are
        // accepted, although the add form refuses both. The last caption is expected as "" because
        // the status label is not shown or has no text.
        QTest::newRow("leave") << "leave"
                               << QByteArray(R"({"id":"4","employee_name":"Asha","start_date":"2026-12-01","days_requested":5,"days_balance":"3","status":"Inasubiri"})")
                               << "Hariri Likizo" << QStringList{"Jina la Mtumishi", "Tarehe ya Kuanza", "Siku Anazokwenda", "Siku Zilizobaki", ""}
                               << QStringList{"days_requested=0", "status=Imepitishwa", "start_date="}
                               << "update_hr_leave_request.php"
                               << R"({"id":4,"employee_name":"Asha","start_date":"","days_requested":0,"days_balance":3,"status":"Imepitishwa"})";
        // "Imesitishwa" is not one of the choices offered, yet saving without touching the status
        // must send it back unchanged. Otherwise correcting some other field would silently
        // replace the stored status. The missing balance goes out as 0.
        QTest::newRow("leave, status outside the choices") << "leave"
                                                           << QByteArray(R"({"id":4,"employee_name":"Asha","days_requested":5,"status":"Imesitishwa"})")
                                                           << "Hariri Likizo" << QStringList() << QStringList() << "update_hr_leave_request.php"
                                                           << R"({"id":4,"employee_name":"Asha","start_date":"","days_requested":5,"days_balance":0,"status":"Imesitishwa"})";
        QTest::newRow("performance") << "performance" << QByteArray(R"({"id":2,"employee_name":"Asha","result_percent":87.5})")
                                     << "Hariri Tathmini"
                                     << QStringList{"Jina la Mtumishi", "Malengo", "Tathmini ya Utekelezaji", "Matokeo (%)", "Maoni ya Msimamizi"}
                                     << QStringList{"result_percent=90"} << "update_hr_performance.php"
                                     << R"({"id":2,"employee_name":"Asha","goals":"","execution_review":"","result_percent":90.0,"supervisor_comment":""})";
        // The cost arrives as the text "1500" and leaves as the decimal 1500.0. The plan may be
        // emptied, which the add form would refuse.
        QTest::newRow("training") << "training" << QByteArray(R"({"id":3,"training_plan":"Uongozi","cost":"1500"})") << "Hariri Mafunzo"
                                  << QStringList{"Mpango wa Mafunzo", "Aina ya Mafunzo", "Washiriki", "Muda wa Mafunzo", "Gharama (TZS)"}
                                  << QStringList{"training_plan="} << "update_hr_training.php"
                                  << R"({"id":3,"training_plan":"","training_type":"","participants":"","duration":"","cost":1500.0})";
        QTest::newRow("disciplinary") << "disciplinary" << QByteArray(R"({"id":8,"employee_name":"Juma","offense":"Kuchelewa"})") << "Hariri Nidhamu"
                                      << QStringList{"Mtumishi", "Kosa la Nidhamu", "Hatua Zilizochukuliwa", "Malalamiko Yaliyopokelewa", "Majibu ya Uongozi"}
                                      << QStringList{"action_taken=Onyo"} << "update_hr_disciplinary.php"
                                      << R"({"id":8,"employee_name":"Juma","offense":"Kuchelewa","action_taken":"Onyo","complaint_received":"","management_response":""})";
        // A blank sender turns into "Anonymous" on saving, as in the add form. The row has no
        // status, and the chosen one is sent.
        QTest::newRow("complaints") << "complaints" << QByteArray(R"({"id":5,"title":"Posho","description":"Haijalipwa","sender_name":"Asha"})")
                                    << "Hariri Lalamiko" << QStringList{"Kichwa cha Lalamiko", "Maelezo", "Kiambatanisho", "Mtoa Taarifa", ""}
                                    << QStringList{"sender_name=  ", "status=Imekamilika"} << "update_hr_complaint.php"
                                    << R"({"id":5,"title":"Posho","description":"Haijalipwa","attachment":"","sender_name":"Anonymous","status":"Imekamilika"})";
    }
    void editDialogs()
    {
        QFETCH(QString, view);
        QFETCH(QByteArray, row);
        QFETCH(QString, title);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, changes);
        QFETCH(QString, script);
        QFETCH(QString, body);
        Fixture f;
        f.setRows(view, Json::array({json::parseUtf8(row)}));
        f.open();
        f.pressAction(view, 0, RowAction::Edit);
        QWidget* dialog = f.waitOverlay(QStringLiteral("hrEditDialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), title);
        if (!labels.isEmpty()) {
            QStringList shown;
            // The dialog holds other labels too, such as its title, so only those whose object
            // name ends in "Label" count. A label that is not visible within the dialog adds an
            // empty entry in place of being skipped, which keeps the positions in line with the
            // fields.
            for (QLabel* label : dialog->findChildren<QLabel*>())
                if (label->objectName().endsWith(QLatin1String("Label")))
                    shown << (label->isVisibleTo(dialog) ? label->text() : QString());
            QCOMPARE(shown, labels);
        }
        // Filled from the row.
        const Json record = json::parseUtf8(row);
        // Only some registers have this key; for the others the prefill is covered by the body
        // compared below, which repeats the values that were not changed.
        if (json::has(record, "employee_name"))
            QCOMPARE(qobject_cast<QLineEdit*>(dialog->findChild<QWidget*>(QStringLiteral("employee_nameField")))->text(),
                     json::text(json::field(record, "employee_name")));
        for (const QString& entry : changes) {
            const qsizetype eq = entry.indexOf(QLatin1Char('='));
            Fixture::fill(dialog->findChild<QWidget*>(entry.left(eq) + QStringLiteral("Field")), entry.mid(eq + 1));
        }
        // The add form is untouched by the dialog.
        const QStringList formKeys = hr::registerFor(view)->formKeys();
        // Nothing was typed into the add form of this new fixture, so each field must still hold
        // its start text, even though the dialog's fields were filled under the same keys. Status
        // fields are left out of the comparison.
        for (const QString& key : formKeys)
            if (hr::registerFor(view)->field(key)->input != hr::Input::Status)
                QCOMPARE(f.fieldText(view, key), hr::registerFor(view)->field(key)->startText);
        f.pressInOverlay(QStringLiteral("hrEditDialog"), QStringLiteral("hrDialogSave"));
        QVERIFY(f.waitForMessage(QStringLiteral("Imehifadhiwa kikamilifu.")));
        QCOMPARE(f.changes().size(), 1);
        QCOMPARE(f.changes().first().script, script);
        QCOMPARE(lastBody(f), body);
        // One load of the page takes 12 reads, so 24 means the load on opening and exactly one
        // reload after the saved change.
        QCOMPARE(f.reads(), 24);
    }

    void editDialogCancelledSendsNothing()
    {
        Fixture f;
        f.setRows(QStringLiteral("training"), Json::array({Json{{"id", 3}, {"training_plan", "Uongozi"}}}));
        f.open();
        f.pressAction(QStringLiteral("training"), 0, RowAction::Edit);
        f.pressInOverlay(QStringLiteral("hrEditDialog"), QStringLiteral("hrDialogCancel"));
        // The first dialog has to be gone before the action is pressed again; otherwise the wait
        // below could find the old dialog and the second way of closing would go untested.
        QVERIFY(testing_support::waitUntil([&] { return f.navigator.topOverlay() == nullptr; }));
        // Dismissed by a click outside.
        f.pressAction(QStringLiteral("training"), 0, RowAction::Edit);
        QVERIFY(f.waitOverlay(QStringLiteral("hrEditDialog")));
        f.navigator.closeAllOverlays();
        // Both ways of closing are behind us here. The wait lets a request sent by mistake arrive
        // before the list of changes is checked.
        QTest::qWait(50);
        QVERIFY(f.changes().isEmpty());
    }

    void editDialogKeepsItsEntriesWhenANumberIsWrong()
    {
        Fixture f;
        f.setRows(QStringLiteral("leave"), Json::array({Json{{"id", 4}, {"employee_name", "Asha"}, {"days_requested", 5}}}));
        f.open();
        f.pressAction(QStringLiteral("leave"), 0, RowAction::Edit);
        QWidget* dialog = f.waitOverlay(QStringLiteral("hrEditDialog"));
        Fixture::fill(dialog->findChild<QWidget*>(QStringLiteral("days_requestedField")), QStringLiteral("abc"));
        f.pressInOverlay(QStringLiteral("hrEditDialog"), QStringLiteral("hrDialogSave"));
        QVERIFY(f.waitForMessage(QStringLiteral("Siku Anazokwenda: weka namba sahihi.")));
        // The pointer is compared, not just the presence of a dialog: a new dialog built from the
        // row would have lost the entries. It also shows that the pointer may still be used to
        // correct the field below.
        QCOMPARE(f.overlay(QStringLiteral("hrEditDialog")), dialog);
        Fixture::fill(dialog->findChild<QWidget*>(QStringLiteral("days_requestedField")), QStringLiteral("6"));
        f.pressInOverlay(QStringLiteral("hrEditDialog"), QStringLiteral("hrDialogSave"));
        QVERIFY(f.waitForMessage(QStringLiteral("Imehifadhiwa kikamilifu.")));
        // Only the corrected number differs from the row. What the row lacked is filled with an
        // empty date, a balance of 0 and the status "Inasubiri". The refused first attempt must
        // have changed nothing in these values.
        QCOMPARE(lastBody(f), QStringLiteral(R"({"id":4,"employee_name":"Asha","start_date":"","days_requested":6,"days_balance":0,"status":"Inasubiri"})"));
    }

    // Changing a status sends the whole record, so these rows mainly check that the other values
    // come through from the server's row. "shown" is what the drop-down displays before the
    // choice, and an empty text there means that nothing is selected.
    void statusDialogs_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");   // the drop-down's text when the dialog opens
        QTest::addColumn<QString>("choose");  // "" leaves it as it is
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("body");
        // The id and the requested days arrive as text and are sent as numbers. The name keeps its
        // outer blanks, because this dialog passes the row's texts on, whereas the add and edit
        // forms trim what is typed.
        QTest::newRow("leave, counts as text and number")
            << "leave" << QByteArray(R"({"id":"4","employee_name":" Asha ","start_date":"2026-12-01","days_requested":"5","days_balance":3,"status":"Inasubiri"})")
            << "Badili Hali ya Likizo" << "Inasubiri" << "Imepitishwa" << "update_hr_leave_request.php"
            << R"({"id":4,"employee_name":" Asha ","start_date":"2026-12-01","days_requested":5,"days_balance":3,"status":"Imepitishwa"})";
        // "2.5" cannot become a whole number, so it is sent exactly as it came, as text, and 3.0
        // stays 3.0. Rounding them would alter stored counts during a mere change of status. The
        // missing status is shown as "Inasubiri".
        QTest::newRow("leave, counts not whole numbers are kept")
            << "leave" << QByteArray(R"({"id":4,"employee_name":"Asha","days_requested":"2.5","days_balance":3.0})")
            << "Badili Hali ya Likizo" << "Inasubiri" << "Imekataliwa" << "update_hr_leave_request.php"
            << R"({"id":4,"employee_name":"Asha","start_date":"","days_requested":"2.5","days_balance":3.0,"status":"Imekataliwa"})";
        // Saving without a new choice still sends the update; there is no shortcut for an
        // unchanged status. The counts the row lacks are sent as 0.
        QTest::newRow("leave, unchanged still sent")
            << "leave" << QByteArray(R"({"id":4,"employee_name":"Asha","status":"Imepitishwa"})")
            << "Badili Hali ya Likizo" << "Imepitishwa" << "" << "update_hr_leave_request.php"
            << R"({"id":4,"employee_name":"Asha","start_date":"","days_requested":0,"days_balance":0,"status":"Imepitishwa"})";
        // The drop-down has no entry for this status and therefore selects none. Saving in that
        // state must send the original text and neither an empty one nor the first choice.
        QTest::newRow("leave, status outside the choices")
            << "leave" << QByteArray(R"({"id":4,"employee_name":"Asha","days_requested":1,"days_balance":1,"status":"Imesitishwa"})")
            << "Badili Hali ya Likizo" << "" << "" << "update_hr_leave_request.php"
            << R"({"id":4,"employee_name":"Asha","start_date":"","days_requested":1,"days_balance":1,"status":"Imesitishwa"})";
        // With no sender key in the row, "Anonymous" is sent, and a missing status is shown as
        // "Mpya".
        QTest::newRow("complaint without sender")
            << "complaints" << QByteArray(R"({"id":5,"title":"Posho","description":"Haijalipwa"})")
            << "Badili Hali ya Lalamiko" << "Mpya" << "Inachakatwa" << "update_hr_complaint.php"
            << R"({"id":5,"title":"Posho","description":"Haijalipwa","attachment":"","sender_name":"Anonymous","status":"Inachakatwa"})";
        // A sender that is present but empty stays empty, unlike the missing one above. The edit
        // dialog differs again: there a blank sender becomes "Anonymous".
        QTest::newRow("complaint with an empty sender")
            << "complaints" << QByteArray(R"({"id":5,"title":"Posho","sender_name":"","status":"Inachakatwa"})")
            << "Badili Hali ya Lalamiko" << "Inachakatwa" << "Imekamilika" << "update_hr_complaint.php"
            << R"({"id":5,"title":"Posho","description":"","attachment":"","sender_name":"","status":"Imekamilika"})";
    }
    void statusDialogs()
    {
        QFETCH(QString, view);
        QFETCH(QByteArray, row);
        QFETCH(QString, title);
        QFETCH(QString, shown);
        QFETCH(QString, choose);
        QFETCH(QString, script);
        QFETCH(QString, body);
        Fixture f;
        f.setRows(view, Json::array({json::parseUtf8(row)}));
        f.open();
        f.pressAction(view, 0, RowAction::Status);
        QWidget* dialog = f.waitOverlay(QStringLiteral("hrStatusDialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), title);
        auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("hrStatusChoice"));
        // A drop-down with no selection is reduced to an empty text here, so that the table can
        // express it as "".
        QCOMPARE(combo->currentIndex() < 0 ? QString() : combo->currentText(), shown);
        if (!choose.isEmpty())
            Fixture::fill(combo, choose);
        f.pressInOverlay(QStringLiteral("hrStatusDialog"), QStringLiteral("hrDialogSave"));
        QVERIFY(f.waitForMessage(QStringLiteral("Imehifadhiwa kikamilifu.")));
        QCOMPARE(f.changes().size(), 1);
        QCOMPARE(f.changes().first().script, script);
        QCOMPARE(lastBody(f), body);
    }

    // Covers the six registers whose tables have an action column in columns_data. The word is the
    // part of the question that changes from one register to the next.
    void deletes_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("script");
        QTest::newRow("employees") << "employees" << "mtumishi" << "delete_hr_employee.php";
        QTest::newRow("leave") << "leave" << "likizo" << "delete_hr_leave_request.php";
        QTest::newRow("performance") << "performance" << "utendaji" << "delete_hr_performance.php";
        QTest::newRow("training") << "training" << "mafunzo" << "delete_hr_training.php";
        QTest::newRow("disciplinary") << "disciplinary" << "nidhamu" << "delete_hr_disciplinary.php";
        QTest::newRow("complaints") << "complaints" << "lalamiko" << "delete_hr_complaint.php";
    }
    void deletes()
    {
        QFETCH(QString, view);
        QFETCH(QString, word);
        QFETCH(QString, script);
        Fixture f;
        // The row carries both name keys so that one record serves the employees as well as the
        // other registers. The id is text on purpose: the delete request must carry the number 42.
        f.setRows(view, Json::array({Json{{"id", "42"}, {"fullName", "Asha"}, {"employee_name", "Asha"}}}));
        f.open();
        // "Hapana" deletes nothing.
        f.pressAction(view, 0, RowAction::Delete);
        QWidget* dialog = f.waitOverlay(QStringLiteral("hrConfirmDeleteDialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Thibitisha Kufuta"));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogText"))->text(), QStringLiteral("Unataka kufuta rekodi hii ya ") + word + QStringLiteral("?"));
        QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("hrConfirmYes"))->text(), QStringLiteral("Ndio, Futa"));
        f.pressInOverlay(QStringLiteral("hrConfirmDeleteDialog"), QStringLiteral("hrConfirmNo"));
        // The answer has been handled once the dialog is gone, so the empty list of changes
        // checked next is a result of "Hapana" and not of looking too early.
        QVERIFY(testing_support::waitUntil([&] { return f.navigator.topOverlay() == nullptr; }));
        QVERIFY(f.changes().isEmpty());
        // "Ndio, Futa" deletes and reloads.
        f.pressAction(view, 0, RowAction::Delete);
        f.pressInOverlay(QStringLiteral("hrConfirmDeleteDialog"), QStringLiteral("hrConfirmYes"));
        QVERIFY(f.waitForMessage(QStringLiteral("Imehifadhiwa kikamilifu.")));
        QCOMPARE(f.changes().size(), 1);
        QCOMPARE(f.changes().first().script, script);
        QCOMPARE(lastBody(f), QStringLiteral(R"({"id":42})"));
        // 12 reads on opening plus 12 after the deletion. The total also shows that answering
        // "Hapana" did not load anything again.
        QCOMPARE(f.reads(), 24);
    }

    void rowsWithoutAUsableIdDoNothing()
    {
        Fixture f;
        // Ids that must not count as usable: missing, zero, negative, fractional, not numeric, and
        // text with a decimal point. Whole numbers written as text do work, as "42" in deletes
        // shows, but "7.0" is not read as 7.
        const Json ids = Json::array({nullptr, 0, -3, 12.5, "abc", "7.0"});
        for (const char* view : {"employees", "leave", "performance", "training", "disciplinary", "complaints"}) {
            Json rows = Json::array();
            for (const Json& id : ids) {
                Json row{{"fullName", "Asha"}, {"employee_name", "Asha"}};
                // The null entry stands for a row without any id key; it is not sent as a null
                // value.
                if (!id.is_null())
                    row["id"] = id;
                rows.push_back(row);
            }
            f.setRows(QString::fromLatin1(view), rows);
        }
        f.open();
        for (const hr::HrRegister& reg : hr::registers()) {
            for (RowAction action : reg.actions) {
                // The employees' edit works on any row; everything else needs an id above 0.
                if (reg.family == hr::Family::Employees && action == RowAction::Edit)
                    continue;
                // The rows were built in the order of the ids, so the row number is also the
                // position of the id under test. No overlay may be left from an earlier press, as
                // that would fail the next check for the wrong reason.
                for (int row = 0; row < int(ids.size()); ++row) {
                    f.pressAction(reg.viewKey, row, action);
                    // Gives a dialog that opens with a delay the time to appear before its absence
                    // is checked.
                    QTest::qWait(20);
                    QVERIFY2(f.navigator.topOverlay() == nullptr, qPrintable(reg.viewKey));
                }
            }
        }
        QVERIFY(f.changes().isEmpty());
        // The press is ignored silently: beyond opening no dialog and sending nothing, it must not
        // show a message either.
        QVERIFY(f.messages.isEmpty());
    }

    // A row's button acts only when it is pressed and released again on the same button of the
    // same row, and the release that ends a double-click starts nothing, also when the rows were
    // loaded again between its two clicks.
    void rowActionsNeedTheirOwnPressAndRelease_data()
    {
        // The actions travel through the table as int and are turned back into RowAction in the
        // test. In the first two rows one thing differs between press and release, the row or the
        // button, so each comparison is tested on its own. In the third both are equal and only
        // the double-click stands in the way.
        QTest::addColumn<int>("pressRow");
        QTest::addColumn<int>("pressAction");
        QTest::addColumn<int>("releaseRow");
        QTest::addColumn<int>("releaseAction");
        QTest::addColumn<bool>("doubleClick");
        const int edit = int(RowAction::Edit), del = int(RowAction::Delete);
        QTest::newRow("delete, released on the next row's delete") << 0 << del << 1 << del << false;
        QTest::newRow("delete, released on the same row's edit") << 0 << del << 0 << edit << false;
        QTest::newRow("the release that ends a double-click") << 1 << edit << 1 << edit << true;
    }
    void rowActionsNeedTheirOwnPressAndRelease()
    {
        QFETCH(int, pressRow);
        QFETCH(int, pressAction);
        QFETCH(int, releaseRow);
        QFETCH(int, releaseAction);
        QFETCH(bool, doubleClick);
        Fixture f;
        f.setRows(QStringLiteral("leave"), Json::array({Json{{"id", 1}, {"employee_name", "Asha"}}, Json{{"id", 2}, {"employee_name", "Juma"}}}));
        f.open();
        f.go(QStringLiteral("leave"));
        HrRecordsView* t = f.table(QStringLiteral("leave"));
        QWidget* viewport = t->viewport();
        // Both points are worked out once, before any click. They remain right after the reload in
        // the double-click case because the server sends the same two rows again.
        const QPoint from = t->actionRect(pressRow, RowAction(pressAction)).center();
        const QPoint to = t->actionRect(releaseRow, RowAction(releaseAction)).center();
        if (doubleClick) {
            // The first click of the double-click opens the dialog; it is closed again, and the
            // rows are loaded again before the second click.
            QTest::mouseClick(viewport, Qt::LeftButton, {}, from);
            f.pressInOverlay(QStringLiteral("hrEditDialog"), QStringLiteral("hrDialogCancel"));
            QVERIFY(testing_support::waitUntil([&] { return f.navigator.topOverlay() == nullptr; }));
            // The reload between the two clicks is the hard part: anything the table remembers
            // about the first click may be gone with the old rows, yet the second click must still
            // count as the end of a double-click.
            f.click(f.find<QPushButton>(QStringLiteral("hrRefreshButton")));
            f.waitLoaded();
            f.go(QStringLiteral("leave"));
            // Only the second click is sent here; its release is the shared one below. That
            // release hits the same button of the same row, so comparing the press with the
            // release would not be enough to hold it back.
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, from);
        } else {
            QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
        // Lets pending events run first, so that a dialog about to open would be seen by the check
        // that follows.
        QCoreApplication::processEvents();
        QVERIFY(f.navigator.topOverlay() == nullptr);
        QVERIFY(f.changes().isEmpty());
    }

    void employeeSearch()
    {
        Fixture f;
        // The values are spread so that each query points to one column: "Fedha" is a department
        // and part of an e-mail address, and "1990" is a NIDA number. These fields are not
        // searched, and the queries for them must find nothing.
        f.setRows(QStringLiteral("employees"),
                  Json::array({Json{{"id", 1}, {"fullName", "Asha Komba"}, {"station", "DODOMA"}, {"department", "Fedha"}, {"nida_number", "1990"}},
                               Json{{"id", 2}, {"fullName", "Baraka Mushi"}, {"role", "Katibu"}, {"contract", "Mkataba"}},
                               Json{{"id", 3}, {"fullName", "Juma"}, {"phone", "0754 111"}, {"email", "fedha@x"}}}));
        f.open();
        f.go(QStringLiteral("employees"));
        QLineEdit* search = f.view(QStringLiteral("employees"))->searchField();
        QCOMPARE(search->placeholderText(), QStringLiteral("Tafuta mtumishi..."));
        // Reads the first column, the name, of the rows the table currently shows, so the result
        // reflects both the filter and the order of the rows.
        auto names = [&] {
            QStringList out;
            HrRecordsView* t = f.table(QStringLiteral("employees"));
            for (int r = 0; r < t->model()->rowCount(); ++r)
                out << t->recordsModel()->cellText(r, 0);
            return out;
        };
        // The search covers name, role, station, phone and contract, ignores case and outer
        // blanks, and matches anywhere in the text: "mkat" finds "Mkataba". An empty query shows
        // all rows again in their original order.
        const QList<std::pair<QString, QStringList>> cases{
            {QStringLiteral("dodoma"), {QStringLiteral("Asha Komba")}},
            {QStringLiteral("  bar "), {QStringLiteral("Baraka Mushi")}},
            {QStringLiteral("KATIBU"), {QStringLiteral("Baraka Mushi")}},
            {QStringLiteral("0754"), {QStringLiteral("Juma")}},
            {QStringLiteral("mkat"), {QStringLiteral("Baraka Mushi")}},
            {QStringLiteral("fedha"), {}},
            {QStringLiteral("1990"), {}},
            {QStringLiteral("a"), {QStringLiteral("Asha Komba"), QStringLiteral("Baraka Mushi"), QStringLiteral("Juma")}},
            {QString(), {QStringLiteral("Asha Komba"), QStringLiteral("Baraka Mushi"), QStringLiteral("Juma")}},
        };
        for (const auto& [query, expected] : cases) {
            Fixture::fill(search, query);
            QCOMPARE(names(), expected);
        }
        // The search keeps filtering after a reload.
        Fixture::fill(search, QStringLiteral("juma"));
        f.click(f.find<QPushButton>(QStringLiteral("hrRefreshButton")));
        f.waitLoaded();
        QCOMPARE(names(), QStringList{QStringLiteral("Juma")});
        // The actions act on the row shown.
        f.pressAction(QStringLiteral("employees"), 0, RowAction::Delete);
        f.pressInOverlay(QStringLiteral("hrConfirmDeleteDialog"), QStringLiteral("hrConfirmYes"));
        QVERIFY(f.waitForMessage(QStringLiteral("Imehifadhiwa kikamilifu.")));
        QCOMPARE(lastBody(f), QStringLiteral(R"({"id":3})"));
    }

    // A reload keeps the employees' list and its search field shown: keys typed while it runs
    // reach the field and filter the rows held; the rows it brings are filtered by the text in
    // the field. A reload that fails keeps the rows, and the field filters them still.
    void keysTypedWhileTheRegisterReloadsAreKept_data()
    {
        // Both runs type the same text; only the end of the reload differs. With the new row
        // accepted, "asha m" finds Asha Mrema and Asha Mwita. After a failure the old rows stay,
        // and only Asha Mrema matches.
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QStringList>("after"); // the rows shown once the reload has ended
        QTest::newRow("the reload brings a row") << false << QStringList{"Asha Mrema", "Asha Mwita"};
        QTest::newRow("the reload fails") << true << QStringList{"Asha Mrema"};
    }
    void keysTypedWhileTheRegisterReloadsAreKept()
    {
        QFETCH(bool, fails);
        QFETCH(QStringList, after);
        Fixture f;
        auto employee = [](int id, const char* name) { return Json{{"id", id}, {"fullName", name}}; };
        f.setRows(QStringLiteral("employees"), Json::array({employee(1, "Asha Komba"), employee(2, "Asha Mrema"), employee(3, "Juma")}));
        f.open();
        f.go(QStringLiteral("employees"));
        QLineEdit* search = f.view(QStringLiteral("employees"))->searchField();
        auto names = [&] {
            QStringList out;
            HrRecordsView* t = f.table(QStringLiteral("employees"));
            for (int r = 0; r < t->model()->rowCount(); ++r)
                out << t->recordsModel()->cellText(r, 0);
            return out;
        };
        Fixture::fill(search, QStringLiteral("asha"));
        QCOMPARE(names(), (QStringList{"Asha Komba", "Asha Mrema"}));

        // The server is slow from now on, and holds one more Asha.
        f.readDelayMs = 600;
        f.setRows(QStringLiteral("employees"),
                  Json::array({employee(1, "Asha Komba"), employee(2, "Asha Mrema"), employee(3, "Juma"), employee(4, "Asha Mwita")}));
        // The failure is placed in the trainings, not in the employees, whose reply is good and
        // contains the new row. That row must still not appear, so a reload takes over either
        // everything or nothing. The reply has status 200, so the failure has to be noticed from
        // the HTML body where JSON is expected.
        if (fails)
            f.replies.insert(QStringLiteral("get_hr_trainings.php"), FakeReply::text("<html>Fatal error</html>", 200).after(600));
        const int reads = f.reads();
        f.click(f.find<QPushButton>(QStringLiteral("hrRefreshButton")));
        // The first request for the employees belongs to open(), so the second one proves that the
        // reload has really started. Typing before that point would test nothing new.
        QVERIFY(f.servers.primary.waitForRequestsTo(QStringLiteral("get_hr_employees.php"), 2));
        QVERIFY(f.loading());
        // Back to the field, keys typed while the reload runs.
        QVERIFY(search->isVisible());
        // The click gives the field the focus and the End key moves the cursor behind "asha", as
        // the click may have put it elsewhere. The keys go to whatever widget holds the focus, not
        // straight to the field; if the reload had taken the focus away, the text would not arrive
        // and the next check would fail.
        QTest::mouseClick(search, Qt::LeftButton);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" m"));
        QCOMPARE(search->text(), QStringLiteral("asha m"));
        // The filter works on the rows held so far: Asha Komba drops out at once, and Asha Mwita
        // is not there yet.
        QCOMPARE(names(), QStringList{"Asha Mrema"});
        // Confirms that the reload was still running during the typing and the filtering;
        // otherwise the checks above would have passed for another reason.
        QVERIFY(f.loading());
        f.waitLoaded();
        // All 12 reads are made even in the failing run, so one bad reply does not keep the others
        // from being requested.
        QCOMPARE(f.reads(), reads + 12);
        QCOMPARE(search->text(), QStringLiteral("asha m"));
        // The reload must leave the same field focused, so that the user can go on typing. The two
        // backspaces below also depend on the cursor having stayed at the end of the text.
        QCOMPARE(QApplication::focusWidget(), search);
        QCOMPARE(names(), after);
        QCOMPARE(f.find<QLabel>(QStringLiteral("hrLoadError"))->isVisibleTo(f.page), fails);
        // The field filters what is held as ever.
        QTest::keyClick(search, Qt::Key_Backspace);
        QTest::keyClick(search, Qt::Key_Backspace);
        QCOMPARE(names(), fails ? (QStringList{"Asha Komba", "Asha Mrema"}) : (QStringList{"Asha Komba", "Asha Mrema", "Asha Mwita"}));
    }
};

KELMO_TEST(HrRegistersTest)
#include "tst_hr_registers.moc"
