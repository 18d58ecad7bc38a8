#include "asset_entry_widgets.h"

#include "ui/icon_canvas.h"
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
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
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

QIcon entryIcon(EntryGlyph glyph, const QColor& color, int size)
{
    QPixmap pm = ui::iconCanvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPen pen(color, qMax(1.5, s / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case EntryGlyph::Location: {
        QPainterPath pin;
        pin.moveTo(s * 0.5, s * 0.92);
        pin.cubicTo(s * 0.2, s * 0.6, s * 0.18, s * 0.45, s * 0.18, s * 0.4);
        pin.arcTo(QRectF(s * 0.18, s * 0.08, s * 0.64, s * 0.64), 180, -180);
        pin.cubicTo(s * 0.82, s * 0.45, s * 0.8, s * 0.6, s * 0.5, s * 0.92);
        p.drawPath(pin);
        p.drawEllipse(QPointF(s * 0.5, s * 0.4), s * 0.11, s * 0.11);
        break;
    }
    case EntryGlyph::Camera:
        p.drawRoundedRect(QRectF(s * 0.1, s * 0.3, s * 0.8, s * 0.55), s * 0.08, s * 0.08);
        p.drawLine(QPointF(s * 0.35, s * 0.3), QPointF(s * 0.42, s * 0.18));
        p.drawLine(QPointF(s * 0.42, s * 0.18), QPointF(s * 0.58, s * 0.18));
        p.drawLine(QPointF(s * 0.58, s * 0.18), QPointF(s * 0.65, s * 0.3));
        p.drawEllipse(QPointF(s * 0.5, s * 0.57), s * 0.15, s * 0.15);
        break;
    case EntryGlyph::Gallery:
        p.drawRoundedRect(QRectF(s * 0.12, s * 0.18, s * 0.76, s * 0.64), s * 0.06, s * 0.06);
        p.drawPolyline(QPolygonF{QPointF(s * 0.16, s * 0.74), QPointF(s * 0.4, s * 0.48), QPointF(s * 0.56, s * 0.64),
                                 QPointF(s * 0.66, s * 0.54), QPointF(s * 0.84, s * 0.72)});
        p.drawEllipse(QPointF(s * 0.66, s * 0.34), s * 0.06, s * 0.06);
        break;
    case EntryGlyph::Attachment: {
        QPainterPath clip;
        clip.moveTo(s * 0.62, s * 0.3);
        clip.lineTo(s * 0.36, s * 0.62);
        clip.arcTo(QRectF(s * 0.26, s * 0.56, s * 0.16, s * 0.16), 225, 180);
        clip.lineTo(s * 0.74, s * 0.36);
        clip.arcTo(QRectF(s * 0.56, s * 0.14, s * 0.28, s * 0.28), 45, 180);
        clip.lineTo(s * 0.24, s * 0.6);
        p.drawPath(clip);
        break;
    }
    case EntryGlyph::Pdf:
    case EntryGlyph::Upload: {
        QPainterPath page;
        page.moveTo(s * 0.22, s * 0.1);
        page.lineTo(s * 0.6, s * 0.1);
        page.lineTo(s * 0.8, s * 0.3);
        page.lineTo(s * 0.8, s * 0.9);
        page.lineTo(s * 0.22, s * 0.9);
        page.closeSubpath();
        p.drawPath(page);
        p.drawLine(QPointF(s * 0.6, s * 0.1), QPointF(s * 0.6, s * 0.3));
        p.drawLine(QPointF(s * 0.6, s * 0.3), QPointF(s * 0.8, s * 0.3));
        if (glyph == EntryGlyph::Upload) {
            p.drawLine(QPointF(s * 0.51, s * 0.78), QPointF(s * 0.51, s * 0.44));
            p.drawLine(QPointF(s * 0.38, s * 0.56), QPointF(s * 0.51, s * 0.44));
            p.drawLine(QPointF(s * 0.64, s * 0.56), QPointF(s * 0.51, s * 0.44));
        } else {
            p.drawLine(QPointF(s * 0.34, s * 0.52), QPointF(s * 0.68, s * 0.52));
            p.drawLine(QPointF(s * 0.34, s * 0.66), QPointF(s * 0.68, s * 0.66));
        }
        break;
    }
    case EntryGlyph::Print:
        p.drawRect(QRectF(s * 0.3, s * 0.1, s * 0.4, s * 0.25));
        p.drawRoundedRect(QRectF(s * 0.1, s * 0.35, s * 0.8, s * 0.35), s * 0.05, s * 0.05);
        p.drawRect(QRectF(s * 0.3, s * 0.58, s * 0.4, s * 0.3));
        break;
    }
    p.end();
    return QIcon(pm);
}

} // namespace asset_entry
