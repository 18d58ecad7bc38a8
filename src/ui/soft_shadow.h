#pragma once
// A soft shadow under a card: a widget of its own, placed just below the card among its
// siblings, that follows the card's place and size. It paints the shadow with gradients, so it
// costs a few fills; QGraphicsDropShadowEffect would render the whole card off screen and blur
// it on every repaint of anything inside (a blinking text cursor included).
#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class SoftShadow : public QWidget {
    Q_OBJECT
public:
    // blur: how far the shadow fades out around the card's edge; radius: the card's corners.
    SoftShadow(QWidget* card, int blur, QPoint offset, QColor color, int radius);
    // Forgets itself on its card, so `of()` answers null once the shadow is gone.
    ~SoftShadow() override;

    // The shadow of that card, or null when it has none.
    static SoftShadow* of(const QWidget* card);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QPointer<QWidget> m_card;
    int m_blur;
    QPoint m_offset;
    QColor m_color;
    int m_radius;
};
