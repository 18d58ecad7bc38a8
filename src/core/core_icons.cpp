/*
 * Paints the sign-out picture: a disc in the theme's danger colour with a smaller glyph centred on
 * it. The colours are those of the moment, so a theme change needs a new icon.
 */
#include "core_icons.h"

#include "ui/app_icons.h"
#include "ui/icon_canvas.h"
#include "ui/style.h"

#include <QPainter>

namespace core_icons {

QIcon signOutIcon(int size)
{
    const style::Colours& c = style::colours();
    QPixmap pm = ui::iconCanvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c.danger);
    p.drawEllipse(QRectF(0, 0, size, size));
    // At size 50 the glyph is 33 wide with a margin of 8.5.
    const qreal inner = size * 0.66;
    const qreal at = (size - inner) / 2;
    ui::icon(ui::Icon::Logout, c.onFill).paint(&p, QRectF(at, at, inner, inner).toRect());
    p.end();
    return QIcon(pm);
}

} // namespace core_icons
