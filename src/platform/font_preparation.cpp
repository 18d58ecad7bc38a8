#include "font_preparation.h"

#include <QFontDatabase>
#include <QThreadPool>
#include <thread>

#ifdef KELMO_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace {
// The thread that reads the font configuration; the task that fills Qt's database joins it
// (and so does the end of the program, should that task never have run).
struct FontConfigurationReader {
    std::thread thread;
    ~FontConfigurationReader()
    {
        if (thread.joinable())
            thread.join();
    }
};

FontConfigurationReader& fontConfigurationReader()
{
    static FontConfigurationReader reader;
    return reader;
}
} // namespace

void font_preparation::start()
{
#ifdef KELMO_HAVE_FONTCONFIG
    // fontconfig needs nothing of Qt, so it is set up while the application object connects to
    // the window system and loads its plugins. FcInit() loads the default configuration, the
    // same one that Qt's font database asks for later (and then finds loaded).
    std::thread& thread = fontConfigurationReader().thread;
    if (!thread.joinable())
        thread = std::thread([] { FcInit(); });
#endif
}

void font_preparation::applicationReady()
{
    QThreadPool::globalInstance()->start([] {
        // Qt's database is built on the same worker once fontconfig is ready, so the
        // configuration is never read twice.
        std::thread& thread = fontConfigurationReader().thread;
        if (thread.joinable())
            thread.join();
        (void)QFontDatabase::families();
    });
}
