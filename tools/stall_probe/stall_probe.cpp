/*
 * Measures the gaps between ticks of a 2 ms timer and splits the longest by the kernel's counters
 * for the thread. start() takes the baseline; each tick subtracts the previous clock reading and
 * account from the new ones, keeping the result if the gap is a new longest. stopMs() closes the
 * last gap.
 */
#include "stall_probe.h"

#include <QFile>
#include <QList>
#include <algorithm>
#include <sys/resource.h>

StallProbe::StallProbe()
{
    m_timer.setInterval(2);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
}

StallProbe::Account StallProbe::account()
{
    // The scheduler's account of this thread: nanoseconds on a processor, nanoseconds waiting
    // on a run queue, time slices.
    Account account;
    // Names the calling thread, so start(), the ticks and stopMs() must share one thread.
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
        // A missing field converts to 0.
        account.runningNs = fields.value(0).toLongLong();
        account.waitingNs = fields.value(1).toLongLong();
    }
    struct rusage usage {};
    if (::getrusage(RUSAGE_THREAD, &usage) == 0)
        account.diskFaults = usage.ru_majflt;
    return account;
}

void StallProbe::start()
{
    m_longestGap = Gap();
    m_clock.start();
    m_last = 0;
    m_lastAccount = account();
    m_timer.start();
}

void StallProbe::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    const Account at = account();
    if (now - m_last > qint64(m_longestGap.ms * 1e6)) {
        m_longestGap.ms = double(now - m_last) / 1e6;
        // The gap began at the previous tick: ticks at 4210 and 4322.9 ms give 112.9 ms at 4210.
        m_longestGap.atMs = double(m_last) / 1e6;
        m_longestGap.runningMs = double(at.runningNs - m_lastAccount.runningNs) / 1e6;
        m_longestGap.waitingMs = double(at.waitingNs - m_lastAccount.waitingNs) / 1e6;
        m_longestGap.diskFaults = at.diskFaults - m_lastAccount.diskFaults;
    }
    // Moves on even without a new longest, so differences cover one gap.
    m_last = now;
    m_lastAccount = at;
}

double StallProbe::stopMs()
{
    m_timer.stop();
    // Counts a stall still open at the stop.
    tick();
    return m_longestGap.ms;
}

QString StallProbe::describeLongest() const
{
    const Gap& g = m_longestGap;
    // The kernel's account moves in its own steps: a share below zero reads as none.
    return QString::asprintf("%.1f ms at %.3f s: %.1f ms running, %.1f ms waiting for a processor, %.1f ms asleep, "
                             "%ld page faults read from the disk",
                             g.ms, g.atMs / 1000.0, g.runningMs, g.waitingMs, std::max(0.0, g.asleepMs()), g.diskFaults);
}
