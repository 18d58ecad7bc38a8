#include "hr_repository.h"

#include "core/address_walk.h"
#include "core/server_config.h"
#include "platform/background_task.h"
#include "platform/http_client.h"
#include "platform/json_bounds.h"

#include <QStringDecoder>
#include <QUrl>

using namespace std::chrono_literals;

namespace {

std::chrono::milliseconds g_timeout = 20s;

// The body as text in the charset its content type names (UTF-8 for application/json without
// one, ISO-8859-1 for other types without one); bytes that are not valid in it make the body
// undecodable, which is reported as the JSON reader reports a body that is not JSON.
QString strictBody(const HttpResponse& response)
{
    const QByteArray charset = HttpClient::charsetOf(response.header("Content-Type"));
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return HttpClient::decodeBody(response.rawBody, response.header("Content-Type"));
    QString text = decoder.decode(response.rawBody);
    if (decoder.hasError())
        throw UnreadableReplyError(QStringLiteral("FormatException: Invalid ") + QString::fromLatin1(charset)
                            + QStringLiteral(" in the reply body"));
    return text;
}

// The body as JSON (see strictBody()). A UTF-8 body is parsed from its bytes once they are
// known to be valid UTF-8, without the round trip through a text of twice the size.
Json strictJson(const HttpResponse& response)
{
    const QByteArray charset = HttpClient::charsetOf(response.header("Content-Type"));
    if (QStringConverter::encodingForName(charset.constData()) == QStringConverter::Utf8) {
        if (!response.rawBody.isValidUtf8())
            throw UnreadableReplyError(QStringLiteral("FormatException: Invalid ") + QString::fromLatin1(charset)
                                + QStringLiteral(" in the reply body"));
        return json::parseUtf8(response.rawBody);
    }
    return json::parse(strictBody(response));
}

// One GET; any failure to get a reply of status 200 is an HrReadError.
QCoro::Task<HttpResponse> getReply(QString script)
{
    HttpResponse response;
    // The body is decoded here, once, from its bytes (on a worker for the lists): the client's
    // own decoding would copy every list a second time on the window's thread.
    HttpRequest request = HttpRequest::get(QUrl(HrRepository::address(script)), HrRepository::timeout());
    request.decodeText = false;
    try {
        response = co_await HttpClient::send(std::move(request));
    } catch (const AppError& e) {
        throw HrReadError(e.displayText());
    }
    if (response.status != 200)
        throw HrReadError(QStringLiteral("Server error: ") + QString::number(response.status));
    co_return response;
}

} // namespace

std::chrono::milliseconds HrRepository::timeout() { return g_timeout; }

void HrRepository::setTimeoutForTesting(std::chrono::milliseconds timeout) { g_timeout = timeout; }

QString HrRepository::address(const QString& script) { return ServerConfig::primaryApiBase() + script; }

// ---------------------------------------------------------------------------------------
// Reads

namespace {

// The rows of a list reply: a top-level array, else the `data` array, else the `records` array
// of an object; every row must be an object. The rows are moved out of the decoded reply.
QList<Json> listRows(const HttpResponse& response)
{
    Json decoded = strictJson(response);
    Json* items = nullptr;
    if (decoded.is_array()) {
        items = &decoded;
    } else if (decoded.is_object()) {
        auto data = decoded.find("data");
        auto records = decoded.find("records");
        if (data != decoded.end() && data->is_array())
            items = &*data;
        else if (records != decoded.end() && records->is_array())
            items = &*records;
    }
    QList<Json> out;
    if (!items)
        return out;
    out.reserve(qsizetype(items->size()));
    for (Json& item : *items) {
        if (!item.is_object())
            throw UnreadableReplyError(QStringLiteral("TypeError: a list element is not an object (") + QString::fromLatin1(item.type_name())
                                + QStringLiteral(")"));
        out.append(std::move(item));
    }
    return out;
}

} // namespace

