#pragma once
// Small line icons drawn in code for the sign-in screen and the dashboard (no icon font is
// shipped with the application).
#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace core_icons {

enum class Glyph { Email, Lock, Language, Building, Sync, DarkMode, LightMode, Key, Logout, Check, Menu };

QPixmap pixmap(Glyph glyph, const QColor& color, int size);
QIcon icon(Glyph glyph, const QColor& color, int size = 24);
// The sign-out button's picture: a white sign-out glyph on a red disc, so it reads as red and
// stands out on the app bars of both themes.
QIcon signOutIcon(int size);
// One frame of a turning progress circle, `angle` degrees on.
QIcon spinnerIcon(const QColor& color, int size, int angle);

} // namespace core_icons

#include <QTimer>
#include <QWidget>

// A small turning progress circle (the busy state of a button).
class SpinnerWidget : public QWidget {
public:
    explicit SpinnerWidget(const QColor& color, int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QColor m_color;
    QTimer m_timer;
    int m_angle = 0;
};
