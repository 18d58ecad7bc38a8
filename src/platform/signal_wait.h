#pragma once
// Waiting in a coroutine for a signal, at most for a bound.
//
// The wait's connections and its timer belong to an object of the waiting coroutine's own, so
// nothing of the wait is left once it ends: not when the signal and the bound come in the same
// turn of the event loop (one resumes the coroutine, the other finds nothing to do), not when the
// coroutine is destroyed while it waits. (A signal awaited with a time-out through a queued
// connection can call into a wait that has ended, when the signal was emitted just before the
// time-out resumed the coroutine.)
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <qcoro/qcorotask.h>

namespace signal_wait {

namespace detail {

template <typename T, typename Signal>
struct Awaiter {
    QObject* context;
    QPointer<T> object;
    Signal signal;
    std::chrono::milliseconds bound;
    bool came = false;
    bool settled = false;

    bool await_ready() const noexcept { return object.isNull(); }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        // The first of the signal, the bound and the object's end settles the wait; the
        // coroutine is resumed from the event loop, once, while the context still exists.
        auto settle = [this, waiter](bool signalled) {
            if (settled)
                return;
            settled = true;
            came = signalled;
            QTimer::singleShot(0, context, [waiter] { waiter.resume(); });
        };
        QObject::connect(object.data(), signal, context, [settle](auto&&...) { settle(true); }, Qt::DirectConnection);
        QObject::connect(object.data(), &QObject::destroyed, context, [settle] { settle(false); }, Qt::DirectConnection);
        if (bound.count() >= 0)
            QTimer::singleShot(bound, context, [settle] { settle(false); });
    }
    bool await_resume() const noexcept { return came; }
};

} // namespace detail

// Waits until `object` emits `signal` (true), or until `bound` has passed or `object` is
// destroyed (false). A negative bound waits without one. The signal must be emitted on this
// thread.
template <typename T, typename Signal>
QCoro::Task<bool> forSignal(T* object, Signal signal, std::chrono::milliseconds bound)
{
    QObject context;
    detail::Awaiter<T, Signal> awaiter{&context, QPointer<T>(object), signal, bound};
    co_return co_await awaiter;
}

} // namespace signal_wait
