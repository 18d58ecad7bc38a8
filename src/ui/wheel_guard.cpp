#include "wheel_guard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>

namespace {

// The guarded field that `object` is, or is part of (a spin box's line edit), or nullptr.
QWidget* guardedField(QObject* object)
{
    for (QObject* o = object; o; o = o->parent()) {
        if (qobject_cast<QComboBox*>(o) || qobject_cast<QAbstractSpinBox*>(o))
            return static_cast<QWidget*>(o);
        if (!o->isWidgetType() || static_cast<QWidget*>(o)->isWindow())
            break;
    }
    return nullptr;
}

} // namespace

void WheelGuard::install()
{
    static QPointer<WheelGuard> guard;
    if (guard || !qApp)
        return;
    guard = new WheelGuard(qApp);
    qApp->installEventFilter(guard);
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Polish:
        // By default these fields take the focus from the wheel itself, which would let the
        // first turn through; they take it from a click or Tab only.
        if (QWidget* field = guardedField(watched); field == watched && (field->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
            field->setFocusPolicy(Qt::StrongFocus);
        break;
    case QEvent::Wheel:
        if (QWidget* field = guardedField(watched); field && !field->hasFocus()) {
            // Not consumed by the field: the application hands the turn on to the field's
            // parents, so the scroll area around it scrolls.
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
