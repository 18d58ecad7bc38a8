#pragma once
// The canvas of an icon drawn in code: a transparent square of `size` logical pixels at twice
// the resolution, so the icon stays sharp on high-density screens.
#include <QPixmap>

namespace ui {

inline QPixmap iconCanvas(int size)
{
    QPixmap canvas(size * 2, size * 2);
    canvas.setDevicePixelRatio(2.0);
    canvas.fill(Qt::transparent);
    return canvas;
}

} // namespace ui
