#pragma once
// The round button laid over a picture (the camera button on a member's photo). Whatever the
// picture beneath it, it reads the same: a solid disc in the brand fill with its icon in the
// fill's text colour, inside a ring in the theme's surface colour, so either the ring stands
// out from the picture or the disc stands out from the ring; its focus ring is drawn outside
// that ring, against the ring itself. The look comes from the theme when it is painted.
#include "ui/app_icons.h"

#include <QPushButton>

namespace ui {

class PhotoButton : public QPushButton {
    Q_OBJECT
public:
    // `tip` is the tool tip and the accessible name.
    PhotoButton(Icon icon, const QString& tip, QWidget* parent = nullptr);

    // The whole button, rings included, is a square of this side.
    static constexpr int kSide = 44;
    // The disc's diameter.
    static constexpr int kDisc = 34;

    QSize sizeHint() const override { return QSize(kSide, kSide); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    Icon m_icon;
};

} // namespace ui
