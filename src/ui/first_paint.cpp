#include "first_paint.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>

namespace {
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget* widget, std::function<void()> work)
        : QObject(widget)
        , m_widget(widget)
        , m_work(std::move(work))
    {
        // Paint events go to the widgets that paint: the application sees them all.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_work && watched->isWidgetType()
            && (watched == m_widget || m_widget->isAncestorOf(static_cast<QWidget*>(watched)))) {
            qApp->removeEventFilter(this);
            // Queued: the paint event comes before the frame is handed to the window system.
            QMetaObject::invokeMethod(
                m_widget, [work = std::move(m_work)] { work(); }, Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }

private:
    QWidget* m_widget; // the parent: this watch goes with it
    std::function<void()> m_work;
};
} // namespace

void ui::afterFirstPaint(QWidget* widget, std::function<void()> work)
{
    new FirstPaintWatch(widget, std::move(work));
}
