#pragma once
// The submissions whose press has been taken and that have not ended yet (being read, queued,
// sent). A screen holds a Token from the press to the end of its submission, also after the
// screen itself has closed; the main window asks here whether closing it must wait, what is
// still being sent and whether the offline queue keeps it, and says here while it waits.
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class SubmissionsInFlight : public QObject {
    Q_OBJECT
public:
    static SubmissionsInFlight& instance();

    // Counts one submission for as long as it lives (movable, not copyable).
    class Token {
    public:
        // `what` names the submission as the user knows it ("Sadaka"); `queued`: whether its
        // entry is in the offline queue, so that the next start sends it should this run end
        // before it does.
        explicit Token(const QString& what, bool queued = false);
        ~Token();
        Token(Token&& other) noexcept;
        Token& operator=(Token&& other) noexcept;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        // The submission's entry has gone into the offline queue (or is no longer there).
        void setQueued(bool queued);
        // Ends the count early (the destructor then does nothing).
        void release();

    private:
        quint64 m_id = 0; // 0: nothing held
    };

    struct Submission {
        QString what;
        bool queued = false;
    };

    int count() const { return int(m_underWay.size()); }
    // The submissions under way, in the order they were started.
    QList<Submission> underWay() const { return m_underWay.values(); }
    // Whether one of them is kept nowhere but in this run: ending the program now abandons it.
    bool anyUnqueued() const;

    // Whether the main window is closing: hidden, waiting for the submissions under way. A
    // submission that ends then is seen by nobody on its screen.
    bool isClosing() const { return m_closing; }
    void setClosing(bool closing) { m_closing = closing; }
    // A submission has ended unaccepted with nothing left to send it later: only its screen's
    // fields or its message keep it. A window that is closing stays open (see closeCalledOff);
    // call it before the message is shown and before the submission's Token ends.
    void keepWindowOpen();

signals:
    // The submissions under way have changed (one started or ended, or was queued); `count`
    // is their number now.
    void changed(int count);
    // The close under way is called off: the window is shown again.
    void closeCalledOff();

private:
    SubmissionsInFlight() = default;
    quint64 add(const QString& what, bool queued);
    void update(quint64 id, bool queued);
    void remove(quint64 id);

    QMap<quint64, Submission> m_underWay;
    quint64 m_nextId = 1;
    bool m_closing = false;
};
