#pragma once
// The member pictures shared by the member sheet, the report list and the verification
// screen: the grey person shown where a member has no picture, and a picture cut to a circle.
#include <QPixmap>

namespace member_pictures {

// A grey head and shoulders in a light grey circle of `side` pixels.
QPixmap personPlaceholder(int side);
// `source` scaled to cover a `side` square, centred, and cut to the circle inside it.
QPixmap circular(const QPixmap& source, int side);

} // namespace member_pictures
