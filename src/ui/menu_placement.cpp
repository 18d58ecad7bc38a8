#include "menu_placement.h"

#include <QMenu>
#include <QWidget>
#include <algorithm>

namespace ui {

void popupBelow(QMenu* menu, QWidget* anchor)
{
    const QSize size = menu->sizeHint();
    const QWidget* window = anchor->window();
    const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QRect button(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    QPoint at(button.left(), button.bottom() + 1);
    if (at.x() + size.width() > inside.right() + 1)
        at.setX(std::max(inside.left(), std::min(button.right() + 1, inside.right() + 1) - size.width()));
    if (at.y() + size.height() > inside.bottom() + 1 && button.top() - size.height() >= inside.top())
        at.setY(button.top() - size.height());
    menu->popup(at);
}

} // namespace ui
