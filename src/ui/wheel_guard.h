#pragma once
// Scrolling a long form must not change its values: a drop-down or number box that the mouse
// wheel passes over while the user scrolls the page keeps its value, and the wheel scrolls the
// page instead. Such a box takes the wheel only once the user has clicked or tabbed into it.
#include <QObject>

class QApplication;

namespace ui {
// Installs the guard on the whole application (once; later calls do nothing).
void installWheelGuard(QApplication& app);
} // namespace ui
