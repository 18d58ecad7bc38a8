#pragma once
// The font database costs more than anything else in the first window: on Linux, fontconfig
// reads and parses its whole configuration and the list of installed fonts, and Qt then builds
// its own database from it. prepareInBackground(), called right after the application object
// is made, does that on a worker thread while the first window is built: QFontDatabase locks
// itself, so a window that needs it before the worker is done waits for it, and the database is
// the same either way. The application waits for the worker when it ends (global thread pool).
namespace font_preparation {
void prepareInBackground();
} // namespace font_preparation
