#pragma once
// The font database costs more than anything else in the first window: on Linux, fontconfig
// reads and parses its whole configuration and the list of installed fonts, and Qt then builds
// its own database from it. This layer does that work on a worker thread while the program
// starts, so the first window finds it done (or nearly): QFontDatabase locks itself, and a
// window that needs it earlier waits for the worker; the database is the same either way.
//
//   font_preparation::start();              // first thing in main(), before the application
//   QApplication app(argc, argv);
//   font_preparation::applicationReady();   // the worker goes on to Qt's own database
//
// The application waits for the worker when it ends (it runs on the global thread pool).
// Where fontconfig is not used, start() does nothing and the worker fills Qt's database only.
namespace font_preparation {
void start();
void applicationReady();
} // namespace font_preparation
