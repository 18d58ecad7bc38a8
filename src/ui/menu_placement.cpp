#include "menu_placement.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>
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

namespace {

// Where a menu of `size` opened at `globalPos` goes inside `inside` (see popupAt).
QPoint placedAt(const QSize& size, const QRect& inside, const QPoint& globalPos)
{
    QPoint at = globalPos;
    if (at.x() + size.width() > inside.right() + 1)
        at.setX(globalPos.x() - size.width());
    if (at.y() + size.height() > inside.bottom() + 1)
        at.setY(globalPos.y() - size.height());
    return keptInside(at, size, inside);
}

// A text field (or the part of one that the pointer is over: a text box's viewport).
QWidget* textFieldOf(QObject* o)
{
    auto* w = qobject_cast<QWidget*>(o);
    if (!w)
        return nullptr;
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QTextEdit*>(w)
        || qobject_cast<QPlainTextEdit*>(w))
        return w;
    auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
    if (area && area->viewport() == w && (qobject_cast<QTextEdit*>(area) || qobject_cast<QPlainTextEdit*>(area)))
        return area;
    return nullptr;
}

// Notes where a text field was asked for its menu; the menu shown while it answers (a popup
// or a menu of its own loop) is moved inside the field's window before it is drawn.
class FieldMenuPlacement : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ContextMenu) {
            if (QWidget* field = textFieldOf(watched)) {
                m_field = field;
                m_at = static_cast<QContextMenuEvent*>(event)->globalPos();
                // Whatever the field does with the request, it is answered by then.
                QTimer::singleShot(0, this, [this] { m_field = nullptr; });
            }
        } else if (event->type() == QEvent::Show && m_field) {
            if (auto* menu = qobject_cast<QMenu*>(watched); menu && menu->isWindow()) {
                const QRect inside = windowRect(m_field);
                m_field = nullptr;
                menu->move(placedAt(menu->size(), inside, m_at));
            }
        }
        return false;
    }

private:
    QPointer<QWidget> m_field;
    QPoint m_at;
};

} // namespace

void popupAt(QMenu* menu, QWidget* within, const QPoint& globalPos)
{
    menu->popup(placedAt(menu->sizeHint(), windowRect(within), globalPos));
}

void keepFieldMenusInsideTheWindow()
{
    static QPointer<FieldMenuPlacement> placement;
    if (placement || !qApp)
        return;
    placement = new FieldMenuPlacement(qApp);
    placement->setObjectName(QStringLiteral("fieldMenuPlacement"));
    qApp->installEventFilter(placement);
}

} // namespace ui
