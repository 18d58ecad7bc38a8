/*
 * Restarts a warning timer and a logout timer on each reported activity while enabled, and calls
 * the configured callbacks when they run out. onAppResumed does not rely on the timers: it
 * measures the time since the last recorded activity and sets them anew to suit. A logout switches
 * tracking off, so setEnabled(true) is needed before anything is timed again.
 */
#include "session_inactivity_controller.h"

SessionInactivityController& SessionInactivityController::instance()
{
    // Never deleted, so its timers are not destroyed at exit after the application object has
    // gone.
    static SessionInactivityController* controller = new SessionInactivityController();
    return *controller;
}

SessionInactivityController::SessionInactivityController()
    : m_lastActivity(QDateTime::currentDateTime())
{
    m_warningTimer.setSingleShot(true);
    m_logoutTimer.setSingleShot(true);
    // Coarse timers may fire up to 5 % early (a sign-out 15 s before it is due).
    m_warningTimer.setTimerType(Qt::PreciseTimer);
    m_logoutTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_warningTimer, &QTimer::timeout, this, &SessionInactivityController::warningExpired);
    connect(&m_logoutTimer, &QTimer::timeout, this, &SessionInactivityController::logoutExpired);
}

void SessionInactivityController::configure(std::function<void()> timeoutCallback, std::function<void()> warningCallback)
{
    m_timeoutCallback = std::move(timeoutCallback);
    m_warningCallback = std::move(warningCallback);
}

void SessionInactivityController::setEnabled(bool on)
{
    m_enabled = on;
    if (on)
        notifyActivity();
    else
        cancelTimers();
}

void SessionInactivityController::cancelTimers()
{
    m_warningTimer.stop();
    m_logoutTimer.stop();
}

void SessionInactivityController::startLogoutTimer(qint64 ms)
{
    m_logoutTimer.start(int(qMax<qint64>(0, ms)));
}

void SessionInactivityController::notifyActivity()
{
    if (!m_enabled)
        return;
    m_lastActivity = now();
    cancelTimers();
    m_warningTimer.start(int(kWarningMs));
    startLogoutTimer(kLogoutMs);
}

void SessionInactivityController::warningExpired()
{
    if (m_enabled && m_warningCallback)
        m_warningCallback();
}

void SessionInactivityController::logoutExpired()
{
    if (!m_enabled)
        return;
    // Cleared before the callback, so a notifyActivity made from inside it cannot restart the
    // timers.
    m_enabled = false;
    cancelTimers();
    if (m_timeoutCallback)
        m_timeoutCallback();
}

void SessionInactivityController::onAppResumed()
{
    if (!m_enabled)
        return;
    const qint64 elapsed = m_lastActivity.msecsTo(now());
    if (elapsed >= kLogoutMs) {
        m_enabled = false;
        cancelTimers();
        if (m_timeoutCallback)
            m_timeoutCallback();
    } else if (elapsed < kWarningMs) {
        // Back after 100 s, say: the return counts as input and both full intervals start afresh.
        notifyActivity();
    } else {
        cancelTimers();
        if (m_warningCallback)
            m_warningCallback();
        // Back after 270 s, the warning is given at once and 30 s remain. m_lastActivity is not
        // touched here, so a further resume still counts from the same input.
        startLogoutTimer(kLogoutMs - elapsed);
    }
}

void SessionInactivityController::fireWarningNowForTesting()
{
    // A timer that is not running is left alone, so a test cannot fire what waiting would not have
    // fired.
    if (m_warningTimer.isActive()) {
        m_warningTimer.stop();
        warningExpired();
    }
}

void SessionInactivityController::fireLogoutNowForTesting()
{
    if (m_logoutTimer.isActive()) {
        m_logoutTimer.stop();
        logoutExpired();
    }
}
