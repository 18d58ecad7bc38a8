#pragma once
// The main window and the shell around every screen: the theme and language holders, the page
// navigator with the sign-in screen as home, one activity wrapper around the navigator (every
// pointer press, drag, wheel turn and key event counts as user activity; nothing is consumed),
// the floating sync button above every page (an open overlay covers it), and the inactivity
// warning and forced sign-out that SessionInactivityController asks for.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <qcoro/qcorotask.h>

class Navigator;
class QToolButton;

class MyApp : public QWidget {
    Q_OBJECT
public:
    explicit MyApp(QWidget* parent = nullptr);
    ~MyApp() override;

    Navigator* navigator() const { return m_navigator; }
    QToolButton* syncButton() const { return m_syncButton; }
    bool isWarningShown() const { return _warningShown; }

    // Length of the cross-fade when the theme changes.
    static constexpr int kThemeAnimationMs = 200;

    // How long closing the window waits for the submissions under way (their request's
    // time-out); a submission still running then stays queued for the next start. A
    // submission that ends unaccepted and unqueued meanwhile calls the close off: the window
    // is shown again with its screen's message.
    static std::chrono::milliseconds closeWait();
    static void setCloseWaitForTesting(std::chrono::milliseconds wait);
    // The small window shown while a close waits (none otherwise).
    QWidget* closingWindow() const { return m_closingWindow; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // With a submission under way the window hides, a small window says that it is being
    // sent, and the program ends once it has ended (or the wait is over), unless the close is
    // called off.
    void closeEvent(QCloseEvent* event) override;

private:
    void didChangeAppLifecycleState(Qt::ApplicationState state);
    QCoro::Task<void> _showInactivityWarning();
    void _forceLogout();
    void _openServerSync();

    void applyTheme(bool animated);
    void fitToScreen();
    void ensureStyleSheet();
    void refresh();
    void placeSyncButton();
    // Keeps the room for the sync button only where something pressable would sit under it:
    // at the end of a scroll area's content, or below a page whose corner holds a control.
    void keepRoomForSyncButton();
    void dressSyncButton();
    bool isInsideWindow(QObject* object) const;
    void waitThenClose();
    void finishClose();
    void callOffClose();

    bool m_styleSheetApplied = false;

    Navigator* m_navigator;
    QToolButton* m_syncButton;
    QTimer m_clearanceCheck;
    bool _warningShown = false;
    bool m_closeNow = false;
    int m_closeAttempt = 0;
    QPointer<QWidget> m_closingWindow;
};
