/*
 * Describes the HR screen's registers as data and answers lookups on them. The small helpers at
 * the top make form fields and key lists, build() assembles ten registers from them, and
 * registers() keeps that list for the rest of the run. The lookups return pointers into the list,
 * so callers share one copy and own nothing. On the way out, readField() turns typed text into a
 * JSON value or an error text, and netSalary() fills the one computed key. The add and update
 * functions stored in a register hand the finished body to the repository.
 */
#include "hr_registers.h"

#include "hr_values.h"

namespace hr {

namespace {

// Decodes the literal as UTF-8. An empty literal gives an empty string, which a field reads as
// "not set" for its row, label or starting text.
QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// Base of the other field helpers: what is not passed keeps the defaults of HrField, so the result
// is an optional one-line text field. The row comes before the required flag, so a required field
// outside the named rows has to pass "" for its row, as the complaint's title does.
HrField text(const char* key, const char* label, const char* row = "", bool required = false)
{
    HrField f;
    f.key = s(key);
    f.label = s(label);
    f.row = s(row);
    f.required = required;
    return f;
}

// Passes an empty row to text(), so a field of several lines that shares a row has to be put
// together by hand; the ESS details field does this.
HrField lines(const char* key, const char* label, int count, bool required = false)
{
    HrField f = text(key, label, "", required);
    f.lines = count;
    return f;
}

// Sets only the input kind and does not check that it is numeric, which is why the leave status, a
// drop-down, can be made with it too. The result is not required; a rule for the value is set
// afterwards through positive.
HrField number(const char* key, const char* label, Input input, const char* row = "")
{
    HrField f = text(key, label, row);
    f.input = input;
    return f;
}

// Takes a finished field by value, so it can wrap any other helper. The text is used twice: the
// form shows it, and readField() sends it when the field has been emptied. An attendance source
// that the user clears therefore still goes out as "Manual". A field that may be sent empty needs
// emptySends cleared again, as the employee's contract does.
HrField starting(HrField f, const char* startText)
{
    f.startText = s(startText);
    f.emptySends = f.startText;
    return f;
}

// Changes the edit dialog only. With editLines left at 0 the dialog takes the form's line count;
// the employee's documents_json has one line on the form and two in the dialog.
HrField editedAs(HrField f, const char* editLabel, int editLines = 0)
{
    f.editLabel = s(editLabel);
    f.editLines = editLines;
    return f;
}

// Keeps the order of the arguments. That matters because these lists fix the order of the request
// bodies, of the edit dialog and of the status choices.
QStringList keys(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* k : list)
        out << s(k);
    return out;
}

// Returns a new list with "id" in front and leaves the argument as it was, so the add body it is
// made from stays without an id. Call it after addBody has been filled; before that the result
// would hold "id" alone.
QStringList withId(const QStringList& body)
{
    return QStringList{QStringLiteral("id")} + body;
}

using Repo = HrRepository;

// Each register is made in its own block from a fresh HrRegister, so nothing set for one can carry
// over to the next, and a member that is not set keeps its default. The order of the blocks is the
// order callers of registers() see, with the employees first.
QList<HrRegister> build()
{
    QList<HrRegister> out;

    // ---- employees
    {
        HrRegister r;
        r.viewKey = QStringLiteral("employees");
        r.family = Family::Employees;
        r.source = Source::Employees;
        // The order counts twice here: it is the order of the form, and the contract is reached
        // further down by its index, 10 when counting from 0. Inserting or removing a field before
        // the contract means changing that index as well, or another field would lose its
        // emptySends.
        r.fields = {
            text("fullName", "Jina Kamili", "1", true),
            text("date_of_birth", "DOB (YYYY-MM-DD)", "1"),
            text("gender", "Jinsia", "1"),
            editedAs(text("email", "Email", "2"), "Barua Pepe"),
            editedAs(text("phone", "Simu/Mawasiliano", "2", true), "Simu"),
            text("nida_number", "NIDA", "2"),
            text("address", "Anuani", "3"),
            editedAs(text("role", "Cheo", "3", true), "Cheo/Idara"),
            editedAs(text("department", "Idara", "3"), "Department"),
            text("station", "Kituo cha Kazi", "4", true),
            starting(text("contract", "Aina ya Mkataba", "4", true), "Kudumu"),
            text("employment_start_date", "Tarehe ya Kuanza Kazi", "4"),
            text("photo_url", "Photo URL", "5"),
            editedAs(text("documents_json", "Nyaraka JSON (vyeti/mkataba/ID)", "5"), "Nyaraka JSON", 2),
            editedAs(text("promotion_history_json", "Historia ya Vyeo JSON", "5"), "Historia ya Vyeo (JSON)", 2),
        };
        // The contract goes out as typed: its starting text is only the form's.
        r.fields[10].emptySends.clear();
        // Because this list is not empty, editKeys() returns it as it stands and does not look at
        // the fields. A new employee field has to be added here too, or the edit dialog's keys
        // will not include it.
        r.editOrder = keys({"fullName", "date_of_birth", "gender", "email", "address", "nida_number", "photo_url",
                            "documents_json", "role", "department", "station", "phone", "contract", "employment_start_date",
                            "promotion_history_json"});
        // Both bodies take the record type's own key list, unlike the other registers, which spell
        // out their keys and put the id in front for an update.
        r.addBody = HrEmployee::keys();
        r.updateBody = HrEmployee::keys();
        r.addButton = QStringLiteral("Hifadhi Mtumishi");
        r.addMessage = QStringLiteral("Jaza taarifa zote za mtumishi.");
        r.columns = {{QStringLiteral("Jina"), QStringLiteral("fullName")},   {QStringLiteral("Jinsia"), QStringLiteral("gender")},
                     {QStringLiteral("Cheo"), QStringLiteral("role")},       {QStringLiteral("Idara"), QStringLiteral("department")},
                     {QStringLiteral("Kituo"), QStringLiteral("station")},   {QStringLiteral("Simu"), QStringLiteral("phone")},
                     {QStringLiteral("NIDA"), QStringLiteral("nida_number")}, {QStringLiteral("Mkataba"), QStringLiteral("contract")}};
        r.actionsHeader = QStringLiteral("Hatua");
        r.actions = {RowAction::Edit, RowAction::Delete};
        r.editTitle = QStringLiteral("Hariri Mtumishi");
        r.editSaveText = QStringLiteral("Hifadhi Mabadiliko");
        r.moduleKey = QStringLiteral("mtumishi");
        // Gender, department and NIDA have table columns but are not among the searched keys.
        r.searchKeys = keys({"fullName", "role", "station", "phone", "contract"});
        r.searchHint = QStringLiteral("Tafuta mtumishi...");
        // The employee operations take an HrEmployee, so the JSON body is converted first. The
        // lambda is no coroutine itself: it returns the repository's task, and that task holds its
        // own copy of the data.
        r.add = [](Repo& repo, Json body) { return repo.addEmployee(HrEmployee::fromJson(body)); };
        r.update = [](Repo& repo, Json body) { return repo.updateEmployee(HrEmployee::fromJson(body)); };
        out << r;
    }

    // ---- attendance
    {
        HrRegister r;
        r.viewKey = QStringLiteral("attendance");
        // An add-only register sets no update, row actions or edit texts. Its update stays an
        // empty std::function, and calling that would throw std::bad_function_call, so go by the
        // family or the actions before using it.
        r.family = Family::AddOnly;
        r.source = Source::Attendance;
        r.fields = {
            text("employee_name", "Jina la Mtumishi", "1", true),
            text("attendance_date", "Tarehe", "1", true),
            text("check_in_time", "Muda wa Kuingia", "1", true),
            text("check_out_time", "Muda wa Kutoka", "2"),
            starting(text("source", "Chanzo (Manual/Biometric)", "2"), "Manual"),
            text("notes", "Maelezo", "2"),
        };
        r.addBody = keys({"employee_name", "attendance_date", "check_in_time", "check_out_time", "source", "notes"});
        r.addButton = QStringLiteral("Hifadhi Mahudhurio");
        r.addMessage = QStringLiteral("Jaza taarifa muhimu za mahudhurio.");
        r.tableTitle = QStringLiteral("Rekodi za Mahudhurio");
        r.columns = {{QStringLiteral("Mtumishi"), QStringLiteral("employee_name")}, {QStringLiteral("Tarehe"), QStringLiteral("attendance_date")},
                     {QStringLiteral("Kuingia"), QStringLiteral("check_in_time")},  {QStringLiteral("Kutoka"), QStringLiteral("check_out_time")},
                     {QStringLiteral("Chanzo"), QStringLiteral("source")}};
        // The body is moved through the repository method into the parameters of its posting
        // coroutine, so it stays alive there while the request runs, after this lambda has
        // returned.
        r.add = [](Repo& repo, Json body) { return repo.addAttendance(std::move(body)); };
        out << r;
    }

    // ---- leave requests
    {
        HrRegister r;
        r.viewKey = QStringLiteral("leave");
        r.family = Family::Changeable;
        r.source = Source::Leave;
        HrField days = number("days_requested", "Siku Anazokwenda", Input::Whole, "2");
        // An empty text is read as 0, which this rule refuses. The number of days is therefore
        // mandatory on an addition without being marked required, whereas an empty days_balance
        // goes out as 0.
        days.positive = true;
        HrField status = number("status", "Hali", Input::Status, "2");
        status.editLabel = QString();
        r.fields = {
            text("employee_name", "Jina la Mtumishi", "1", true),
            text("start_date", "Tarehe ya Kuanza", "1", true),
            days,
            number("days_balance", "Siku Zilizobaki", Input::Whole, "2"),
            status,
        };
        r.addBody = keys({"employee_name", "start_date", "days_requested", "days_balance", "status"});
        r.updateBody = withId(r.addBody);
        // A change of status sends the same keys as a full edit, id first, and not the status
        // alone.
        r.statusBody = withId(r.addBody);
        r.addButton = QStringLiteral("Wasilisha Ombi");
        r.addMessage = QStringLiteral("Jaza taarifa sahihi za ombi la likizo.");
        r.tableTitle = QStringLiteral("Historia ya Likizo");
        r.columns = {{QStringLiteral("Mtumishi"), QStringLiteral("employee_name")}, {QStringLiteral("Tarehe"), QStringLiteral("start_date")},
                     {QStringLiteral("Siku"), QStringLiteral("days_requested")},    {QStringLiteral("Salio"), QStringLiteral("days_balance")},
                     {QStringLiteral("Hali"), QStringLiteral("status")}};
        r.actionsHeader = QStringLiteral("Hatua");
        // The Status action relies on three more settings of the register: a field of the Status
        // kind, statusBody and the statuses list. The complaints are the other register that sets
        // them all.
        r.actions = {RowAction::Edit, RowAction::Status, RowAction::Delete};
        r.editTitle = QStringLiteral("Hariri Likizo");
        r.statusTitle = QStringLiteral("Badili Hali ya Likizo");
        r.statuses = keys({"Inasubiri", "Imepitishwa", "Imekataliwa"});
        r.moduleKey = QStringLiteral("likizo");
        r.add = [](Repo& repo, Json body) { return repo.addLeaveRequest(std::move(body)); };
        r.update = [](Repo& repo, Json body) { return repo.updateLeaveRequest(std::move(body)); };
        out << r;
    }

    // ---- payroll
    {
        HrRegister r;
        r.viewKey = QStringLiteral("payroll");
        r.family = Family::AddOnly;
        r.source = Source::Payroll;
        HrField gross = number("gross_salary", "Gross Salary", Input::Decimal, "1");
        // As with the leave days, an empty text reads as 0.0 and fails this rule. The deductions
        // have no such rule, so they may be left empty and count as zero.
        gross.positive = true;
        r.fields = {
            text("employee_name", "Mtumishi", "1", true),
            text("payroll_month", "Mwezi wa Mishahara", "1", true),
            gross,
            number("psssf_nssf", "PSSSF/NSSF", Input::Decimal, "2"),
            number("paye", "PAYE", Input::Decimal, "2"),
            number("nhif", "NHIF", Input::Decimal, "2"),
            number("loan_deduction", "Makato ya Mikopo", Input::Decimal, "3"),
            number("other_deduction", "Makato Mengine", Input::Decimal, "3"),
            text("payslip_no", "Payslip No", "3"),
        };
        // net_salary has to stand after the gross salary and all five deductions, since its value
        // is computed from the part of the body filled before it. The payslip number plays no part
        // in the sum and can follow.
        r.addBody = keys({"employee_name", "payroll_month", "gross_salary", "psssf_nssf", "paye", "nhif", "loan_deduction",
                          "other_deduction", "net_salary", "payslip_no"});
        // This key has no entry in the fields, so field() returns nullptr for it and its value has
        // to come from compute.
        r.computedKey = QStringLiteral("net_salary");
        r.compute = netSalary;
        r.addButton = QStringLiteral("Hifadhi Payroll");
        r.addMessage = QStringLiteral("Jaza taarifa muhimu za payroll.");
        r.tableTitle = QStringLiteral("Rekodi za Payroll");
        r.columns = {{QStringLiteral("Mtumishi"), QStringLiteral("employee_name")}, {QStringLiteral("Mwezi"), QStringLiteral("payroll_month")},
                     {QStringLiteral("Gross"), QStringLiteral("gross_salary")},     {QStringLiteral("Net"), QStringLiteral("net_salary")},
                     {QStringLiteral("Payslip"), QStringLiteral("payslip_no")}};
        r.add = [](Repo& repo, Json body) { return repo.addPayroll(std::move(body)); };
        out << r;
    }

    // ---- performance appraisals
    {
        HrRegister r;
        r.viewKey = QStringLiteral("performance");
        r.family = Family::Changeable;
        r.source = Source::Performance;
        r.fields = {
            text("employee_name", "Jina la Mtumishi", "", true),
            lines("goals", "Malengo", 2),
            lines("execution_review", "Tathmini ya Utekelezaji", 2),
            number("result_percent", "Matokeo (%)", Input::Decimal, "1"),
            text("supervisor_comment", "Maoni ya Msimamizi", "1"),
        };
        r.addBody = keys({"employee_name", "goals", "execution_review", "result_percent", "supervisor_comment"});
        r.updateBody = withId(r.addBody);
        r.addButton = QStringLiteral("Hifadhi Tathmini");
        r.addMessage = QStringLiteral("Jaza jina la mtumishi kwa tathmini.");
        r.tableTitle = QStringLiteral("Historia ya Tathmini");
        // created_at is neither a form field nor a key of any body sent from here; the column can
        // only be filled from a loaded record.
        r.columns = {{QStringLiteral("Mtumishi"), QStringLiteral("employee_name")}, {QStringLiteral("Matokeo %"), QStringLiteral("result_percent")},
                     {QStringLiteral("Maoni"), QStringLiteral("supervisor_comment")}, {QStringLiteral("Tarehe"), QStringLiteral("created_at")}};
        r.actionsHeader = QStringLiteral("Hatua");
        r.actions = {RowAction::Edit, RowAction::Delete};
        r.editTitle = QStringLiteral("Hariri Tathmini");
        r.moduleKey = QStringLiteral("utendaji");
        r.add = [](Repo& repo, Json body) { return repo.addPerformance(std::move(body)); };
        r.update = [](Repo& repo, Json body) { return repo.updatePerformance(std::move(body)); };
        out << r;
    }

    // ---- recruitment and onboarding
    {
        HrRegister r;
        r.viewKey = QStringLiteral("recruitment");
        r.family = Family::AddOnly;
        r.source = Source::Recruitment;
        r.fields = {
            text("position_title", "Nafasi ya Kazi", "1", true),
            text("applicant_name", "Jina la Muombaji", "1", true),
            text("applicant_contact", "Mawasiliano", "1"),
            text("cv_link", "CV Link", "2"),
            text("interview_date", "Tarehe ya Usaili", "2"),
            starting(text("stage", "Stage", "2"), "Applied"),
            text("onboarding_status", "Onboarding Status", "3"),
            text("training_need", "Mahitaji ya Mafunzo", "3"),
        };
        r.addBody = keys({"position_title", "applicant_name", "applicant_contact", "cv_link", "interview_date", "stage",
                          "onboarding_status", "training_need"});
        r.addButton = QStringLiteral("Hifadhi Uajiri");
        r.addMessage = QStringLiteral("Jaza nafasi na jina la muombaji.");
        r.tableTitle = QStringLiteral("Rekodi za Uajiri/Onboarding");
        r.columns = {{QStringLiteral("Nafasi"), QStringLiteral("position_title")}, {QStringLiteral("Muombaji"), QStringLiteral("applicant_name")},
                     {QStringLiteral("Stage"), QStringLiteral("stage")},           {QStringLiteral("Onboarding"), QStringLiteral("onboarding_status")},
                     {QStringLiteral("Mafunzo"), QStringLiteral("training_need")}};
        r.add = [](Repo& repo, Json body) { return repo.addRecruitment(std::move(body)); };
        out << r;
    }

    // ---- training
    {
        HrRegister r;
        r.viewKey = QStringLiteral("training");
        r.family = Family::Changeable;
        r.source = Source::Training;
        // The cost has no positive rule, so leaving it empty sends 0.0. The duration is optional
        // too and goes out as an empty text.
        r.fields = {
            text("training_plan", "Mpango wa Mafunzo", "1", true),
            text("training_type", "Aina ya Mafunzo", "1", true),
            text("participants", "Washiriki", "2", true),
            text("duration", "Muda wa Mafunzo", "2"),
            number("cost", "Gharama (TZS)", Input::Decimal, "2"),
        };
        r.addBody = keys({"training_plan", "training_type", "participants", "duration", "cost"});
        r.updateBody = withId(r.addBody);
        r.addButton = QStringLiteral("Ongeza Rekodi");
        r.addMessage = QStringLiteral("Jaza taarifa muhimu za mafunzo.");
        r.tableTitle = QStringLiteral("Rekodi za Mafunzo");
        r.columns = {{QStringLiteral("Mpango"), QStringLiteral("training_plan")}, {QStringLiteral("Aina"), QStringLiteral("training_type")},
                     {QStringLiteral("Washiriki"), QStringLiteral("participants")}, {QStringLiteral("Muda"), QStringLiteral("duration")},
                     {QStringLiteral("Gharama"), QStringLiteral("cost")}};
        r.actionsHeader = QStringLiteral("Hatua");
        r.actions = {RowAction::Edit, RowAction::Delete};
        r.editTitle = QStringLiteral("Hariri Mafunzo");
        r.moduleKey = QStringLiteral("mafunzo");
        r.add = [](Repo& repo, Json body) { return repo.addTraining(std::move(body)); };
        r.update = [](Repo& repo, Json body) { return repo.updateTraining(std::move(body)); };
        out << r;
    }

    // ---- disciplinary cases
    {
        HrRegister r;
        r.viewKey = QStringLiteral("disciplinary");
        r.family = Family::Changeable;
        r.source = Source::Disciplinary;
        r.fields = {
            text("employee_name", "Mtumishi", "", true),
            lines("offense", "Kosa la Nidhamu", 2, true),
            lines("action_taken", "Hatua Zilizochukuliwa", 2),
            lines("complaint_received", "Malalamiko Yaliyopokelewa", 2),
            lines("management_response", "Majibu ya Uongozi", 2),
        };
        r.addBody = keys({"employee_name", "offense", "action_taken", "complaint_received", "management_response"});
        r.updateBody = withId(r.addBody);
        r.addButton = QStringLiteral("Hifadhi Shauri");
        // The text names exactly the two required fields, the employee and the offense. Change it
        // together with the required flags, because it is what the user sees when the add rule
        // fails.
        r.addMessage = QStringLiteral("Jaza jina la mtumishi na kosa la nidhamu.");
        r.danger = true;
        r.tableTitle = QStringLiteral("Rekodi za Nidhamu");
        r.columns = {{QStringLiteral("Mtumishi"), QStringLiteral("employee_name")}, {QStringLiteral("Kosa"), QStringLiteral("offense")},
                     {QStringLiteral("Hatua"), QStringLiteral("action_taken")},     {QStringLiteral("Tarehe"), QStringLiteral("created_at")}};
        r.actionsHeader = QStringLiteral("Hatua za Mfumo");
        r.actions = {RowAction::Edit, RowAction::Delete};
        r.editTitle = QStringLiteral("Hariri Nidhamu");
        r.moduleKey = QStringLiteral("nidhamu");
        r.add = [](Repo& repo, Json body) { return repo.addDisciplinaryCase(std::move(body)); };
        r.update = [](Repo& repo, Json body) { return repo.updateDisciplinaryCase(std::move(body)); };
        out << r;
    }

    // ---- employee self-service requests
    {
        HrRegister r;
        r.viewKey = QStringLiteral("ess");
        r.family = Family::AddOnly;
        r.source = Source::Ess;
        r.fields = {
            text("employee_name", "Jina la Mtumishi", "1", true),
            text("request_type", "Aina ya Ombi (update/barua/ruhusa)", "1", true),
            starting(text("status", "Hali", "1"), "Pending"),
            [] {
                // Built inside a lambda that is called on the spot, because it needs both a row
                // name and two lines, and no single helper sets both.
                HrField f = text("details", "Maelezo ya Ombi", "2");
                f.lines = 2;
                return f;
            }(),
            number("leave_balance", "Salio la Likizo", Input::Whole, "2"),
        };
        r.addBody = keys({"employee_name", "request_type", "details", "status", "leave_balance"});
        r.addButton = QStringLiteral("Hifadhi ESS Request");
        r.addMessage = QStringLiteral("Jaza jina la mtumishi na aina ya ombi.");
        r.tableTitle = QStringLiteral("ESS Requests");
        r.columns = {{QStringLiteral("Mtumishi"), QStringLiteral("employee_name")}, {QStringLiteral("Ombi"), QStringLiteral("request_type")},
                     {QStringLiteral("Hali"), QStringLiteral("status")},            {QStringLiteral("Salio Likizo"), QStringLiteral("leave_balance")},
                     {QStringLiteral("Tarehe"), QStringLiteral("created_at")}};
        r.add = [](Repo& repo, Json body) { return repo.addEssRequest(std::move(body)); };
        out << r;
    }

    // ---- complaints
    {
        HrRegister r;
        r.viewKey = QStringLiteral("complaints");
        r.family = Family::Changeable;
        r.source = Source::Complaints;
        HrField description = lines("description", "Maelezo", 4, true);
        // Four lines on the add form, three in the edit dialog.
        description.editLines = 3;
        HrField sender = starting(text("sender_name", "Mtoa Taarifa", "1"), "Anonymous");
        sender.keptAfterAdd = true;
        // The label stays empty, so formKeys() skips this field and an addition sends the fixed
        // value "Mpya" for it. editLabel is not "-", so editKeys() still lists it and the status
        // can be edited later.
        HrField status;
        status.key = QStringLiteral("status");
        status.input = Input::Status;
        status.fixedOnAdd = QStringLiteral("Mpya");
        r.fields = {
            text("title", "Kichwa cha Lalamiko", "", true),
            description,
            editedAs(text("attachment", "Kiambatanisho (optional)", "1"), "Kiambatanisho"),
            sender,
            status,
        };
        r.addBody = keys({"title", "description", "attachment", "sender_name", "status"});
        r.updateBody = withId(r.addBody);
        r.statusBody = withId(r.addBody);
        r.addButton = QStringLiteral("Tuma Lalamiko");
        r.addMessage = QStringLiteral("Jaza kichwa na maelezo ya lalamiko.");
        r.tableTitle = QStringLiteral("Malalamiko Yaliyowasilishwa");
        r.columns = {{QStringLiteral("Kichwa"), QStringLiteral("title")}, {QStringLiteral("Mtoa Taarifa"), QStringLiteral("sender_name")},
                     {QStringLiteral("Hali"), QStringLiteral("status")},  {QStringLiteral("Tarehe"), QStringLiteral("created_at")}};
        r.actionsHeader = QStringLiteral("Hatua");
        r.actions = {RowAction::Edit, RowAction::Status, RowAction::Delete};
        r.editTitle = QStringLiteral("Hariri Lalamiko");
        r.statusTitle = QStringLiteral("Badili Hali ya Lalamiko");
        // The first entry is what defaultStatus() returns. It is the same word as the status
        // field's fixedOnAdd, so change both together to keep a new complaint at the default.
        r.statuses = keys({"Mpya", "Inachakatwa", "Imekamilika"});
        r.moduleKey = QStringLiteral("lalamiko");
        r.add = [](Repo& repo, Json body) { return repo.addComplaint(std::move(body)); };
        r.update = [](Repo& repo, Json body) { return repo.updateComplaint(std::move(body)); };
        out << r;
    }
    return out;
}

} // namespace

