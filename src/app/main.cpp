#include "app/screen_catalogue.h"
#include "core/app_localizations.h"
#include "core/app_shutdown.h"
#include "core/app_startup.h"
#include "core/my_app.h"
#include "core/reply_caps.h"
#include "platform/first_frame_threads.h"
#include "platform/startup_worker.h"

#include "kelmo_version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QScopeGuard>
#include <cstdio>
#include <memory>
#include <optional>

namespace {
// --help and --version print their text and end the program before anything of the window
// system is set up (no display is needed for them). Returns the exit code when one was asked.
std::optional<int> answerCommandLine(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCoreApplication::setApplicationName(QStringLiteral("kelmo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELMO_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The desktop administration client of Kelmo."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // Other arguments (Qt's own, such as -platform) are left to the application.
    if (!parser.parse(arguments))
        return std::nullopt;
    if (parser.isSet(version)) {
        std::printf("kelmo %s\n", KELMO_VERSION);
        return 0;
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        // Without an application object the parser does not know the program's name.
        QString text = parser.helpText();
        text.replace(QLatin1String("<executable_name>"), QLatin1String("kelmo"));
        std::printf("%s", qPrintable(text));
        return 0;
    }
    return std::nullopt;
}
} // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> answered = answerCommandLine(argc, argv))
        return *answered;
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
    QIcon logo;
    logo.addFile(QStringLiteral(":/assets/logo_48.png"), QSize(48, 48));
    logo.addFile(QStringLiteral(":/assets/logo_256.png"), QSize(256, 256));
    QApplication::setWindowIcon(logo);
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
