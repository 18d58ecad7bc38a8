#include "first_frame_threads.h"

#include "startup_worker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThreadPool>

namespace {
// Gives the pool its size back once a window has painted its first frame: after the paint event,
// so the whole frame is painted and flushed first.
class FirstFramePoolRelease : public QObject {
public:
    explicit FirstFramePoolRelease(int usualThreads)
        : QObject(QCoreApplication::instance())
        , m_usualThreads(usualThreads)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Any widget's paint event: a window covered whole by opaque children gets none.
        if (!m_painted && event->type() == QEvent::Paint && watched->isWidgetType()) {
            m_painted = true;
            QCoreApplication::instance()->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    QThreadPool::globalInstance()->setMaxThreadCount(m_usualThreads);
                    startup_worker::afterFirstFrame();
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    int m_usualThreads;
    bool m_painted = false;
};
} // namespace

void first_frame_threads::holdPoolUntilFirstFrame()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int usual = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    new FirstFramePoolRelease(usual);
}
