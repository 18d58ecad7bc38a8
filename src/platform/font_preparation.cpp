#include "font_preparation.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QThreadPool>
#include <dlfcn.h>
#include <thread>

namespace {
// The thread that loads the font configuration before the application object exists; joined
// by the font worker, or at the latest when the program ends.
struct ConfigurationReader {
    std::thread thread;
    ~ConfigurationReader()
    {
        if (thread.joinable())
            thread.join();
    }
};

std::thread& configurationReader()
{
    static ConfigurationReader reader;
    return reader.thread;
}
} // namespace

void font_preparation::readConfigurationEarly()
{
    // Fontconfig is loaded with the program (Qt's GUI library links it); looked up by name, so
    // that a build whose Qt uses no fontconfig simply skips this step. No Qt is used on this
    // thread: a thread that uses Qt before the application object exists would be taken for
    // the main thread.
    using Init = int (*)();
    if (auto init = reinterpret_cast<Init>(dlsym(RTLD_DEFAULT, "FcInit")))
        configurationReader() = std::thread([init] { (void)init(); });
}

void font_preparation::prepareInBackground()
{
    QThreadPool::globalInstance()->start([] {
        if (configurationReader().joinable())
            configurationReader().join();
        (void)QFontDatabase::families();
        // The fallback families of the default font are asked of fontconfig once and kept in
        // the shared database; the first text laid out on the main thread then finds them.
        // (The font engine made here is this thread's own and is not shared.)
        (void)QFontMetrics(QFont()).height();
    });
}
