#include "first_paint.h"

#include <QCoreApplication>
#include <QEvent>

namespace {
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget* scope, std::function<void()> work)
        : QObject(scope ? static_cast<QObject*>(scope) : QCoreApplication::instance())
        , m_scope(scope)
        , m_work(std::move(work))
    {
        // Paint events go to the widgets that paint: the application sees them all.
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_work && watched->isWidgetType()
            && (!m_scope || watched == m_scope || m_scope->isAncestorOf(static_cast<QWidget*>(watched)))) {
            QCoreApplication::instance()->removeEventFilter(this);
            // Queued: the paint event comes before the frame is handed to the window system.
            QMetaObject::invokeMethod(
                parent(), [work = std::move(m_work)] { work(); }, Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }

private:
    QWidget* m_scope; // the parent when set: this watch goes with it
    std::function<void()> m_work;
};
} // namespace

void first_paint::after(QWidget* scope, std::function<void()> work)
{
    new FirstPaintWatch(scope, std::move(work));
}
