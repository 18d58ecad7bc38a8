// The HR scripts for the development back-end. Each register is a list of JSON rows in
// memory; a row gets an `id` and a `created_at` when it is added. The list scripts answer
// {"success": true, "data": [...]}; add, update and delete answer {"success": true} or
// {"success": false, "message": ...}. The summary counts the stored rows and the analytics
// groups them, as the server's own scripts do.
#include "hr_routes.h"

#include "platform/json_values.h"
#include "support/fake_server.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <functional>
#include <map>
#include <memory>

namespace {

// Serves HR registers from memory through a table of script names, so one set of generic handlers
// covers the list, add, update and delete scripts of every register. Start-up creates the
// registers, seeds them with repeatable sample rows and then adds the routes, which share one
// HrStore. Reads go through a cache of finished reply bodies. Each handler that changes a row must
// raise the store's version, because that is the only thing that makes the lists, the summary and
// the analytics be built again.
struct HrRegisterStore {
    Json rows = Json::array();
    qint64 nextId = 1;
};

// A reply body kept until the rows change: a list of thousands of rows is written once, not
// on every read.
struct CachedBody {
    // Starts at the largest value while the store's version starts at 0, so a new entry counts as
    // stale and its first read builds the body.
    quint64 version = ~0ull;
    QByteArray body;
};

// One version covers all registers because the summary and the analytics read several of them. The
// price is that a change in one register also makes the cached lists of the others stale.
struct HrStore {
    std::map<QString, HrRegisterStore> registers;
    // Counts the changes of any register.
    quint64 version = 0;
    std::map<QString, CachedBody> bodies; // by script
};

// Calls build only when the body was made at another version. The first read at version 0 builds
// and stores the body, a second read returns the stored bytes, and after an added row raises the
// version to 1 the next read builds again. The script name is the cache key, so two different
// replies must not share one.
FakeReply cachedJson(HrStore& store, const QString& script, const std::function<Json()>& build)
{
    CachedBody& cached = store.bodies[script];
    if (cached.version != store.version) {
        cached.body = json::dumpUtf8(build());
        cached.version = store.version;
    }
    FakeReply reply;
    reply.status = 200;
    reply.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    reply.body = cached.body;
    return reply;
}

// Local time, in the same layout as the created_at texts that seed writes for employees.
QString nowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Needs a JSON object. Any id or created_at already in the row is overwritten, and ids count up
// from 1 without being reused after a deletion. The version is left alone, so a caller that runs
// once the routes are serving must raise it.
void addRow(HrRegisterStore& reg, Json row, const QString& createdAt = {})
{
    row["id"] = reg.nextId++;
    row["created_at"] = (createdAt.isEmpty() ? nowText() : createdAt).toStdString();
    reg.rows.push_back(std::move(row));
}

// The script names of each register: list, add, update, delete (empty: none).
struct Scripts {
    // The key of the register in HrStore::registers, also used by requiredKeys to choose its
    // rules.
    const char* name;
    const char* list;
    const char* add;
    const char* update;
    const char* remove;
};
// The register names are repeated as plain text in seed, summary, analytics and requiredKeys, so a
// renamed register has to change in all of them. summary and analytics look names up with at(),
// which throws when the name is absent.
const Scripts kScripts[] = {
    {"employees", "get_hr_employees.php", "add_hr_employee.php", "update_hr_employee.php", "delete_hr_employee.php"},
    {"attendance", "get_hr_attendance.php", "add_hr_attendance.php", "", ""},
    {"leave", "get_hr_leave_requests.php", "add_hr_leave_request.php", "update_hr_leave_request.php", "delete_hr_leave_request.php"},
    {"payroll", "get_hr_payroll.php", "add_hr_payroll.php", "", ""},
    {"performance", "get_hr_performance.php", "add_hr_performance.php", "update_hr_performance.php", "delete_hr_performance.php"},
    {"recruitment", "get_hr_recruitment.php", "add_hr_recruitment.php", "", ""},
    {"training", "get_hr_trainings.php", "add_hr_training.php", "update_hr_training.php", "delete_hr_training.php"},
    {"disciplinary", "get_hr_disciplinary.php", "add_hr_disciplinary.php", "update_hr_disciplinary.php", "delete_hr_disciplinary.php"},
    {"ess", "get_hr_ess_requests.php", "add_hr_ess_request.php", "", ""},
    {"complaints", "get_hr_complaints.php", "add_hr_complaint.php", "update_hr_complaint.php", "delete_hr_complaint.php"},
};

// The keys a register must have filled to accept a new row.
QStringList requiredKeys(const QString& name)
{
    if (name == QLatin1String("employees"))
        return {QStringLiteral("fullName"), QStringLiteral("phone"), QStringLiteral("role")};
    if (name == QLatin1String("complaints"))
        return {QStringLiteral("title"), QStringLiteral("description")};
    if (name == QLatin1String("training"))
        return {QStringLiteral("training_plan")};
    if (name == QLatin1String("recruitment"))
        return {QStringLiteral("position_title"), QStringLiteral("applicant_name")};
    // The fallback for attendance, leave, payroll, performance, disciplinary and ess. A new
    // register lands here too unless it gets its own case above.
    return {QStringLiteral("employee_name")};
}

// The status stays 200 unless the caller passes another, so a client has to read "success" to
// notice most refusals.
FakeReply refuse(const char* message, int status = 200)
{
    return FakeReply::json(Json{{"success", false}, {"message", message}}, status);
}

// Searches from the front and returns a pointer into the array itself, so writing through it
// changes the stored row. The pointer is good only until rows are added to or erased from that
// register. The result is null when no id matches.
Json* findRow(HrRegisterStore& reg, qint64 id)
{
    for (Json& row : reg.rows)
        if (json::wholeNumber(json::field(row, "id"), -1) == id)
            return &row;
    return nullptr;
}

// seed indexes these lists with fixed remainders, 5 for departments and stations and 8 for names,
// so a list that gets shorter needs its remainder changed as well.
const char* const kDepartments[] = {"Utawala", "Fedha", "Huduma", "Elimu", "TEHAMA"};
const char* const kStations[] = {"Makao Makuu Dodoma", "Kanda ya Kati", "Mbeya", "Arusha", "Mwanza"};
const char* const kNames[] = {"Neema Mwakalinga", "Baraka Mushi", "Asha Komba", "Juma Mollel", "Rehema Nyirenda",
                              "Daudi Kisanga", "Upendo Mrema", "Emmanuel Lyimo"};

// Adds one row to each of the ten registers per pass, so in a fresh store index i gets id i + 1
// everywhere. A count of zero or less gives 6 rows. Apart from the created_at times, the values
// depend on i alone and repeat from run to run.
void seed(HrStore& store, int count)
{
    const bool generated = count > 0;
    const int n = generated ? count : 6;
    // Numbers the names once the list of eight is used up: index 7 gives the eighth name as it
    // stands, index 8 the first name followed by 2, and index 17 the second name followed by 3.
    auto name = [](int i) { return QString::fromUtf8(kNames[i % 8]) + (i >= 8 ? QStringLiteral(" ") + QString::number(i / 8 + 1) : QString()); };
    // The remainder keeps every date inside 2026: the largest offset, 329 days, falls on 30
    // November.
    auto day = [](int i) { return QDate(2026, 1, 5).addDays(i % 330).toString(Qt::ISODate); };
    for (int i = 0; i < n; ++i) {
        const QString who = name(i);
        // The only register seeded with a created_at of its own; the others get the time of
        // seeding. Birth years run from 1962 to 2001, which gives nearRetirement some rows to
        // find, and days stop at 27 so that every month accepts them.
        addRow(store.registers["employees"],
               Json{{"fullName", who.toStdString()},
                    {"date_of_birth", QDate(1962 + (i * 7) % 40, 1 + i % 12, 1 + i % 27).toString(Qt::ISODate).toStdString()},
                    {"gender", i % 2 ? "Me" : "Ke"},
                    {"email", QStringLiteral("mtumishi%1@kelmo.example").arg(i + 1).toStdString()},
                    {"address", QStringLiteral("S.L.P %1, Dodoma").arg(100 + i).toStdString()},
                    {"nida_number", QStringLiteral("19%1-0000-%2").arg(70 + i % 30).arg(10000 + i).toStdString()},
                    {"photo_url", ""},
                    {"documents_json", "{\"cheti\": \"ndiyo\"}"},
                    {"role", i % 3 == 0 ? "Katibu" : i % 3 == 1 ? "Mhasibu" : "Afisa Utumishi"},
                    {"department", kDepartments[i % 5]},
                    {"station", kStations[i % 5]},
                    {"phone", QStringLiteral("07%1").arg(54000000 + i * 131).toStdString()},
                    {"contract", i % 4 == 0 ? "Mkataba" : "Kudumu"},
                    {"employment_start_date", QDate(2010 + i % 15, 1 + i % 12, 1).toString(Qt::ISODate).toStdString()},
                    {"promotion_history_json", "[]"}},
               day(i) + QStringLiteral(" 08:00:00"));
        addRow(store.registers["attendance"],
               Json{{"employee_name", who.toStdString()}, {"attendance_date", day(i).toStdString()}, {"check_in_time", "08:0" + std::to_string(i % 10)},
                    {"check_out_time", "16:30"}, {"source", i % 2 ? "Biometric" : "Manual"}, {"notes", ""}});
        // summary counts the first of these texts exactly as spelled, so both places must change
        // together. With 6 rows, indexes 0 and 3 get it.
        const char* leaveStatus = i % 3 == 0 ? "Imepitishwa" : i % 3 == 1 ? "Inasubiri" : "Imekataliwa";
        addRow(store.registers["leave"],
               Json{{"employee_name", who.toStdString()}, {"start_date", day(i + 20).toStdString()}, {"days_requested", 3 + i % 25},
                    {"days_balance", 28 - i % 20}, {"status", leaveStatus}});
        // For i = 0 the gross is 850000 and the deductions are 42500, 76500 and 25500, which
        // leaves a net of 705500.
        const double gross = 850000.0 + (i % 9) * 125000.0;
        const double psssf = gross * 0.05, paye = gross * 0.09, nhif = gross * 0.03;
        // The month is padded to two digits, as in "2026-03", so that sorting the texts in
        // analytics also sorts them by time.
        addRow(store.registers["payroll"],
               Json{{"employee_name", who.toStdString()}, {"payroll_month", QStringLiteral("2026-%1").arg(1 + i % 12, 2, 10, QLatin1Char('0')).toStdString()},
                    {"gross_salary", gross}, {"psssf_nssf", psssf}, {"paye", paye}, {"nhif", nhif}, {"loan_deduction", 0.0},
                    {"other_deduction", 0.0}, {"net_salary", gross - (psssf + paye + nhif)}, {"payslip_no", QStringLiteral("PS-%1").arg(1000 + i).toStdString()}});
        addRow(store.registers["performance"],
               Json{{"employee_name", who.toStdString()}, {"goals", "Kukamilisha ripoti za robo mwaka"}, {"execution_review", "Imetekelezwa kwa wakati"},
                    {"result_percent", 60.0 + (i * 7) % 40}, {"supervisor_comment", i % 2 ? "Vizuri sana" : "Aongeze juhudi"}});
        // The applicant is taken three names further on, so it differs from the employee seeded at
        // the same index.
        addRow(store.registers["recruitment"],
               Json{{"position_title", i % 2 ? "Mhasibu Msaidizi" : "Afisa TEHAMA"}, {"applicant_name", name(i + 3).toStdString()},
                    {"applicant_contact", QStringLiteral("07%1").arg(65000000 + i * 17).toStdString()}, {"cv_link", ""},
                    {"interview_date", day(i + 40).toStdString()}, {"stage", i % 3 ? "Interview" : "Applied"}, {"onboarding_status", i % 3 ? "" : "Pending"},
                    {"training_need", "Mfumo wa HR"}});
        addRow(store.registers["training"],
               Json{{"training_plan", i % 2 ? "Mafunzo ya Uongozi" : "Mafunzo ya TEHAMA"}, {"training_type", i % 2 ? "Semina" : "Warsha"},
                    {"participants", QStringLiteral("%1 watumishi").arg(5 + i % 20).toStdString()}, {"duration", "Siku 3"}, {"cost", 1500000.0 + (i % 5) * 250000.0}});
        addRow(store.registers["disciplinary"],
               Json{{"employee_name", who.toStdString()}, {"offense", "Kuchelewa kazini mara kwa mara"}, {"action_taken", "Onyo la maandishi"},
                    {"complaint_received", "Ndiyo"}, {"management_response", "Imejadiliwa na kamati"}});
        // This balance is worked out separately from the one in the leave register, and the two
        // differ from index 10 on: 28 here against 18 there.
        addRow(store.registers["ess"],
               Json{{"employee_name", who.toStdString()}, {"request_type", i % 3 == 0 ? "ruhusa" : i % 3 == 1 ? "barua" : "update"},
                    {"details", "Ombi la ruhusa ya siku mbili"}, {"status", i % 2 ? "Pending" : "Approved"}, {"leave_balance", 28 - i % 10}});
        // Every third complaint, starting with the first, is both new and signed; the rest are
        // anonymous and already being handled or closed.
        addRow(store.registers["complaints"],
               Json{{"title", i % 2 ? "Mazingira ya kazi" : "Malipo ya posho"}, {"description", "Maelezo ya lalamiko kwa kina."}, {"attachment", ""},
                    {"sender_name", i % 3 ? "Anonymous" : who.toStdString()}, {"status", i % 3 == 0 ? "Mpya" : i % 3 == 1 ? "Inachakatwa" : "Imekamilika"}});
    }
}

// The 6 default rows give 6 employees, 2 approved leave requests, 2 new complaints and a training
// budget of 11500000. Leave is counted by status alone, whatever the dates.
Json summary(const HrStore& store)
{
    // The return type is spelled out as a reference so that each call avoids copying a whole
    // register.
    auto rows = [&](const char* name) -> const Json& { return store.registers.at(name).rows; };
    qint64 onLeave = 0;
    for (const Json& row : rows("leave"))
        if (json::text(json::field(row, "status")) == QLatin1String("Imepitishwa"))
            ++onLeave;
    qint64 newComplaints = 0;
    for (const Json& row : rows("complaints"))
        if (json::text(json::field(row, "status")) == QLatin1String("Mpya"))
            ++newComplaints;
    double budget = 0;
    for (const Json& row : rows("training"))
        budget += json::real(json::field(row, "cost"));
    return Json{{"employees", qint64(rows("employees").size())}, {"leave", onLeave}, {"complaints", newComplaints}, {"trainingBudget", budget}};
}

// Groups rows by the text of one field and names that field outKey in the result. The map sorts
// the groups by their text, so the order does not depend on the rows. The 6 default employees
// grouped by gender give "Ke" 3, then "Me" 3.
Json countBy(const Json& rows, const char* key, const char* outKey)
{
    std::map<std::string, qint64> counts;
    for (const Json& row : rows)
        ++counts[json::text(json::field(row, key)).toStdString()];
    Json out = Json::array();
    for (const auto& [value, total] : counts)
        out.push_back(Json{{outKey, value}, {"total", total}});
    return out;
}

Json analytics(const HrStore& store)
{
    const Json& employees = store.registers.at("employees").rows;
    std::map<std::string, double> payroll;
    // Adds up net pay, after deductions, for each month.
    for (const Json& row : store.registers.at("payroll").rows)
        payroll[json::text(json::field(row, "payroll_month")).toStdString()] += json::real(json::field(row, "net_salary"));
    Json monthly = Json::array();
    for (const auto& [month, total] : payroll)
        monthly.push_back(Json{{"month", month}, {"total", total}});
    Json retiring = Json::array();
    const QDate today = QDate::currentDate();
    for (const Json& row : employees) {
        const QDate born = QDate::fromString(json::text(json::field(row, "date_of_birth")), Qt::ISODate);
        // A row whose birth date cannot be read is left out of this list but still counts in the
        // department and gender groups.
        if (!born.isValid())
            continue;
        // Only the years are compared, so someone born in December 1971 counts as 55 from January
        // 2026 on. The list keeps the first 200 matches in row order.
        const int age = today.year() - born.year();
        if (age >= 55 && retiring.size() < 200)
            retiring.push_back(Json{{"fullName", json::field(row, "fullName")}, {"department", json::field(row, "department")},
                                    {"role", json::field(row, "role")}, {"ageEstimate", age}});
    }
    return Json{{"employeesByDepartment", countBy(employees, "department", "department")},
                {"employeesByGender", countBy(employees, "gender", "gender")},
                {"monthlyPayrollCost", monthly},
                {"nearRetirement", retiring}};
}

} // namespace

