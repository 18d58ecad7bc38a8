#include "first_frame_threads.h"

#include "first_paint.h"
#include "startup_worker.h"

#include <QThreadPool>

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