// A list of thousands of rows is decoded on a worker thread, so the screen stays responsive
// and the twelve replies of a load are decoded side by side.
QCoro::Task<QList<Json>> HrRepository::_getList(QString script)
{
    HttpResponse response = co_await getReply(script);
    // A named function object: a lambda made inside the co_await expression itself is
    // destroyed twice by this compiler's coroutines.
    auto decode = [response = std::move(response)] { return listRows(response); };
    co_return co_await background::run(std::move(decode));
}

QCoro::Task<Json> HrRepository::getObject(QString script, bool wholeReplyWithoutData)
{
    const HttpResponse response = co_await getReply(script);
    // A body that cannot be decoded counts as no summary.
    std::optional<Json> decoded;
    try {
        decoded = strictJson(response);
    } catch (const AppError&) {
        decoded.reset();
    }
    if (!decoded || !decoded->is_object())
        co_return Json::object();
    const Json& data = json::field(*decoded, "data");
    if (data.is_object())
        co_return data;
    co_return wholeReplyWithoutData ? *decoded : Json::object();
}

QCoro::Task<QList<HrEmployee>> HrRepository::getEmployees()
{
    HttpResponse response = co_await getReply(QStringLiteral("get_hr_employees.php"));
    auto decode = [response = std::move(response)] {
        const QList<Json> rows = listRows(response);
        QList<HrEmployee> out;
        out.reserve(rows.size());
        for (const Json& row : rows)
            out.append(HrEmployee::fromJson(row));
        return out;
    };
    co_return co_await background::run(std::move(decode));
}

QCoro::Task<QList<Json>> HrRepository::getAttendance() { return _getList(QStringLiteral("get_hr_attendance.php")); }
QCoro::Task<QList<Json>> HrRepository::getLeaveRequests() { return _getList(QStringLiteral("get_hr_leave_requests.php")); }
QCoro::Task<QList<Json>> HrRepository::getPayroll() { return _getList(QStringLiteral("get_hr_payroll.php")); }
QCoro::Task<QList<Json>> HrRepository::getPerformances() { return _getList(QStringLiteral("get_hr_performance.php")); }
QCoro::Task<QList<Json>> HrRepository::getRecruitments() { return _getList(QStringLiteral("get_hr_recruitment.php")); }
QCoro::Task<QList<Json>> HrRepository::getTrainings() { return _getList(QStringLiteral("get_hr_trainings.php")); }
QCoro::Task<QList<Json>> HrRepository::getDisciplinaryCases() { return _getList(QStringLiteral("get_hr_disciplinary.php")); }
QCoro::Task<QList<Json>> HrRepository::getEssRequests() { return _getList(QStringLiteral("get_hr_ess_requests.php")); }
QCoro::Task<QList<Json>> HrRepository::getComplaints() { return _getList(QStringLiteral("get_hr_complaints.php")); }

QCoro::Task<Json> HrRepository::getDashboardSummary() { return getObject(QStringLiteral("get_hr_dashboard_summary.php"), true); }
QCoro::Task<Json> HrRepository::getAnalytics() { return getObject(QStringLiteral("get_hr_analytics.php"), false); }

// ---------------------------------------------------------------------------------------
// Changes

QCoro::Task<void> HrRepository::_post(QString script, Json body)
{
    HttpRequest request = HttpRequest::postJson(QUrl(address(script)), json::dumpUtf8(body), timeout());
    request.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    // A 2xx JSON object is the script's answer (`success` true or `status` "success" saved it,
    // anything else is its refusal): the walk's own rule for one send.
    const AddressWalk::Outcome outcome = co_await AddressWalk::sendOne(std::move(request), script);
    const AddressWalk::Attempt* last = outcome.lastReply();
    if (outcome.result == AddressWalk::Result::Refused)
        throw AppError(!outcome.refusalText.isEmpty() ? outcome.refusalText
                       : last && last->reply->status / 100 != 2 ? QStringLiteral("Server error: ") + QString::number(last->reply->status)
                                                            : QStringLiteral("API error"));
    if (outcome.result == AddressWalk::Result::NotSent && last)
        throw AppError(QStringLiteral("Server error: ") + QString::number(last->reply->status));
    // Accepted, or the error of an answer that may have left the change made.
    AddressWalk::replyOrThrow(outcome);
}

