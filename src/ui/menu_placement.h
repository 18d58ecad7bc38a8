#pragma once
// Where a button's menu opens: below the button, inside the button's window.
class QMenu;
class QWidget;

namespace ui {

// Opens `menu` below `anchor`, its left edge at the anchor's; when that would run past the
// window's right edge it ends at the anchor's right edge instead (and never left of the
// window), and when there is no room below the anchor inside the window it opens above it.
void popupBelow(QMenu* menu, QWidget* anchor);

} // namespace ui
