/*
 * Paints a round button as filled circles laid on one another, largest first, so that each smaller
 * one leaves a ring of the one before it. Presses are tested against a circle too, not the square
 * widget.
 */
#include "photo_button.h"

#include "ui/style.h"

#include <QPainter>

namespace ui {

namespace {
// The surface ring's outer radius; the focus ring lies between it and the button's edge.
constexpr qreal kRingRadius = 20.0;
constexpr int kIconSize = 20;
} // namespace

PhotoButton::PhotoButton(Icon icon, const QString& tip, QWidget* parent)
    : QPushButton(parent)
    , m_icon(icon)
{
    setToolTip(tip);
    setAccessibleName(tip);
    setFixedSize(kSide, kSide);
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(false);
}

void PhotoButton::paintEvent(QPaintEvent*)
{
    const style::Colours& c = style::colours();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    // With kSide at 44 this circle has radius 22, and the card circle of radius 20 then covers all
    // but its outer 2 pixels.
    if (hasFocus()) {
        p.setBrush(c.focus);
        p.drawEllipse(centre, kSide / 2.0, kSide / 2.0);
    }
    p.setBrush(c.card);
    p.drawEllipse(centre, kRingRadius, kRingRadius);
    p.setBrush(isDown() ? c.brandStrong.darker(115) : c.brandStrong);
    p.drawEllipse(centre, kDisc / 2.0, kDisc / 2.0);
    const QRect iconRect(int(centre.x() - kIconSize / 2.0), int(centre.y() - kIconSize / 2.0), kIconSize, kIconSize);
    ui::icon(m_icon, c.onFill).paint(&p, iconRect);
}

bool PhotoButton::hitButton(const QPoint& pos) const
{
    // A point 20 pixels straight up from the centre gives 400 <= 400 and still hits; the focus
    // ring's band and the corners miss.
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    return d.x() * d.x() + d.y() * d.y() <= kRingRadius * kRingRadius;
}

} // namespace ui
