#pragma once
// Small widgets of the asset entry screens: the turning busy indicator and the line icons of
// their buttons (drawn in code; no icon font is shipped).
#include <QColor>
#include <QIcon>
#include <QTimer>
#include <QWidget>

namespace asset_entry {

// A turning arc, drawn in the theme's brand text colour (read when it is painted) or in a colour
// given. It turns only while it is shown.
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(int size, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_size;
    int m_angle = 0;
    QColor m_color;
    QTimer m_timer;
};

} // namespace asset_entry
