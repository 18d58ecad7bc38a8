/*
 * Draws frames of the progress ring, for icons and for a widget, through one shared paint
 * function. The widget's timer advances the angle and requests a repaint. Show and hide events
 * start and stop that timer, so a hidden widget does not tick.
 */
#include "spinner.h"

#include "ui/icon_canvas.h"
#include "ui/style.h"

#include <QPainter>

namespace ui {

void paintSpinner(QPainter& painter, const QRectF& bounds, const QColor& colour, int angle)
{
    const qreal side = qMin(bounds.width(), bounds.height());
    const qreal pen = qMax(2.0, side / 8.0);
    // Shrinking the ring by one pen width keeps the stroke inside: side 40 gives pen 5 and ring
    // 35, so the outer edge lies 17.5 + 2.5 = 20 from the centre.
    QRectF ring(0, 0, side - pen, side - pen);
    ring.moveCenter(bounds.center());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the minus sign makes a
    // growing angle turn clockwise.
    painter.drawArc(ring, -angle * 16, 270 * 16);
    painter.restore();
}

QIcon spinnerIcon(const QColor& colour, int size, int angle)
{
    QPixmap pm = iconCanvas(size);
    QPainter p(&pm);
    paintSpinner(p, QRectF(0, 0, size, size), colour, angle);
    p.end();
    return QIcon(pm);
}

Spinner::Spinner(int size, QWidget* parent)
    : Spinner(QColor(), size, parent)
{
}

Spinner::Spinner(const QColor& colour, int size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
    , m_colour(colour)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(kSpinnerInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + kSpinnerStep) % 360;
        update();
    });
}

void Spinner::setColor(const QColor& colour)
{
    m_colour = colour;
    update();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintSpinner(p, QRectF(rect()), m_colour.isValid() ? m_colour : style::colours().brandText, m_angle);
}

void Spinner::showEvent(QShowEvent* event)
{
    m_timer.start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

} // namespace ui