// Each call builds its own store, so servers registered separately do not share rows. The handlers
// hold the store by shared pointer, which keeps it alive as long as any of them exists.
void registerHrRoutes(FakeServer& server, int recordsPerRegister)
{
    auto store = std::make_shared<HrStore>();
    for (const Scripts& s : kScripts)
        store->registers[QString::fromLatin1(s.name)];
    // Seeding does not raise the version. That works because it runs before any route exists, when
    // no body has been cached.
    seed(*store, recordsPerRegister);

    for (const Scripts& s : kScripts) {
        const QString name = QString::fromLatin1(s.name);
        const QString list = QString::fromLatin1(s.list);
        server.route(list, [store, name, list](const RecordedRequest&) {
            return cachedJson(*store, list, [&] { return Json{{"success", true}, {"data", store->registers[name].rows}}; });
        });
        server.route(QString::fromLatin1(s.add), [store, name](const RecordedRequest& request) {
            const Json body = request.json();
            if (!body.is_object())
                return refuse("Data si sahihi (JSON inahitajika)", 400);
            // Text made only of spaces counts as missing. The first empty key ends the request
            // before anything is stored.
            for (const QString& key : requiredKeys(name))
                if (json::text(json::field(body, key)).trimmed().isEmpty())
                    return refuse("Taarifa muhimu hazijajazwa");
            Json row = body;
            row.erase("id");
            addRow(store->registers[name], std::move(row));
            // Without this the list, the summary and the analytics would go on sending their old
            // bodies.
            ++store->version;
            return FakeReply::json(Json{{"success", true}, {"message", "Imehifadhiwa"}});
        });
        // Tests the first character: an empty name means the register has no such script, and no
        // route is added.
        if (*s.update) {
            server.route(QString::fromLatin1(s.update), [store, name](const RecordedRequest& request) {
                const Json body = request.json();
                // Ids start at 1, so the fallback of 0 matches no row and the request is refused
                // below.
                const qint64 id = json::wholeNumber(json::field(body, "id"), 0);
                Json* row = findRow(store->registers[name], id);
                if (!row)
                    return refuse("Rekodi haikupatikana");
                // Merges the body into the row: keys that are sent replace or add values, and keys
                // left out keep theirs. The id is skipped so that a row cannot change identity.
                // The required keys are not checked again here.
                for (auto it = body.begin(); it != body.end(); ++it)
                    if (it.key() != "id")
                        (*row)[it.key()] = it.value();
                ++store->version;
                return FakeReply::json(Json{{"success", true}, {"message", "Imesasishwa"}});
            });
        }
        if (*s.remove) {
            server.route(QString::fromLatin1(s.remove), [store, name](const RecordedRequest& request) {
                // The body is kept whole while its id is read: a reference into a
                // temporary's field would outlive the parsed body.
                const Json body = request.json();
                const Json id = json::field(body, "id");
                // Only a JSON integer is accepted: 5 passes, while "5" in quotes is refused before
                // any row is looked at.
                if (!id.is_number_integer())
                    return refuse("id inahitajika");
                HrRegisterStore& reg = store->registers[name];
                for (auto it = reg.rows.begin(); it != reg.rows.end(); ++it)
                    if (json::wholeNumber(json::field(*it, "id"), -1) == id.get<qint64>()) {
                        // The iterator is invalid after this, so the handler returns without going
                        // round the loop again.
                        reg.rows.erase(it);
                        ++store->version;
                        return FakeReply::json(Json{{"success", true}, {"message", "Imefutwa"}});
                    }
                return refuse("Rekodi haikupatikana");
            });
        }
    }
    // The summary and the analytics belong to no single register, so they are added once, outside
    // the loop, with their script names as cache keys.
    server.route(QStringLiteral("get_hr_dashboard_summary.php"), [store](const RecordedRequest&) {
        return cachedJson(*store, QStringLiteral("get_hr_dashboard_summary.php"),
                          [&] { return Json{{"success", true}, {"data", summary(*store)}}; });
    });
    server.route(QStringLiteral("get_hr_analytics.php"), [store](const RecordedRequest&) {
        return cachedJson(*store, QStringLiteral("get_hr_analytics.php"),
                          [&] { return Json{{"success", true}, {"data", analytics(*store)}}; });
    });
}
