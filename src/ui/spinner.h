#pragma once
// The turning progress circle: three quarters of a ring that moves on 30 degrees a step. One
// drawing serves the busy button, the small busy indicators beside fields and buttons, and the
// icons that show a running task.
#include <QColor>
#include <QIcon>
#include <QTimer>
#include <QWidget>

class QPainter;

namespace ui {

// How far the circle turns a step, and how often it steps while shown.
constexpr int kSpinnerStep = 30;
constexpr int kSpinnerInterval = 60;

// Draws the circle fitted into `bounds` (its stroke inside), `angle` degrees on.
void paintSpinner(QPainter& painter, const QRectF& bounds, const QColor& colour, int angle);
// One frame of the circle as an icon of `size` pixels.
QIcon spinnerIcon(const QColor& colour, int size, int angle);

// The circle as a widget of `size` × `size` pixels. It turns only while shown, in the colour
// given, else in the theme's brand text colour read when it is painted. It takes no mouse
// presses: it stands where a button's picture would.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int size, QWidget* parent = nullptr);
    Spinner(const QColor& colour, int size, QWidget* parent = nullptr);
    void setColor(const QColor& colour);
    int angle() const { return m_angle; }
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_size;
    int m_angle = 0;
    QColor m_colour;
    QTimer m_timer;
};

} // namespace ui