QCoro::Task<void> HrRepository::deleteById(QString script, qint64 id)
{
    return _post(std::move(script), Json{{"id", id}});
}

QCoro::Task<void> HrRepository::addEmployee(HrEmployee e) { return _post(QStringLiteral("add_hr_employee.php"), e.toJson()); }
QCoro::Task<void> HrRepository::updateEmployee(HrEmployee e) { return _post(QStringLiteral("update_hr_employee.php"), e.toJson()); }
QCoro::Task<void> HrRepository::deleteEmployee(qint64 id) { return deleteById(QStringLiteral("delete_hr_employee.php"), id); }
QCoro::Task<void> HrRepository::addAttendance(Json b) { return _post(QStringLiteral("add_hr_attendance.php"), std::move(b)); }
QCoro::Task<void> HrRepository::addLeaveRequest(Json b) { return _post(QStringLiteral("add_hr_leave_request.php"), std::move(b)); }
QCoro::Task<void> HrRepository::updateLeaveRequest(Json b) { return _post(QStringLiteral("update_hr_leave_request.php"), std::move(b)); }
QCoro::Task<void> HrRepository::deleteLeaveRequest(qint64 id) { return deleteById(QStringLiteral("delete_hr_leave_request.php"), id); }
QCoro::Task<void> HrRepository::addPayroll(Json b) { return _post(QStringLiteral("add_hr_payroll.php"), std::move(b)); }
QCoro::Task<void> HrRepository::addPerformance(Json b) { return _post(QStringLiteral("add_hr_performance.php"), std::move(b)); }
QCoro::Task<void> HrRepository::updatePerformance(Json b) { return _post(QStringLiteral("update_hr_performance.php"), std::move(b)); }
QCoro::Task<void> HrRepository::deletePerformance(qint64 id) { return deleteById(QStringLiteral("delete_hr_performance.php"), id); }
QCoro::Task<void> HrRepository::addRecruitment(Json b) { return _post(QStringLiteral("add_hr_recruitment.php"), std::move(b)); }
QCoro::Task<void> HrRepository::addTraining(Json b) { return _post(QStringLiteral("add_hr_training.php"), std::move(b)); }
QCoro::Task<void> HrRepository::updateTraining(Json b) { return _post(QStringLiteral("update_hr_training.php"), std::move(b)); }
QCoro::Task<void> HrRepository::deleteTraining(qint64 id) { return deleteById(QStringLiteral("delete_hr_training.php"), id); }
QCoro::Task<void> HrRepository::addDisciplinaryCase(Json b) { return _post(QStringLiteral("add_hr_disciplinary.php"), std::move(b)); }
QCoro::Task<void> HrRepository::updateDisciplinaryCase(Json b) { return _post(QStringLiteral("update_hr_disciplinary.php"), std::move(b)); }
QCoro::Task<void> HrRepository::deleteDisciplinaryCase(qint64 id) { return deleteById(QStringLiteral("delete_hr_disciplinary.php"), id); }
QCoro::Task<void> HrRepository::addEssRequest(Json b) { return _post(QStringLiteral("add_hr_ess_request.php"), std::move(b)); }
QCoro::Task<void> HrRepository::addComplaint(Json b) { return _post(QStringLiteral("add_hr_complaint.php"), std::move(b)); }
QCoro::Task<void> HrRepository::updateComplaint(Json b) { return _post(QStringLiteral("update_hr_complaint.php"), std::move(b)); }
QCoro::Task<void> HrRepository::deleteComplaint(qint64 id) { return deleteById(QStringLiteral("delete_hr_complaint.php"), id); }
