#pragma once
// Work that must not delay a window's first frame: runs once, from the event loop, just after
// the widget has been painted for the first time (so after the frame that shows it).
#include <QWidget>
#include <functional>

namespace ui {
void afterFirstPaint(QWidget* widget, std::function<void()> work);
} // namespace ui