// Compares keys exactly, including case, and returns the first match. The pointer leads into this
// register's own list, so it is valid only while the register lives and its fields are unchanged.
// Keys without a field, such as "id", "net_salary" or "created_at", give nullptr, so check the
// result before using it.
const HrField* HrRegister::field(const QString& key) const
{
    for (const HrField& f : fields)
        if (f.key == key)
            return &f;
    return nullptr;
}

// An empty label is the mark of a field that is not on the form. For the complaints this yields
// title, description, attachment and sender_name, without status.
QStringList HrRegister::formKeys() const
{
    QStringList out;
    for (const HrField& f : fields)
        if (!f.label.isEmpty())
            out << f.key;
    return out;
}

// An explicit editOrder wins outright: a "-" label is not looked at in that case. Otherwise the
// form's order is used, and fields without a form label are included.
QStringList HrRegister::editKeys() const
{
    if (!editOrder.isEmpty())
        return editOrder;
    QStringList out;
    for (const HrField& f : fields)
        if (f.editLabel != QLatin1String("-"))
            out << f.key;
    return out;
}

// Goes by the input kind and not by the key. The ESS register has a field with the key "status",
// but it is free text, so the result there is nullptr, as for every register without a drop-down.
const HrField* HrRegister::statusField() const
{
    for (const HrField& f : fields)
        if (f.input == Input::Status)
            return &f;
    return nullptr;
}

