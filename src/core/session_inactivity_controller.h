#pragma once
// Ends idle sessions: a warning 240 s after the last user input and a forced sign-out at
// 300 s. Tracking runs only between sign-in and sign-out. Time comes from a clock that tests
// can replace, and the timers are plain Qt timers whose intervals tests can shorten.
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>

class SessionInactivityController : public QObject {
    Q_OBJECT
public:
    static SessionInactivityController& instance();

    static constexpr qint64 kWarningMs = 240'000;
    static constexpr qint64 kLogoutMs = 300'000;

    void configure(std::function<void()> timeoutCallback, std::function<void()> warningCallback);
    void setEnabled(bool on);
    void notifyActivity();
    void onAppResumed();

    bool isEnabled() const { return m_enabled; }
    bool isWarningPending() const { return m_warningTimer.isActive(); }
    bool isLogoutPending() const { return m_logoutTimer.isActive(); }
    // Milliseconds until the timer fires; -1 when it is not running.
    int warningRemainingMs() const { return m_warningTimer.isActive() ? m_warningTimer.remainingTime() : -1; }
    int logoutRemainingMs() const { return m_logoutTimer.isActive() ? m_logoutTimer.remainingTime() : -1; }
    QDateTime lastActivity() const { return m_lastActivity; }

    // Tests: the clock the controller reads, and firing a timer now instead of waiting.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    void fireWarningNowForTesting();
    void fireLogoutNowForTesting();

private:
    SessionInactivityController();
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }
    void startLogoutTimer(qint64 ms);
    void warningExpired();
    void logoutExpired();
    void cancelTimers();

    QTimer m_warningTimer;
    QTimer m_logoutTimer;
    QDateTime m_lastActivity;
    bool m_enabled = false;
    std::function<void()> m_timeoutCallback;
    std::function<void()> m_warningCallback;
    std::function<QDateTime()> m_clock;
};
