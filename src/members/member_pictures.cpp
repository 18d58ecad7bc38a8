#include "member_pictures.h"

#include "ui/style.h"

#include <QPainter>
#include <QPainterPath>

namespace member_pictures {

QPixmap personPlaceholder(int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A disc in the theme's chip colour and the person in its muted text colour, so that the
    // icon stands out in both themes.
    const style::Colours& c = style::colours();
    p.setBrush(c.chipBackground);
    p.drawEllipse(0, 0, side, side);
    p.setBrush(c.mutedText);
    const double s = side;
    p.drawEllipse(QRectF(s * 0.34, s * 0.18, s * 0.32, s * 0.32));
    QPainterPath body;
    body.addEllipse(QRectF(s * 0.2, s * 0.56, s * 0.6, s * 0.5));
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, s, s));
    p.drawPath(body.intersected(circle));
    return pixmap;
}

QPixmap circular(const QPixmap& source, int side)
{
    const QPixmap scaled = source.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap out(side, side);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, side, side));
    p.setClipPath(clip);
    p.drawPixmap((side - scaled.width()) / 2, (side - scaled.height()) / 2, scaled);
    return out;
}

} // namespace member_pictures
