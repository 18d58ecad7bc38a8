#pragma once
// The dashboard's two drawn pictures: the sign-out button on its red disc and the turning
// progress circle (its line icons are the application's own, ui/app_icons.h).
#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace core_icons {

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
