#include "tab_order.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace ui {

namespace {

bool isStop(const QWidget* w)
{
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy();
}

// The Tab stops under `w`, depth first, each parent's children in order.
void collect(const QWidget* w, QList<QWidget*>& out)
{
    for (QObject* o : w->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (!child || child->isWindow())
            continue;
        if (isStop(child))
            out << child;
        collect(child, out);
    }
}

// The last Tab stop before `container` in the tree of `top` (nullptr when none); `found` is set
// once the walk has reached the container.
QWidget* lastStopBefore(const QWidget* top, const QWidget* container, bool& found)
{
    QWidget* last = nullptr;
    for (QObject* o : top->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (!child || child->isWindow())
            continue;
        if (child == container) {
            found = true;
            return last;
        }
        if (isStop(child))
            last = child;
        if (QWidget* inner = lastStopBefore(child, container, found))
            last = inner;
        if (found)
            return last;
    }
    return last;
}

} // namespace

void followDrawnOrder(QWidget* container)
{
    if (!container)
        return;
    QList<QWidget*> stops;
    collect(container, stops);
    if (stops.isEmpty())
        return;
    bool found = false;
    QWidget* before = lastStopBefore(container->window(), container, found);
    if (before)
        QWidget::setTabOrder(before, stops.first());
    for (qsizetype i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
}

void focusWhenShown(QWidget* w)
{
    if (!w)
        return;
    w->setFocus(Qt::OtherFocusReason);
    QPointer<QWidget> target = w;
    QTimer::singleShot(0, w, [target] {
        if (target && target->isVisible() && target->isEnabled() && !target->hasFocus())
            target->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace ui
