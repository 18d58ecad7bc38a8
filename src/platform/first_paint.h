#pragma once
// Work that must not delay a window's first frame: runs once, from the event loop, just after
// the first paint event of the scope widget or of any widget inside it (so after the frame that
// shows it), or of any widget at all when there is no scope. A widget covered whole by opaque
// children gets no paint event of its own, which is why its children count. The watch, and the
// work not yet run, go with the scope widget.
#include <QWidget>
#include <functional>

namespace first_paint {
void after(QWidget* scope, std::function<void()> work);
} // namespace first_paint
