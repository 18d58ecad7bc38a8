#pragma once
// The small window of a start-up that replays the offline queue before the first screen: the
// organisation's emblem, what is being done, and how many queued submissions have been sent
// so far. A replay bounded by its time-outs may take minutes when the server does not answer;
// this window says that the program is at work meanwhile.
//
// StartupReplayIndicator shows it only once the replay has run for kShowDelay, so a quick
// replay shows nothing more than the first screen, and a start-up with nothing queued never
// makes one.
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>

class QLabel;

class StartupProgressWindow : public QWidget {
    Q_OBJECT
public:
    explicit StartupProgressWindow(QWidget* parent = nullptr);

    void setProgress(int sent, int total);
    // "Zimetumwa 2 kati ya 3".
    static QString countText(int sent, int total);

private:
    QLabel* m_count;
};

class StartupReplayIndicator : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kShowDelay{500};

    // Starts the delay; the window, once shown, goes with the indicator.
    StartupReplayIndicator();
    ~StartupReplayIndicator() override;

    StartupProgressWindow* window() const { return m_window.get(); }

private:
    void showWindow();

    QTimer m_delay;
    std::unique_ptr<StartupProgressWindow> m_window;
};
