#pragma once
// The submissions whose press has been taken and that have not ended yet (being read, queued,
// sent). A screen holds a Token from the press to the end of its submission, also after the
// screen itself has closed; the main window asks here whether closing it must wait.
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

signals:
    // The count has changed; `count` is the new one.
    void changed(int count);

private:
    SubmissionsInFlight() = default;
    void add(int delta);
    int m_count = 0;
};
