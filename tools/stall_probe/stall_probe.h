#pragma once
// The longest stall of the thread it is made on: the longest gap between two ticks of a timer
// ticking every 2 ms while the probe runs. For that gap it also tells what the thread did (from
// the kernel's account of the thread): ran on a processor (our code, or a system call working),
// waited for a processor (the machine's load), or neither (asleep: blocked in a system call, or
// waiting in the event loop for a timer the kernel woke late), and how many page faults it
// took that had to read from the disk (a page of the program or of a file mapped, evicted from
// memory: the thread then waits for the disk without any system call).
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class StallProbe : public QObject {
public:
    StallProbe();
    void start();
    // Stops the probe; the longest gap in milliseconds.
    double stopMs();

    struct Gap {
        double ms = 0;          // from one tick to the next
        double atMs = 0;        // when it began, from start()
        double runningMs = 0;   // of it, on a processor
        double waitingMs = 0;   // waiting for a processor
        long diskFaults = 0;    // page faults that read from the disk
        double asleepMs() const { return ms - runningMs - waitingMs; }
    };
    const Gap& longest() const { return m_longestGap; }
    // One line on the longest gap, e.g. "112.9 ms at 4.210 s: 0.3 ms running, 112.1 ms waiting
    // for a processor, 0.5 ms asleep, 0 page faults read from the disk".
    QString describeLongest() const;

private:
    struct Account {
        qint64 runningNs = 0;
        qint64 waitingNs = 0;
        long diskFaults = 0;
    };
    static Account account();
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    Account m_lastAccount;
    Gap m_longestGap;
};
