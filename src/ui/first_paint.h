#pragma once
// Work that must not delay a window's first frame: runs once, from the event loop, just after
// the widget or any widget inside it has been painted for the first time (so after the frame
// that shows it). A widget covered whole by opaque children gets no paint event of its own,
// which is why its children count.
#include <QWidget>
#include <functional>

namespace ui {
void afterFirstPaint(QWidget* widget, std::function<void()> work);
} // namespace ui
