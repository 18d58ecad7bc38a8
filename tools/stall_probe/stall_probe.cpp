#include "stall_probe.h"

#include <QFile>
#include <QList>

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
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    return {fields.value(0).toLongLong(), fields.value(1).toLongLong()};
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
        m_longestGap.atMs = double(m_last) / 1e6;
        m_longestGap.runningMs = double(at.runningNs - m_lastAccount.runningNs) / 1e6;
        m_longestGap.waitingMs = double(at.waitingNs - m_lastAccount.waitingNs) / 1e6;
    }
    m_last = now;
    m_lastAccount = at;
}

double StallProbe::stopMs()
{
    m_timer.stop();
    tick();
    return m_longestGap.ms;
}

QString StallProbe::describeLongest() const
{
    const Gap& g = m_longestGap;
    return QString::asprintf("%.1f ms at %.3f s: %.1f ms running, %.1f ms waiting for a processor, %.1f ms asleep", g.ms,
                             g.atMs / 1000.0, g.runningMs, g.waitingMs, g.asleepMs());
}
