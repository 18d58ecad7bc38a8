#include "first_frame_threads.h"

#include "first_paint.h"
#include "startup_worker.h"

#include <QSemaphore>
#include <QThreadPool>
#include <memory>

void first_frame_threads::holdPoolUntilFirstFrame()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int usual = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    // After the paint event, so the whole frame is painted and flushed first.
    first_paint::after(nullptr, [usual] {
        QThreadPool::globalInstance()->setMaxThreadCount(usual);
        startup_worker::afterFirstFrame();
    });
}

void first_frame_threads::startPoolThreads()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int missing = pool->maxThreadCount() - pool->activeThreadCount();
    if (missing <= 0)
        return;
    // Each task waits at the gate until all have been handed out, so none ends while the next
    // is handed out: the pool, finding no idle thread, starts one for each. The gate opens
    // before this returns; nothing here waits for a thread.
    auto gate = std::make_shared<QSemaphore>();
    for (int i = 0; i < missing; ++i)
        pool->start([gate] {
            gate->acquire();
            gate->release();
        });
    gate->release();
}
