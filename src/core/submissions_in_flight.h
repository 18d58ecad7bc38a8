#pragma once
// The submissions whose press has been taken and that have not ended yet (being read, queued,
// sent). A screen holds a Token from the press to the end of its submission, also after the
// screen itself has closed; the main window asks here whether closing it must wait, and says
// here while it waits.
#include <QObject>

class SubmissionsInFlight : public QObject {
    Q_OBJECT
public:
    static SubmissionsInFlight& instance();

    // Counts one submission for as long as it lives (movable, not copyable).
    class Token {
    public:
        Token();
        ~Token();
        Token(Token&& other) noexcept;
        Token& operator=(Token&& other) noexcept;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        // Ends the count early (the destructor then does nothing).
        void release();

    private:
        bool m_held = false;
    };

    int count() const { return m_count; }

    // Whether the main window is closing: hidden, waiting for the submissions under way. A
    // submission that ends then is seen by nobody on its screen.
    bool isClosing() const { return m_closing; }
    void setClosing(bool closing) { m_closing = closing; }
    // A submission has ended unaccepted with nothing left to send it later: only its screen's
    // fields or its message keep it. A window that is closing stays open (see closeCalledOff);
    // call it before the message is shown and before the submission's Token ends.
    void keepWindowOpen();

signals:
    // The count has changed; `count` is the new one.
    void changed(int count);
    // The close under way is called off: the window is shown again.
    void closeCalledOff();

private:
    SubmissionsInFlight() = default;
    void add(int delta);
    int m_count = 0;
    bool m_closing = false;
};
