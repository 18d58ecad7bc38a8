#pragma once
// The program's start-up after the toolkit is up: the platform log lines, notifications, the
// offline queue (subscribed for the whole run and, when online, replayed in full), and only
// then the main window. A failure of any step before the window is logged and start-up goes on.
#include <qcoro/qcorotask.h>

class MyApp;

class AppStartup {
public:
    // Runs the steps in order and resolves to the shown main window, which the caller owns.
    static QCoro::Task<MyApp*> run();
};
