/*
 * Gives a laid-out block of child widgets the behaviour of a button, and lets a larger area press
 * a small toggle inside or beside it. CardButton takes its size from its layout and leaves its
 * look to the style. pressToggleFromArea puts one event filter on both the area and the toggle:
 * mouse events on the area become a click of the toggle, and Return on the toggle does too.
 */
#include "card_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QLayout>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

CardButton::CardButton(QWidget* parent)
    : QAbstractButton(parent)
{
    // Hover makes Qt repaint the widget when the pointer enters or leaves, so hover rules of the
    // style sheet show.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize CardButton::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QSize(100, 40);
}

QSize CardButton::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QSize(40, 40);
}

// QAbstractButton draws nothing itself. Drawing PE_Widget is what lets the style sheet paint the
// background and border here.
void CardButton::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter p(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &p, this);
}

void CardButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

namespace {

class AreaToggleFilter : public QObject {
public:
    AreaToggleFilter(QWidget* area, QAbstractButton* toggle)
        : QObject(area)
        , m_area(area)
        , m_toggle(toggle)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_toggle)
            return false;
        if (watched == m_toggle) {
            if (event->type() == QEvent::KeyPress) {
                auto* key = static_cast<QKeyEvent*>(event);
                if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
                    button()->click();
                    return true;
                }
            }
            return false;
        }
        // Clicks on the area's labels reach the area by propagation (the labels ignore them).
        if (watched != m_area || !m_toggle->isEnabled())
            return false;
        // Qt sends a double click in place of the second press of a quick pair. Counting it as a
        // press lets two fast clicks toggle twice.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                m_pressed = true;
                event->accept();
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && m_pressed) {
                m_pressed = false;
                // A release outside the area clears the press without a click, so dragging off
                // cancels it.
                if (m_area->rect().contains(m_area->mapFromGlobal(mouse->globalPosition().toPoint()))) {
                    m_toggle->setFocus(Qt::MouseFocusReason);
                    button()->click();
                }
                event->accept();
                return true;
            }
        }
        return false;
    }

private:
    // Held as a widget: events still reach the filter while the toggle is being destroyed,
    // when it is no longer a button; it is treated as one only when it is pressed.
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(m_toggle.data()); }

    QWidget* m_area;
    QPointer<QWidget> m_toggle;
    bool m_pressed = false;
};

} // namespace

void pressToggleFromArea(QWidget* area, QAbstractButton* toggle)
{
    // The area owns the filter. If the toggle is destroyed first, the pointer to it turns null and
    // the filter lets every event through.
    auto* filter = new AreaToggleFilter(area, toggle);
    area->installEventFilter(filter);
    toggle->installEventFilter(filter);
    area->setCursor(Qt::PointingHandCursor);
}
