/*
 * Shows a caption and a value in a frame painted like a text field, and opens a list dialog on a
 * left click, Space or Enter. The setters store what they get and rebuild both texts from the
 * stored label, items and value, so they can be called in any order. A pick is only announced
 * through the signal: the stored value stays as it was until setValue() is called.
 */
#include "searchable_picker.h"

#include "ui/app_icons.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/pick_list_dialog.h"
#include "ui/style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

SearchablePicker::SearchablePicker(QWidget* parent)
    : QFrame(parent)
    , m_caption(new QLabel(this))
    , m_text(new PlainLabel(this))
    , m_arrow(new QLabel(this))
{
    setProperty("pickerField", true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The frame is painted like a text field's (see paintEvent).
    setFrameShape(QFrame::NoFrame);
    setMinimumHeight(48);
    m_caption->setObjectName(QStringLiteral("pickerCaption"));
    m_text->setObjectName(QStringLiteral("pickerText"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    auto* column = new QVBoxLayout();
    column->setSpacing(0);
    column->addWidget(m_caption);
    column->addWidget(m_text);
    layout->addLayout(column, 1);
    layout->addWidget(m_arrow);
    QFont small = m_caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_caption->setFont(small);
    ui::setTone(m_caption, QStringLiteral("muted"));
    updateArrow();
    updateText();
}

void SearchablePicker::paintEvent(QPaintEvent*)
{
    // The look of the theme's text fields: a rounded field with a border that stands out from
    // the page, and a thicker ring in the focus colour while focused.
    const style::Colours& c = style::colours();
    const bool focused = hasFocus();
    const double width = focused ? 2.0 : 1.0;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The disabled colour wins over the focus colour.
    p.setPen(QPen(isEnabled() ? (focused ? c.focus : c.fieldBorder) : c.disabledText, width));
    p.setBrush(c.fieldBackground);
    // A pen is centred on its outline, so the rectangle is drawn in by half the pen's width: 1 on
    // each side for the focused ring of 2. Otherwise the outer half would be cut off at the
    // widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2), 6, 6);
}

void SearchablePicker::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // A change of theme reaches the widget as a new palette or style sheet.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        updateArrow();
}

void SearchablePicker::updateArrow()
{
    // The colour is fixed in the pixmap once drawn, so a new theme needs a new pixmap.
    m_arrow->setPixmap(ui::icon(ui::Icon::ChevronDown, style::colours().mutedText).pixmap(16));
}

void SearchablePicker::focusInEvent(QFocusEvent* event)
{
    QFrame::focusInEvent(event);
    // paintEvent() reads the focus state, so the ring appears with this repaint and goes with the
    // one in focusOutEvent().
    update();
}

void SearchablePicker::focusOutEvent(QFocusEvent* event)
{
    QFrame::focusOutEvent(event);
    update();
}

void SearchablePicker::setLabel(const QString& label)
{
    m_label = label;
    updateText();
}

void SearchablePicker::setItems(const QStringList& items)
{
    m_items = items;
    updateText();
}

void SearchablePicker::setValue(const std::optional<QString>& value)
{
    // Kept even when it is not among the items: value() still returns it, and it appears as soon
    // as setItems() brings a list that contains it.
    m_value = value;
    updateText();
}

void SearchablePicker::updateText()
{
    const bool shown = m_value && m_items.contains(*m_value);
    m_caption->setText(m_label);
    m_text->setText(shown ? *m_value : QString());
}

void SearchablePicker::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isEnabled())
        openList();
    // Accepted for other buttons too, so the press does not travel on to the parent widget.
    event->accept();
}

void SearchablePicker::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        openList();
        return;
    }
    // Keys not used here go to the base class, so that a parent can still act on them.
    QFrame::keyPressEvent(event);
}

QCoro::Task<void> SearchablePicker::openList()
{
    Navigator* nav = Navigator::of(this);
    // A second press while the dialog is open does nothing.
    if (!nav || m_open)
        co_return;
    m_open = true;
    // The field may be destroyed while the dialog is open, so no member may be touched after the
    // wait until this pointer has been checked.
    QPointer<SearchablePicker> self = this;
    ui::PickListOptions options;
    options.title = m_label;
    const std::optional<QString> chosen = co_await ui::pickFromList(nav, m_items, options);
    if (!self)
        co_return;
    // Cleared whether or not something was chosen, and before the signal, so a handler finds the
    // field ready to open again.
    m_open = false;
    if (chosen)
        emit picked(*chosen);
}
