#pragma once
// Where a menu opens: below the button it belongs to, or at a point (a right click), always
// inside the window it is opened from.
class QMenu;
class QPoint;
class QRect;
class QWidget;

namespace ui {

// Opens `menu` below `anchor`, its left edge at the anchor's; when that would run past the
// window's right edge it ends at the anchor's right edge instead (and never left of the
// window), and when there is no room below the anchor inside the window it opens above it.
void popupBelow(QMenu* menu, QWidget* anchor);
// The same below a button drawn inside `within` (a row's button in a list): `button` is in
// `within`'s coordinates, the window is `within`'s.
void popupBelow(QMenu* menu, QWidget* within, const QRect& button);
// Opens `menu` with its top left corner at `globalPos` (where the pointer was clicked) inside
// `within`'s window: when it would run past the window's right edge it opens to the left of the
// point, past the bottom edge above it; a menu larger than the window keeps its top left corner
// inside the window.
void popupAt(QMenu* menu, QWidget* within, const QPoint& globalPos);

// Keeps the menu every text field opens of its own (a right click or the menu key on a line
// edit, a text box, a spin box or an editable drop-down: cut, copy, paste ...) inside the
// field's window, placed as popupAt places a row's menu; Qt keeps it inside the screen only.
// Watches the whole application; installing it again changes nothing.
void keepFieldMenusInsideTheWindow();

} // namespace ui
