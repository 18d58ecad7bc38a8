#include "busy_bar.h"

#include "ui/spinner.h"
#include "ui/style.h"

#include <QPainter>
#include <QPainterPath>

namespace ui {

namespace {
// The segment covers this share of the track and moves on 4 % of it a step.
constexpr double kSegment = 0.3;
constexpr int kStep = 4;
} // namespace

BusyBar::BusyBar(int height, QWidget* parent)
    : QProgressBar(parent)
{
    setRange(0, 0);
    setTextVisible(false);
    setFixedHeight(height);
    setMinimumWidth(4 * height);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(kSpinnerInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + kStep) % 100;
        update();
    });
}

void BusyBar::paintEvent(QPaintEvent*)
{
    const style::Colours& c = style::colours();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track(rect());
    const qreal radius = std::min<qreal>(track.height() / 2, 3);
    QPainterPath clip;
    clip.addRoundedRect(track, radius, radius);
    p.setClipPath(clip);
    p.fillRect(track, c.divider);
    // The segment's centre runs from the left edge to the right one, so some of it is always in
    // sight.
    const qreal length = track.width() * kSegment;
    const qreal start = track.width() * m_phase / 100.0 - length / 2;
    p.fillRect(QRectF(start, 0, length, track.height()), c.brandText);
}

void BusyBar::showEvent(QShowEvent* event)
{
    m_timer.start();
    QProgressBar::showEvent(event);
}

void BusyBar::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QProgressBar::hideEvent(event);
}

} // namespace ui
