#include "app_icons.h"

#include "ui/icon_canvas.h"
#include "ui/style.h"

#include <QPainter>
#include <QPainterPath>

namespace ui {

namespace {

void drawPage(QPainter& p)
{
    // A sheet with a folded corner.
    p.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(6, 3), QPointF(6, 21), QPointF(18, 21), QPointF(18, 7), QPointF(14, 3),
                              QPointF(14, 7), QPointF(18, 7)}));
}

} // namespace

QPixmap iconPixmap(Icon icon, const QColor& color, int size)
{
    const QColor ink = color.isValid() ? color : style::colours().text;
    QPixmap pm = iconCanvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 24 x 24 grid.
    p.scale(size / 24.0, size / 24.0);
    p.setPen(QPen(ink, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);

    switch (icon) {
    case Icon::Search:
        p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        p.drawLine(QPointF(15, 15), QPointF(20.5, 20.5));
        break;
    case Icon::Clear:
        p.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5));
        p.drawLine(QPointF(17.5, 6.5), QPointF(6.5, 17.5));
        break;
    case Icon::Copy:
        p.drawRoundedRect(QRectF(8.5, 8.5, 12, 12), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(5.5, 15.5), QPointF(3.5, 15.5), QPointF(3.5, 3.5), QPointF(15.5, 3.5), QPointF(15.5, 5.5)}));
        break;
    case Icon::Download:
        p.drawLine(QPointF(12, 3.5), QPointF(12, 15));
        p.drawPolyline(QPolygonF({QPointF(7, 10.5), QPointF(12, 15.5), QPointF(17, 10.5)}));
        p.drawPolyline(QPolygonF({QPointF(4, 16), QPointF(4, 20), QPointF(20, 20), QPointF(20, 16)}));
        break;
    case Icon::Document:
        drawPage(p);
        p.drawLine(QPointF(9, 12), QPointF(15, 12));
        p.drawLine(QPointF(9, 16), QPointF(15, 16));
        break;
    case Icon::Spreadsheet:
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
        p.drawLine(QPointF(4, 9.5), QPointF(20, 9.5));
        p.drawLine(QPointF(4, 14.8), QPointF(20, 14.8));
        p.drawLine(QPointF(10, 4), QPointF(10, 20));
        break;
    case Icon::Print:
        p.drawPolyline(QPolygonF({QPointF(7, 8), QPointF(7, 3.5), QPointF(17, 3.5), QPointF(17, 8)}));
        p.drawRoundedRect(QRectF(3.5, 8, 17, 8.5), 2, 2);
        p.drawRect(QRectF(7, 13.5, 10, 7));
        break;
    case Icon::Delete:
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawPolyline(QPolygonF({QPointF(9, 6.5), QPointF(9, 3.5), QPointF(15, 3.5), QPointF(15, 6.5)}));
        p.drawPolyline(QPolygonF({QPointF(6, 6.5), QPointF(7, 20.5), QPointF(17, 20.5), QPointF(18, 6.5)}));
        p.drawLine(QPointF(10, 10), QPointF(10, 17));
        p.drawLine(QPointF(14, 10), QPointF(14, 17));
        break;
    case Icon::IdCard:
        p.drawRoundedRect(QRectF(2.5, 5, 19, 14), 2, 2);
        p.drawEllipse(QPointF(8, 10.5), 2.2, 2.2);
        p.drawArc(QRectF(4.5, 13, 7, 6), 0, 180 * 16);
        p.drawLine(QPointF(14, 10), QPointF(19, 10));
        p.drawLine(QPointF(14, 14), QPointF(18, 14));
        break;
    case Icon::Refresh:
        p.drawArc(QRectF(4.5, 4.5, 15, 15), 60 * 16, 270 * 16);
        p.drawPolyline(QPolygonF({QPointF(16, 2.5), QPointF(16.3, 6.6), QPointF(12.2, 7)}));
        break;
    case Icon::ChevronDown:
        p.drawPolyline(QPolygonF({QPointF(6, 9), QPointF(12, 15), QPointF(18, 9)}));
        break;
    case Icon::ChevronRight:
        p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(15, 12), QPointF(9, 18)}));
        break;
    case Icon::Check:
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}));
        break;
    }
    return pm;
}

QIcon appIcon(Icon icon, const QColor& color, int size)
{
    QIcon result(iconPixmap(icon, color, size));
    // Disabled: the same drawing in the theme's disabled text colour.
    result.addPixmap(iconPixmap(icon, style::colours().disabledText, size), QIcon::Disabled);
    return result;
}

} // namespace ui
