#include "busy_button.h"

#include <QPainter>
#include <QScopedValueRollback>

namespace ui {

BusyButton::BusyButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
    , m_idleText(text)
{
    setProperty("busyButton", true);
    m_turn.setInterval(80);
    connect(&m_turn, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update(spinnerRect().adjusted(-2, -2, 2, 2));
    });
}

void BusyButton::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    if (busy)
        m_idleHint = QPushButton::sizeHint();
    m_busy = busy;
    apply();
}

void BusyButton::setIdleText(const QString& text)
{
    m_idleText = text;
    apply();
}

void BusyButton::setIdleIcon(const QIcon& icon)
{
    m_idleIcon = icon;
    apply();
}

void BusyButton::setBusyText(const QString& text)
{
    m_busyText = text;
    apply();
}

void BusyButton::apply()
{
    setText(m_busy ? m_busyText : m_idleText);
    setIcon(m_busy ? QIcon() : m_idleIcon);
    setProperty("busy", m_busy);
    {
        // Disabling the focused button asks it to pass the focus on; it keeps it instead.
        const QScopedValueRollback keep(m_keepFocus, true);
        setEnabled(!m_busy);
    }
    setAccessibleDescription(m_busy ? QStringLiteral("busy") : QString());
    if (m_busy)
        m_turn.start();
    else
        m_turn.stop();
    update();
}

bool BusyButton::focusNextPrevChild(bool next)
{
    if (m_keepFocus)
        return true;
    return QPushButton::focusNextPrevChild(next);
}

QSize BusyButton::sizeHint() const
{
    // The label changes while busy; the button keeps its size.
    return m_busy ? QPushButton::sizeHint().expandedTo(m_idleHint) : QPushButton::sizeHint();
}

QRect BusyButton::spinnerRect() const
{
    const int side = qBound(10, height() / 2 - 2, 20);
    QRect r(0, 0, side, side);
    if (m_busyText.isEmpty()) {
        r.moveCenter(rect().center());
    } else {
        const int textWidth = fontMetrics().horizontalAdvance(m_busyText);
        r.moveCenter(QPoint(rect().center().x() - textWidth / 2 - side / 2 - 8, rect().center().y()));
    }
    return r;
}

void BusyButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    if (!m_busy)
        return;
    // The turning circle: three quarters of a ring, in the colour of the label.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = m_spinnerColor.isValid() ? m_spinnerColor : palette().color(QPalette::Active, QPalette::ButtonText);
    const QRect r = spinnerRect();
    p.setPen(QPen(colour, qMax(2.0, r.width() / 8.0), Qt::SolidLine, Qt::RoundCap));
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

} // namespace ui
