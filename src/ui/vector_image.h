#pragma once
// A small renderer for the vector images shipped with the application (the organisation's
// emblem). It reads the plain subset of SVG those files use: a `viewBox`, and `circle`, `rect`
// and `path` elements (path commands M, L, H, V, C, Q and Z, absolute or relative) with
// `fill`, `stroke` and `stroke-width`. Anything it cannot read gives a null image, so the
// caller can show its stand-in.
#include <QByteArray>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace vector_image {

// Draws the image read from `svg` into a transparent pixmap of `size` logical pixels (scaled
// to fit, centred) at the given device pixel ratio. Null when the text cannot be read.
QPixmap render(const QByteArray& svg, QSize size, qreal devicePixelRatio = 1.0);

// The same for a file or resource path (":/assets/..."); null when it is missing or unreadable.
QPixmap renderFile(const QString& path, QSize size, qreal devicePixelRatio = 1.0);

} // namespace vector_image
