#pragma once
// The button that starts a request. While busy it shows a turning circle (and its busy text,
// when it has one) in place of its label, takes no press (it is disabled) and keeps the
// keyboard focus: a disabled button would otherwise hand the focus to the next control, so a
// second Space or Enter would press that one. When the request ends it is enabled again with
// the focus still on it.
#include <QIcon>
#include <QPushButton>
#include <QTimer>

namespace ui {

class BusyButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy WRITE setBusy)
public:
    explicit BusyButton(const QString& text = {}, QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

    // The label and icon when not busy (setText and setIcon would be replaced while busy).
    void setIdleText(const QString& text);
    QString idleText() const { return m_idleText; }
    void setIdleIcon(const QIcon& icon);
    // The label while busy; empty (the default): the circle alone.
    void setBusyText(const QString& text);
    // The circle's colour; by default the colour of the button's text.
    void setSpinnerColor(const QColor& color) { m_spinnerColor = color; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void apply();
    QRect spinnerRect() const;

    QString m_idleText;
    QString m_busyText;
    QIcon m_idleIcon;
    QColor m_spinnerColor;
    QTimer m_turn;
    int m_angle = 0;
    bool m_busy = false;
    bool m_styledBusy = false;
    bool m_keepFocus = false;
    QSize m_idleHint;
};

} // namespace ui
