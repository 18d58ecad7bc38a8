#pragma once
// The program's start-up after the toolkit is up: the platform log lines, notifications, the
// offline queue (subscribed for the whole run and, when online, replayed up to the first entry
// that gets no answer, waited for at most one replay time-out), and only then the main window
// (with nothing queued, the queue is subscribed to just after the window first shows). A
// failure of any step before the window is logged and start-up goes on.
#include <QString>
#include <qcoro/qcorotask.h>

class MyApp;

class AppStartup {
public:
    // Runs the steps in order and resolves to the shown main window, which the caller owns.
    static QCoro::Task<MyApp*> run();
    // One running client per user: takes the lock file in the store's folder for the whole run.
    // When another running client holds it, tells the user and ends the program (returns false).
    // When the lock file cannot be made (a folder that cannot be written), the program starts
    // without it (logged).
    static bool claimSingleInstance();
    // The lock itself (tests take it twice on one folder): false only when another holds it.
    static bool lockFolder(const QString& folder);
    // Gives the one-client lock up (the program is ending: its window is gone).
    static void releaseSingleInstance();
    static void releaseLockForTesting();

private:
    // The offline queue's subscription and replay (at the start, up to the first entry that
    // gets no answer); a failure is logged.
    static QCoro::Task<void> startReplay(bool atLaunch);
    // The replay before the first screen, waited for at most one replay time-out: a request
    // still under way then (a slow answer, a long upload) ends behind the window.
    static QCoro::Task<void> replayBeforeTheWindow();
};