// The list is built on the first call, and C++ guarantees that this happens once even if several
// threads call at the same time. It is const and lives until the program ends, so a view may keep
// a reference to one of its registers.
const QList<HrRegister>& registers()
{
    static const QList<HrRegister> list = build();
    return list;
}

// The address returned is that of the element in the static list, not of a copy, so it stays valid
// after the call. An unknown key gives nullptr.
const HrRegister* registerFor(const QString& viewKey)
{
    for (const HrRegister& r : registers())
        if (r.viewKey == viewKey)
            return &r;
    return nullptr;
}

// For the training cost the result is "Gharama (TZS): weka namba sahihi."; the label is the add
// form's, even where the edit dialog uses another.
QString notANumberMessage(const QString& label)
{
    return label + QStringLiteral(": weka namba sahihi.");
}

// Looks only at the kind of input. The required and positive rules are not tested here, so a
// caller has to apply them itself. Check error first: when it is set, value is a JSON null and
// must not be sent.
FieldValue readField(const HrField& field, const QString& typed)
{
    // Trimming comes before the tests for empty, so a field holding only spaces counts as empty in
    // each kind of input.
    const QString t = typed.trimmed();
    switch (field.input) {
    case Input::Whole: {
        // The cast makes the zero a JSON integer, the same type a parsed whole number has; the
        // decimal case returns 0.0 so that its zero stays a real.
        if (t.isEmpty())
            return {Json(qint64(0)), {}};
        if (const auto whole = hr_values::parseWhole(t))
            return {Json(*whole), {}};
        return {Json(), notANumberMessage(field.label)};
    }
    case Input::Decimal: {
        if (t.isEmpty())
            return {Json(0.0), {}};
        if (const auto amount = hr_values::parseAmount(t))
            return {Json(*amount), {}};
        return {Json(), notANumberMessage(field.label)};
    }
    case Input::Status:
    case Input::Text:
        break;
    }
    // Number kinds have returned by now, so emptySends affects only text and status fields. An
    // emptied recruitment stage goes out as "Applied", while an emptied contract goes out as an
    // empty text.
    if (t.isEmpty() && !field.emptySends.isEmpty())
        return {json::str(field.emptySends), {}};
    return {json::str(t), {}};
}

// With a gross of 1000 and deductions of 100, 50, 30, 0 and 20, the deductions add up to 200 and
// the result is 800. Nothing is rounded or limited, so deductions above the gross give a negative
// net.
Json netSalary(const Json& body)
{
    const double gross = hr_values::toDouble(json::field(body, "gross_salary"));
    double deductions = 0;
    // These keys must match those of the payroll fields. A further deduction needs a field there,
    // a place before net_salary in the add body, and an entry here.
    for (const char* key : {"psssf_nssf", "paye", "nhif", "loan_deduction", "other_deduction"})
        deductions += hr_values::toDouble(json::field(body, key));
    return Json(gross - deductions);
}

} // namespace hr
