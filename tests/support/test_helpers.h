#pragma once
// Helpers shared by the tests: running a coroutine to its end with a bound, and the usual
// two fake servers set in as primary and secondary.
#include "fake_connectivity.h"
#include "fake_server.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <type_traits>

namespace testing_support {

// Runs the task on the event loop until it ends (at most timeoutMs); returns its result or
// rethrows its error. Throws std::runtime_error when it did not end in time.
template <typename T>
T runTask(QCoro::Task<T> task, int timeoutMs = 10000)
{
    struct Empty {};
    struct State {
        bool done = false;
        std::optional<std::conditional_t<std::is_void_v<T>, Empty, T>> result;
        std::exception_ptr error;
    };
    auto state = std::make_shared<State>();
    auto loop = std::make_shared<QEventLoop>();
    [](QCoro::Task<T> t, std::shared_ptr<State> s, std::shared_ptr<QEventLoop> l) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                s->result.emplace();
            } else {
                s->result.emplace(co_await std::move(t));
            }
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        l->quit();
    }(std::move(task), state, loop);
    if (!state->done) {
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, loop.get(), &QEventLoop::quit);
        deadline.start(timeoutMs);
        loop->exec();
    }
    if (!state->done)
        throw std::runtime_error("the task did not end in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->result);
}

inline void runTask(QCoro::Task<void> task, int timeoutMs = 10000)
{
    runTask<void>(std::move(task), timeoutMs);
}

// Waits until the condition holds, running the event loop (bounded).
template <typename F>
bool waitUntil(F condition, int timeoutMs = 5000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// Two fake servers started on loopback and set in as the primary root and the secondary api
// folder; a fake connectivity monitor (online) set in as the system's.
struct TwoServers {
    FakeServer primary;
    FakeServer secondary;
    FakeConnectivityMonitor connectivity;
    TwoServers();
    ~TwoServers();
};

} // namespace testing_support
