#pragma once
// The data service of the HR screen: every HR list, the summary, the analytics and every HR
// change, each one request to the primary server's api folder, with no fail-over, no queue,
// no retry and no field naming the user. The service keeps no state.
//
// Reads: a failed exchange (no connection, time-out) or a status other than 200 throws
// HrReadError, so the screen can say which register it could not load instead of showing it
// as empty; a list reply that is not JSON, or holds an element that is not an object, throws
// the JSON reader's error.
// Changes: any reply but a 200 whose JSON object carries `success` true (or `status`
// "success") throws AppError with the server's message, "Server error: <code>", "API error"
// or "Majibu yasiyotegemewa kutoka API"; network failures and time-outs pass through.
#include "hr_employee.h"
#include "platform/app_error.h"
#include "platform/json_values.h"

#include <QList>
#include <QString>
#include <chrono>
#include <qcoro/qcorotask.h>

// A read that got no usable reply; the message is the cause ("Server error: 500", or the
// platform's text of the network failure or time-out).
class HrReadError : public AppError {
public:
    using AppError::AppError;
    QString displayText() const override { return message(); }
};

class HrRepository {
public:
    // The bound of every request, read or change, on the whole exchange (20 s; tests shorten it).
    static std::chrono::milliseconds timeout();
    static void setTimeoutForTesting(std::chrono::milliseconds timeout);
    // The address of a script: primaryApiBase followed by the script name.
    static QString address(const QString& script);

    QCoro::Task<QList<HrEmployee>> getEmployees();
    QCoro::Task<QList<Json>> getAttendance();
    QCoro::Task<QList<Json>> getLeaveRequests();
    QCoro::Task<QList<Json>> getPayroll();
    QCoro::Task<QList<Json>> getPerformances();
    QCoro::Task<QList<Json>> getRecruitments();
    QCoro::Task<QList<Json>> getTrainings();
    QCoro::Task<QList<Json>> getDisciplinaryCases();
    QCoro::Task<QList<Json>> getEssRequests();
    QCoro::Task<QList<Json>> getComplaints();
    // The summary's numbers, at the top level of the reply or under `data`.
    QCoro::Task<Json> getDashboardSummary();
    // The analytics tables, only under `data`.
    QCoro::Task<Json> getAnalytics();

    QCoro::Task<void> addEmployee(HrEmployee employee);
    QCoro::Task<void> updateEmployee(HrEmployee employee);
    QCoro::Task<void> deleteEmployee(qint64 id);
    QCoro::Task<void> addAttendance(Json body);
    QCoro::Task<void> addLeaveRequest(Json body);
    QCoro::Task<void> updateLeaveRequest(Json body);
    QCoro::Task<void> deleteLeaveRequest(qint64 id);
    QCoro::Task<void> addPayroll(Json body);
    QCoro::Task<void> addPerformance(Json body);
    QCoro::Task<void> updatePerformance(Json body);
    QCoro::Task<void> deletePerformance(qint64 id);
    QCoro::Task<void> addRecruitment(Json body);
    QCoro::Task<void> addTraining(Json body);
    QCoro::Task<void> updateTraining(Json body);
    QCoro::Task<void> deleteTraining(qint64 id);
    QCoro::Task<void> addDisciplinaryCase(Json body);
    QCoro::Task<void> updateDisciplinaryCase(Json body);
    QCoro::Task<void> deleteDisciplinaryCase(qint64 id);
    QCoro::Task<void> addEssRequest(Json body);
    QCoro::Task<void> addComplaint(Json body);
    QCoro::Task<void> updateComplaint(Json body);
    QCoro::Task<void> deleteComplaint(qint64 id);

private:
    QCoro::Task<QList<Json>> _getList(QString script);
    // The decoded object of a summary or analytics reply (empty when there is none).
    QCoro::Task<Json> getObject(QString script, bool wholeReplyWithoutData);
    QCoro::Task<void> _post(QString script, Json body);
    QCoro::Task<void> deleteById(QString script, qint64 id);
};
