#pragma once
// The end of a task kept rather than thrown: its value, or the exception it ended with. Tasks
// started through `capture` run at once, side by side; awaiting their outcomes one after the
// other then waits for all of them, and each failure can be read (or rethrown) afterwards.
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

template <typename T>
struct TaskOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<TaskOutcome<T>> capture(QCoro::Task<T> task)
{
    TaskOutcome<T> out;
    try {
        out.value = co_await std::move(task);
    } catch (...) {
        out.error = std::current_exception();
    }
    co_return out;
}
