#pragma once
// The bar that shows work of unknown length where a screen has room for a line, not a circle
// (the top edge of a body, the waiting windows): a segment in the theme's brand text colour
// that runs along a track in the divider colour, so it reads the same on the page in both
// themes. It moves only while shown. It is a progress bar with no range, so a screen's tests
// and assistive tools see it as one.
#include <QProgressBar>
#include <QTimer>

namespace ui {

class BusyBar : public QProgressBar {
    Q_OBJECT
public:
    // `height`: the bar's thickness in pixels; its width follows the layout.
    explicit BusyBar(int height, QWidget* parent = nullptr);
    // How far along the track the segment is (0 to 99).
    int phase() const { return m_phase; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer m_timer;
    int m_phase = 0;
};

} // namespace ui
