#pragma once
// Runs a function on a worker thread and awaits its result on the calling thread, so a step
// that reads, encodes or copies many MiB does not freeze the window. The function must touch
// nothing that the calling thread uses meanwhile (give it copies); an exception it throws is
// rethrown to the awaiting coroutine, with its own type.
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace background {

template <typename F>
QCoro::Task<std::invoke_result_t<F>> run(F function)
{
    using T = std::invoke_result_t<F>;
    struct Empty {};
    struct State {
        F function;
        std::optional<std::conditional_t<std::is_void_v<T>, Empty, T>> result;
        std::exception_ptr error;
        QPromise<void> promise;
    };
    auto state = std::make_shared<State>(State{std::move(function), std::nullopt, nullptr, QPromise<void>()});
    const QFuture<void> done = state->promise.future();
    state->promise.start();
    QThreadPool::globalInstance()->start([state] {
        try {
            if constexpr (std::is_void_v<T>) {
                state->function();
                state->result.emplace();
            } else {
                state->result.emplace(state->function());
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->promise.finish();
    });
    co_await done;
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*state->result);
}

} // namespace background
