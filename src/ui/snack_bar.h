#pragma once
// A transient message at the bottom of the window: text, colour kind, duration, and an
// optional action button. A new message replaces the one shown. A message without an end
// carries a close button, and Escape closes it too (once no overlay takes the key).
#include <QFrame>
#include <QPointer>
#include <QTimer>
#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

class SnackBar : public QFrame {
    Q_OBJECT
public:
    enum class Kind { Default, Error, Warning, Success, Info };

    explicit SnackBar(QWidget* parent = nullptr);

    // durationMs <= 0 keeps the message until it is hidden or replaced.
    void show(const QString& text, Kind kind = Kind::Default, int durationMs = 4000,
              const QString& actionText = {}, std::function<void()> action = {});
    void showPersistent(const QString& text, Kind kind = Kind::Default) { show(text, kind, 0); }
    void hideMessage();
    // Hides the message and forgets its text (signing out leaves nothing of the last user's).
    void clear();

    QString text() const;
    Kind kind() const { return m_kind; }
    bool isShowing() const { return isVisible(); }
    int durationMs() const { return m_duration; }

    static QColor colorOf(Kind kind);
    // The action button while a message shows one (nullptr otherwise). The keyboard reaches it
    // by Tab from the page's last control (or Shift+Tab from its first), or by F6 from anywhere;
    // F6 again, or the message ending, gives the focus back to where it came from.
    QWidget* reachableAction() const;
    void focusAction(QWidget* from);
    // Shows a message in the navigator that holds `widget` (nothing when there is none).
    static void showFor(const QWidget* widget, const QString& text, Kind kind = Kind::Default, int durationMs = 4000);

signals:
    void messageShown(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reposition();
    // Notes the control the message keeps clear of, and follows its moves: a scroll that brings
    // it into view (after the focus has moved) moves it, or one of the widgets holding it.
    void keepClearOf(QWidget* control);
    // The lowest edge of the app bars shown above `y` (the bar is never drawn over one), in
    // the parent's coordinates; 0 when there is none.
    int appBarBottomAbove(int y) const;

    QLabel* m_label;
    QPushButton* m_action;
    QToolButton* m_close;
    QTimer m_timer;
    Kind m_kind = Kind::Default;
    QPointer<QWidget> m_raisedBy;
    // The control that raised the message and the widgets that hold it, up to the parent.
    QList<QPointer<QWidget>> m_followed;
    // Where the focus was before it moved to the action.
    QPointer<QWidget> m_focusBeforeAction;
    int m_duration = 0;
    std::function<void()> m_actionCallback;
    friend class Navigator;
};
