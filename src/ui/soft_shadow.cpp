#include "soft_shadow.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace {
// Opacity of the shadow at signed distance s from the card's edge (negative inside), for a
// fade of half-width w: a smooth step from full at -w to nothing at +w.
qreal strength(qreal s, qreal w)
{
    const qreal t = qBound<qreal>(0.0, (w - s) / (2.0 * w), 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Fills a gradient's stops for the distances from `from` (position 0) to `to` (position 1).
template <typename Gradient>
void setStops(Gradient& gradient, const QColor& color, qreal from, qreal to, qreal w)
{
    constexpr int kStops = 12;
    for (int i = 0; i <= kStops; ++i) {
        const qreal position = qreal(i) / kStops;
        QColor c = color;
        c.setAlphaF(color.alphaF() * strength(from + (to - from) * position, w));
        gradient.setColorAt(position, c);
    }
}

// Fills `rect` in bands of a few dozen device rows. Qt's raster engine hands a translucent fill
// of more rows to the global thread pool in parts and waits for them: for a shadow's few
// hundred rows the hand-over costs more than the fill, and while the program starts the pool's
// one thread may be busy with other work.
template <typename Brush>
void fillInBands(QPainter& painter, const QRectF& rect, const Brush& brush)
{
    constexpr qreal kBandRows = 48;
    const qreal rows = kBandRows / painter.device()->devicePixelRatioF();
    for (qreal top = rect.top(); top < rect.bottom(); top += rows)
        painter.fillRect(QRectF(QPointF(rect.left(), top), QPointF(rect.right(), qMin(top + rows, rect.bottom()))), brush);
}
} // namespace

SoftShadow::SoftShadow(QWidget* card, int blur, QPoint offset, QColor color, int radius)
    : QWidget(card->parentWidget())
    , m_card(card)
    , m_blur(qMax(1, blur))
    , m_offset(offset)
    , m_color(color)
    , m_radius(qMax(0, radius))
{
    setObjectName(card->objectName() + QStringLiteral("Shadow"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    card->setProperty("softShadow", QVariant::fromValue<QObject*>(this));
    card->installEventFilter(this);
    connect(card, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
}

SoftShadow::~SoftShadow()
{
    if (m_card && m_card->property("softShadow").value<QObject*>() == this)
        m_card->setProperty("softShadow", QVariant());
}

SoftShadow* SoftShadow::of(const QWidget* card)
{
    return card ? qobject_cast<SoftShadow*>(card->property("softShadow").value<QObject*>()) : nullptr;
}

bool SoftShadow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_card) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
            follow();
            break;
        default:
            break;
        }
    }
    return false;
}

void SoftShadow::follow()
{
    if (!m_card)
        return;
    const int w = m_blur / 2;
    const QRect area = m_card->geometry().translated(m_offset).adjusted(-w, -w, w, w);
    setGeometry(area);
    setVisible(m_card->isVisibleTo(parentWidget()));
    stackUnder(m_card);
}

void SoftShadow::paintEvent(QPaintEvent*)
{
    if (!m_card)
        return;
    const qreal w = m_blur / 2.0;
    const qreal r = qMin<qreal>(m_radius, qMin(m_card->width(), m_card->height()) / 2.0);
    // The card's rectangle in this widget, cut into corners, edges and the middle: each part is
    // filled once, so no part is darkened twice.
    const QRectF card(w, w, m_card->width(), m_card->height());
    const qreal left = card.left(), top = card.top(), right = card.right() + 1, bottom = card.bottom() + 1;
    QPainter painter(this);
    painter.setPen(Qt::NoPen);

    const QColor full = [this, w, r] {
        QColor c = m_color;
        c.setAlphaF(m_color.alphaF() * strength(-r, w));
        return c;
    }();
    fillInBands(painter, QRectF(QPointF(left + r, top + r), QPointF(right - r, bottom - r)), full);

    // Edges: the gradient runs from the outer end of the fade (+w) to r inside the edge.
    const auto edge = [&](QRectF rect, QPointF outer, QPointF inner) {
        QLinearGradient gradient(outer, inner);
        setStops(gradient, m_color, w, -r, w);
        fillInBands(painter, rect, gradient);
    };
    edge(QRectF(QPointF(left + r, top - w), QPointF(right - r, top + r)), {0, top - w}, {0, top + r});
    edge(QRectF(QPointF(left + r, bottom - r), QPointF(right - r, bottom + w)), {0, bottom + w}, {0, bottom - r});
    edge(QRectF(QPointF(left - w, top + r), QPointF(left + r, bottom - r)), {left - w, 0}, {left + r, 0});
    edge(QRectF(QPointF(right - r, top + r), QPointF(right + w, bottom - r)), {right + w, 0}, {right - r, 0});

    // Corners: around each corner's circle, from its centre (r inside) to r + w out.
    const auto corner = [&](QPointF centre, QRectF rect) {
        QRadialGradient gradient(centre, r + w);
        setStops(gradient, m_color, -r, w, w);
        painter.fillRect(rect, gradient);
    };
    corner({left + r, top + r}, QRectF(QPointF(left - w, top - w), QPointF(left + r, top + r)));
    corner({right - r, top + r}, QRectF(QPointF(right - r, top - w), QPointF(right + w, top + r)));
    corner({left + r, bottom - r}, QRectF(QPointF(left - w, bottom - r), QPointF(left + r, bottom + w)));
    corner({right - r, bottom - r}, QRectF(QPointF(right - r, bottom - r), QPointF(right + w, bottom + w)));
}
