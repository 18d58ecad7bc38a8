#include "app/screen_catalogue.h"
#include "core/app_localizations.h"
#include "core/app_shutdown.h"
#include "core/app_startup.h"
#include "core/my_app.h"
#include "core/reply_caps.h"
#include "platform/first_frame_threads.h"
#include "platform/startup_worker.h"

#include <QApplication>
#include <QScopeGuard>
#include <memory>

int main(int argc, char** argv)
{
    // Fontconfig reads its configuration, and the first window's heap is faulted in, while the
    // libraries and the application are set up.
    startup_worker::startEarly(argc, argv);
    // The OpenGL contexts shared with the certificate viewer's web engine are made with the
    // first web view (see platform/web_view.cpp): asked for here, with
    // Qt::AA_ShareOpenGLContexts, Qt would load the OpenGL driver at the application's start.
    QApplication app(argc, argv);
    // Until the first frame the global thread pool keeps to one thread (Qt's raster engine
    // would start one for each part of a large fill).
    first_frame_threads::holdPoolUntilFirstFrame();
    // The start-up worker sets up the font database and reads the label tables while the first
    // window is made.
    startup_worker::continueWith({AppLocalizations::backgroundReading()});
    const auto endWorker = qScopeGuard(startup_worker::finish);
    QApplication::setApplicationName(QStringLiteral("kelmo"));
    if (!AppStartup::claimSingleInstance())
        return app.exec(); // tells the user that a client runs already, then ends
    app_catalogue::install();
    reply_caps::install();

    // Start-up runs on the event loop; the window is shown when it ends.
    std::unique_ptr<MyApp> window;
    QCoro::connect(AppStartup::run(), &app, [&window](MyApp* shown) { window.reset(shown); });
    const int code = app.exec();

    // The window has closed (after the submissions under way, see MyApp::closeEvent): the
    // program ends now, whatever still runs in other threads.
    window.reset();
    startup_worker::finish();
    app_shutdown::endProgram(code);
}
