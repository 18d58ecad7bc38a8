#pragma once
// The dashboard's drawn picture: the sign-out button on its red disc (its line icons are the
// application's own, ui/app_icons.h; the turning progress circle is ui/spinner.h).
#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace core_icons {

// The sign-out button's picture: a white sign-out glyph on a red disc, so it reads as red and
// stands out on the app bars of both themes.
QIcon signOutIcon(int size);

} // namespace core_icons
