#include "menu_placement.h"

#include <QMenu>
#include <QWidget>
#include <algorithm>

namespace ui {

namespace {

QRect windowRect(const QWidget* within)
{
    const QWidget* window = within->window();
    return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
}

// Moves a menu's corner so it ends inside the window where it can, its top left corner inside
// the window in any case.
QPoint keptInside(QPoint at, const QSize& size, const QRect& inside)
{
    at.setX(std::max(inside.left(), std::min(at.x(), inside.right() + 1 - size.width())));
    at.setY(std::max(inside.top(), std::min(at.y(), inside.bottom() + 1 - size.height())));
    return at;
}

void popupBelowGlobal(QMenu* menu, const QRect& inside, const QRect& button)
{
    const QSize size = menu->sizeHint();
    QPoint at(button.left(), button.bottom() + 1);
    if (at.x() + size.width() > inside.right() + 1)
        at.setX(std::max(inside.left(), std::min(button.right() + 1, inside.right() + 1) - size.width()));
    if (at.y() + size.height() > inside.bottom() + 1 && button.top() - size.height() >= inside.top())
        at.setY(button.top() - size.height());
    menu->popup(at);
}

} // namespace

void popupBelow(QMenu* menu, QWidget* anchor)
{
    popupBelowGlobal(menu, windowRect(anchor), QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()));
}

void popupBelow(QMenu* menu, QWidget* within, const QRect& button)
{
    popupBelowGlobal(menu, windowRect(within), button.translated(within->mapToGlobal(QPoint(0, 0))));
}

void popupAt(QMenu* menu, QWidget* within, const QPoint& globalPos)
{
    const QRect inside = windowRect(within);
    const QSize size = menu->sizeHint();
    QPoint at = globalPos;
    if (at.x() + size.width() > inside.right() + 1)
        at.setX(globalPos.x() - size.width());
    if (at.y() + size.height() > inside.bottom() + 1)
        at.setY(globalPos.y() - size.height());
    menu->popup(keptInside(at, size, inside));
}

} // namespace ui
