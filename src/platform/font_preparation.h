#pragma once
// The font database costs more than anything else in the first window: on Linux, fontconfig
// reads and parses its whole configuration and the list of installed fonts, and Qt then builds
// its own database from it. prepareInBackground(), called right after the application object
// is made, does that on a worker thread while the first window is built: QFontDatabase locks
// itself, so a window that needs it before the worker is done waits for it, and the database is
// the same either way. The application waits for the worker when it ends (global thread pool).
//
// readConfigurationEarly(), called first thing in main(), starts fontconfig's own start-up
// (reading and parsing its configuration files, most of the cost) on a plain thread while the
// program's libraries and the application object are set up; the worker of
// prepareInBackground() waits for it before building Qt's database from it.
namespace font_preparation {
void readConfigurationEarly();
void prepareInBackground();
} // namespace font_preparation
