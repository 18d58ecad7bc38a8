/*
 * Draws a three-quarter arc that a timer turns while the widget is shown. The show and hide events
 * start and stop the timer, so a hidden spinner causes no repaints, and it resumes from the angle
 * it had.
 */
#include "asset_entry_widgets.h"

#include "ui/style.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace asset_entry {

BusySpinner::BusySpinner(int size, QWidget* parent) : QWidget(parent), m_size(size)
{
    setObjectName(QStringLiteral("busySpinner"));
    setFixedSize(size, size);
    m_timer.setInterval(50);
    // Each tick adds 30 degrees, so a full turn takes 12 ticks of 50 ms, or 600 ms.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void BusySpinner::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void BusySpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_color.isValid() ? m_color : style::colours().brandText;
    const qreal pen = qMax(2.0, m_size / 10.0);
    QPen arc(color, pen, Qt::SolidLine, Qt::RoundCap);
    p.setPen(arc);
    // Inset by the full pen width so that the stroke and its round ends are not clipped.
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // Qt counts in sixteenths of a degree, anticlockwise; the negative start angle makes the arc
    // turn clockwise.
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

void BusySpinner::showEvent(QShowEvent* event)
{
    m_timer.start();
    QWidget::showEvent(event);
}

void BusySpinner::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

} // namespace asset_entry
