#include "core_icons.h"

#include "ui/icon_canvas.h"
#include "ui/style.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace core_icons {

QPixmap pixmap(Glyph glyph, const QColor& color, int size)
{
    QPixmap pm = ui::iconCanvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Draw on a 24 x 24 grid.
    p.scale(size / 24.0, size / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);

    switch (glyph) {
    case Glyph::Email:
        p.drawRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(3.5, 6.5), QPointF(12, 13), QPointF(20.5, 6.5)}));
        break;
    case Glyph::Lock:
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        p.drawArc(QRectF(8, 4, 8, 10), 0, 180 * 16);
        p.drawLine(QPointF(8, 9), QPointF(8, 10.5));
        p.drawLine(QPointF(16, 9), QPointF(16, 10.5));
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 15.5), 1.2, 1.2);
        break;
    case Glyph::Language:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawEllipse(QRectF(8, 3, 8, 18));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        p.drawLine(QPointF(4.5, 7.5), QPointF(19.5, 7.5));
        p.drawLine(QPointF(4.5, 16.5), QPointF(19.5, 16.5));
        break;
    case Glyph::Building:
        p.drawPolyline(QPolygonF({QPointF(3, 9), QPointF(12, 3.5), QPointF(21, 9)}));
        p.drawLine(QPointF(3, 9), QPointF(21, 9));
        for (qreal x : {6.0, 10.0, 14.0, 18.0})
            p.drawLine(QPointF(x, 11), QPointF(x, 18));
        p.drawLine(QPointF(3, 20.5), QPointF(21, 20.5));
        break;
    case Glyph::Sync: {
        p.drawArc(QRectF(4.5, 4.5, 15, 15), 30 * 16, 150 * 16);
        p.drawArc(QRectF(4.5, 4.5, 15, 15), 210 * 16, 150 * 16);
        p.drawPolyline(QPolygonF({QPointF(15.5, 4), QPointF(18.9, 8.3), QPointF(14, 9.2)}));
        p.drawPolyline(QPolygonF({QPointF(8.5, 20), QPointF(5.1, 15.7), QPointF(10, 14.8)}));
        break;
    }
    case Glyph::DarkMode: {
        QPainterPath moon;
        moon.addEllipse(QPointF(12, 12), 8, 8);
        QPainterPath bite;
        bite.addEllipse(QPointF(16, 8.5), 6.5, 6.5);
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawPath(moon.subtracted(bite));
        break;
    }
    case Glyph::LightMode:
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 4, 4);
        for (int i = 0; i < 8; ++i) {
            const qreal a = i * M_PI / 4;
            p.drawLine(QPointF(12 + 6.5 * qCos(a), 12 + 6.5 * qSin(a)), QPointF(12 + 9 * qCos(a), 12 + 9 * qSin(a)));
        }
        break;
    case Glyph::Key:
        p.drawEllipse(QPointF(7.5, 12), 4, 4);
        p.drawLine(QPointF(11.5, 12), QPointF(21, 12));
        p.drawLine(QPointF(17.5, 12), QPointF(17.5, 15.5));
        p.drawLine(QPointF(20.5, 12), QPointF(20.5, 15));
        break;
    case Glyph::Logout:
        p.drawPolyline(QPolygonF({QPointF(13, 4), QPointF(5, 4), QPointF(5, 20), QPointF(13, 20)}));
        p.drawLine(QPointF(10, 12), QPointF(21, 12));
        p.drawPolyline(QPolygonF({QPointF(17, 8), QPointF(21, 12), QPointF(17, 16)}));
        break;
    case Glyph::Check:
        p.setPen(QPen(color, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 9)}));
        break;
    case Glyph::Menu:
        for (qreal y : {7.0, 12.0, 17.0})
            p.drawLine(QPointF(4, y), QPointF(20, y));
        break;
    }
    return pm;
}

QIcon icon(Glyph glyph, const QColor& color, int size)
{
    return QIcon(pixmap(glyph, color, size));
}

QIcon signOutIcon(int size)
{
    const style::Colours& c = style::colours();
    QPixmap pm = ui::iconCanvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c.danger);
    p.drawEllipse(QRectF(0, 0, size, size));
    const qreal inner = size * 0.66;
    const qreal at = (size - inner) / 2;
    p.drawPixmap(QRectF(at, at, inner, inner), pixmap(Glyph::Logout, c.onFill, qRound(inner)), QRectF());
    p.end();
    return QIcon(pm);
}

QIcon spinnerIcon(const QColor& color, int size, int angle)
{
    QPixmap pm = ui::iconCanvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = qMax(2.0, size / 8.0);
    p.setPen(QPen(color, w, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(w, w, size - 2 * w, size - 2 * w), -angle * 16, 270 * 16);
    return QIcon(pm);
}

} // namespace core_icons

SpinnerWidget::SpinnerWidget(const QColor& color, int size, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(60);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void SpinnerWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = qMax(2.0, width() / 8.0);
    p.setPen(QPen(m_color, w, Qt::SolidLine, Qt::RoundCap));
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

void SpinnerWidget::showEvent(QShowEvent*)
{
    m_timer.start();
}

void SpinnerWidget::hideEvent(QHideEvent*)
{
    m_timer.stop();
}
