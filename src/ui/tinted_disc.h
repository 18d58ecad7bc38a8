#pragma once
// A round mark: a disc tinted with `colour` at `alpha`, on a transparent square of `side` pixels,
// with nothing on it, or with a short bold text glyph ("#", an initial) in `colour` at its centre.
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QString>

namespace ui {

inline QPixmap tintedDisc(const QColor& colour, int side, int alpha)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = colour;
    tint.setAlpha(alpha);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawEllipse(0, 0, side, side);
    return pixmap;
}

inline QPixmap glyphDisc(const QColor& colour, const QString& glyph, int side, int alpha)
{
    QPixmap pixmap = tintedDisc(colour, side, alpha);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(colour);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(side / 2);
    p.setFont(f);
    p.drawText(QRect(0, 0, side, side), Qt::AlignCenter, glyph);
    return pixmap;
}

} // namespace ui
