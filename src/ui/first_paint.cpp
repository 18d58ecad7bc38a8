#include "first_paint.h"

#include <QEvent>
#include <QPointer>

namespace {
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget* widget, std::function<void()> work)
        : QObject(widget)
        , m_work(std::move(work))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Paint && m_work) {
            watched->removeEventFilter(this);
            // Queued: the paint event comes before the frame is handed to the window system.
            QMetaObject::invokeMethod(
                watched, [work = std::move(m_work)] { work(); }, Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_work;
};
} // namespace

void ui::afterFirstPaint(QWidget* widget, std::function<void()> work)
{
    new FirstPaintWatch(widget, std::move(work));
}
