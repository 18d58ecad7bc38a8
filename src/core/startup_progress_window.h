#pragma once
// The small window of a start-up that replays the offline queue before the first screen: the
// organisation's emblem, what is being done, and how many queued submissions have been sent
// so far. A replay bounded by its time-outs may take minutes when the server does not answer;
// this window says that the program is at work meanwhile.
//
// StartupReplayIndicator shows it only once the replay has run for kShowDelay, so a quick
// replay shows nothing more than the first screen, and a start-up with nothing queued never
// makes one.
#include <QFont>
#include <QFuture>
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

// StartupReplayIndicator builds and shows the window a step at a time, each in a turn of the
// event loop of its own (the replay's requests go on between them): the widgets, the native
// window, then the show. The fonts of its texts are found and loaded on a worker during the
// delay, so the window's thread does not wait for them when it lays the texts out.
class StartupReplayIndicator : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kShowDelay{500};

    // Starts the delay; the window, once shown, goes with the indicator.
    StartupReplayIndicator();
    ~StartupReplayIndicator() override;

    StartupProgressWindow* window() const { return m_window.get(); }

    // The window's texts laid out and drawn off-screen with its fonts (on any thread).
    static void warmFonts(const QFont& font);

private:
    void buildWindow();
    void createNativeWindow();
    void showWindow();
    bool stillReplaying();

    QTimer m_delay;
    std::unique_ptr<StartupProgressWindow> m_window;
    QFuture<void> m_fontsWarmed;
};
