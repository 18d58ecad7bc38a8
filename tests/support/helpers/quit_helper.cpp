// A child for the test of the program's end: takes the one-client lock in the folder given,
// shows a window, starts a job in the thread pool that waits 30 s (as a name look-up does for
// a name server that does not answer), closes the window and ends as the program does once its
// window has closed.
#include "core/app_shutdown.h"
#include "core/app_startup.h"

#include <QApplication>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2 || !AppStartup::lockFolder(QString::fromLocal8Bit(argv[1])))
        return 2;
    QWidget window;
    window.resize(200, 100);
    window.show();
    QThreadPool::globalInstance()->start([] { std::this_thread::sleep_for(std::chrono::seconds(30)); });
    QTimer::singleShot(100, &window, [&window] {
        window.close();
        std::printf("window closed\n");
        std::fflush(stdout);
    });
    const int code = app.exec();
    app_shutdown::endProgram(code);
}
