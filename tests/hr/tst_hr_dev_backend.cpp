// The HR data service against the development back-end's own HR scripts, which the HR screen
// is tried against by hand: a row that is deleted there is gone from the next read, for each
// register that can delete.
#include "hr/hr_employee.h"
#include "hr/hr_repository.h"
#include "hr_routes.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QTest>
#include <functional>

using testing_support::runTask;

namespace {

// Pairs the list read of a register with its delete, so that one loop can drive them all alike;
// name only labels failures.
struct DeletableRegister {
    const char* name;
    std::function<QCoro::Task<QList<qint64>>(HrRepository&)> ids;
    std::function<QCoro::Task<void>(HrRepository&, qint64)> remove;
};

// The ids of the rows a list read returns.
QCoro::Task<QList<qint64>> idsOf(QCoro::Task<QList<Json>> read)
{
    // The read is taken by value, so the coroutine frame owns the task while suspended; a
    // reference could outlive the caller's temporary.
    QList<qint64> out;
    for (const Json& row : co_await std::move(read))
        out << json::wholeNumber(json::field(row, "id"), -1);
    co_return out;
}

QCoro::Task<QList<qint64>> employeeIds(HrRepository& repo)
{
    // Employees arrive as HrEmployee objects, not Json rows, so idsOf cannot serve them;
    // toLongLong gives 0 for an id it cannot convert.
    QList<qint64> out;
    for (const HrEmployee& e : co_await repo.getEmployees())
        out << e.id.toLongLong();
    co_return out;
}

const QList<DeletableRegister>& deletableRegisters()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const QList<DeletableRegister> registers{
        {"employees", employeeIds, [](HrRepository& r, qint64 id) { return r.deleteEmployee(id); }},
        {"leave", [](HrRepository& r) { return idsOf(r.getLeaveRequests()); },
         [](HrRepository& r, qint64 id) { return r.deleteLeaveRequest(id); }},
        {"performance", [](HrRepository& r) { return idsOf(r.getPerformances()); },
         [](HrRepository& r, qint64 id) { return r.deletePerformance(id); }},
        {"training", [](HrRepository& r) { return idsOf(r.getTrainings()); },
         [](HrRepository& r, qint64 id) { return r.deleteTraining(id); }},
        {"disciplinary", [](HrRepository& r) { return idsOf(r.getDisciplinaryCases()); },
         [](HrRepository& r, qint64 id) { return r.deleteDisciplinaryCase(id); }},
        {"complaints", [](HrRepository& r) { return idsOf(r.getComplaints()); },
         [](HrRepository& r, qint64 id) { return r.deleteComplaint(id); }},
    };
    return registers;
}

} // namespace

class HrDevBackendTest : public QObject {
    Q_OBJECT
private slots:
    void deletedRowsAreGoneFromTheNextRead()
    {
        testing_support::TwoServers servers;
        registerHrRoutes(servers.primary);
        HrRepository repo;
        for (const DeletableRegister& reg : deletableRegisters()) {
            const QList<qint64> before = runTask(reg.ids(repo));
            // at(1) needs a second row. With ids 1, 2, 3 the victim is 2, and the read afterwards
            // must give 1 and 3.
            QVERIFY2(before.size() >= 2, reg.name);
            const qint64 victim = before.at(1);
            try {
                runTask(reg.remove(repo, victim));
            } catch (const std::exception& e) {
                // QFAIL returns from the test function, so the registers after the failing one are
                // not tried.
                QFAIL(qPrintable(QString::fromLatin1(reg.name) + QStringLiteral(": ") + QString::fromUtf8(e.what())));
            }
            const QList<qint64> after = runTask(reg.ids(repo));
            QVERIFY2(!after.contains(victim), reg.name);
            // Absence of the id would also hold for an empty read; the size shows that just one
            // row went.
            QCOMPARE(after.size(), before.size() - 1);
        }
    }

    void anUnknownIdIsRefused()
    {
        testing_support::TwoServers servers;
        registerHrRoutes(servers.primary);
        HrRepository repo;
        QVERIFY_THROWS_EXCEPTION(AppError, runTask(repo.deleteLeaveRequest(987654)));
        // The refused delete must leave the register whole. The six is tied to the leave rows the
        // scripts start with.
        QCOMPARE(runTask(idsOf(repo.getLeaveRequests())).size(), 6);
    }
};

KELMO_TEST(HrDevBackendTest)
#include "tst_hr_dev_backend.moc"
