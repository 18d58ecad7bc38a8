#include "core_icons.h"

#include "ui/app_icons.h"
#include "ui/icon_canvas.h"
#include "ui/style.h"

#include <QPainter>

namespace core_icons {

QIcon signOutIcon(int size)
{
    const style::Colours& c = style::colours();
    QPixmap pm = ui::iconCanvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c.danger);
    p.drawEllipse(QRectF(0, 0, size, size));
    const qreal inner = size * 0.66;
    const qreal at = (size - inner) / 2;
    ui::icon(ui::Icon::Logout, c.onFill).paint(&p, QRectF(at, at, inner, inner).toRect());
    p.end();
    return QIcon(pm);
}

QIcon spinnerIcon(const QColor& color, int size, int angle)
{
    QPixmap pm = ui::iconCanvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = qMax(2.0, size / 8.0);
    p.setPen(QPen(color, w, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(w, w, size - 2 * w, size - 2 * w), -angle * 16, 270 * 16);
    return QIcon(pm);
}

} // namespace core_icons

SpinnerWidget::SpinnerWidget(const QColor& color, int size, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(60);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void SpinnerWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = qMax(2.0, width() / 8.0);
    p.setPen(QPen(m_color, w, Qt::SolidLine, Qt::RoundCap));
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

void SpinnerWidget::showEvent(QShowEvent*)
{
    m_timer.start();
}

void SpinnerWidget::hideEvent(QHideEvent*)
{
    m_timer.stop();
}
