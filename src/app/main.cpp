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
    // Fontconfig reads its configuration while the libraries and the application are set up.
    font_preparation::readConfigurationEarly();
    // The OpenGL contexts shared with the certificate viewer's web engine are made with the
    // first web view (see platform/web_view.cpp): asked for here, with
    // Qt::AA_ShareOpenGLContexts, Qt would load the OpenGL driver at the application's start.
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
