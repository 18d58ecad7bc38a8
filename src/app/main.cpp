#include "app/screen_catalogue.h"
#include "core/app_localizations.h"
#include "core/app_startup.h"
#include "core/my_app.h"
#include "platform/first_frame_threads.h"
#include "platform/font_preparation.h"

#include <QApplication>
#include <memory>

int main(int argc, char** argv)
{
    // The certificate viewer's web engine (a module loaded on first use) shares OpenGL
    // contexts with the application's windows; this must be set before the application.
    font_preparation::readConfigurationEarly();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Until the first frame the global thread pool keeps to one thread, which sets up the font
    // database while the first window is made.
    first_frame_threads::holdPoolUntilFirstFrame();
    font_preparation::prepareInBackground();
    // The label tables are read while the first window is made (after the application object:
    // a thread that uses Qt before it exists would be taken for the main thread).
    AppLocalizations::readInBackground();
    QApplication::setApplicationName(QStringLiteral("kelmo"));
    if (!AppStartup::claimSingleInstance())
        return app.exec(); // tells the user that a client runs already, then ends
    app_catalogue::install();

    // Start-up runs on the event loop; the window is shown when it ends.
    std::unique_ptr<MyApp> window;
    QCoro::connect(AppStartup::run(), &app, [&window](MyApp* shown) { window.reset(shown); });
    return app.exec();
}
