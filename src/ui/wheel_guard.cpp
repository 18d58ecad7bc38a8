#include "wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>

namespace {

bool isValueBox(QObject* object)
{
    return qobject_cast<QComboBox*>(object) || qobject_cast<QAbstractSpinBox*>(object);
}

class WheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType() || !isValueBox(watched))
            return false;
        auto* box = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Polish) {
            // The wheel alone no longer moves the focus into the box (a click or Tab does).
            if (box->focusPolicy() == Qt::WheelFocus)
                box->setFocusPolicy(Qt::StrongFocus);
        } else if (event->type() == QEvent::Wheel && !box->hasFocus()) {
            // The wheel goes to the scroll area around the box, which scrolls the page.
            for (QWidget* up = box->parentWidget(); up; up = up->parentWidget()) {
                if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
                    QCoreApplication::sendEvent(area->viewport(), event);
                    return true;
                }
            }
            // Outside a scroll area: handled but not accepted, so it goes on to the parents.
            event->ignore();
            return true;
        }
        return false;
    }
};

QPointer<WheelGuard> g_guard;

} // namespace

void ui::installWheelGuard(QApplication& app)
{
    if (g_guard)
        return;
    g_guard = new WheelGuard(&app);
    app.installEventFilter(g_guard);
}
