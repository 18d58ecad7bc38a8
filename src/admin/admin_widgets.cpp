#include "admin_widgets.h"

#include "ui/app_bar.h"
#include "ui/icon_canvas.h"
#include "ui/labels.h"
#include "ui/style.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace admin_ui {

namespace {

void drawGlyph(QPainter& p, Glyph glyph, qreal s, const QColor& color)
{
    const qreal w = qMax(1.5, s / 12.0);
    QPen pen(color, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    auto r = [s](qreal x, qreal y, qreal ww, qreal hh) { return QRectF(x * s, y * s, ww * s, hh * s); };
    auto pt = [s](qreal x, qreal y) { return QPointF(x * s, y * s); };
    switch (glyph) {
    case Glyph::Save:
        p.drawRoundedRect(r(0.15, 0.15, 0.7, 0.7), s * 0.06, s * 0.06);
        p.drawRect(r(0.3, 0.15, 0.4, 0.22));
        p.drawEllipse(r(0.4, 0.5, 0.2, 0.2));
        break;
    case Glyph::List:
        for (qreal y : {0.28, 0.5, 0.72}) {
            p.drawPoint(pt(0.18, y));
            p.drawLine(pt(0.32, y), pt(0.85, y));
        }
        break;
    case Glyph::Search:
        p.drawEllipse(r(0.15, 0.15, 0.48, 0.48));
        p.drawLine(pt(0.56, 0.56), pt(0.85, 0.85));
        break;
    case Glyph::Delete:
        p.drawLine(pt(0.18, 0.25), pt(0.82, 0.25));
        p.drawLine(pt(0.4, 0.25), pt(0.42, 0.14));
        p.drawLine(pt(0.42, 0.14), pt(0.58, 0.14));
        p.drawLine(pt(0.58, 0.14), pt(0.6, 0.25));
        p.drawRoundedRect(r(0.26, 0.25, 0.48, 0.6), s * 0.05, s * 0.05);
        p.drawLine(pt(0.42, 0.4), pt(0.42, 0.72));
        p.drawLine(pt(0.58, 0.4), pt(0.58, 0.72));
        break;
    case Glyph::Edit: {
        QPainterPath path;
        path.moveTo(pt(0.18, 0.82));
        path.lineTo(pt(0.22, 0.64));
        path.lineTo(pt(0.66, 0.2));
        path.lineTo(pt(0.8, 0.34));
        path.lineTo(pt(0.36, 0.78));
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(pt(0.58, 0.28), pt(0.72, 0.42));
        break;
    }
    case Glyph::History:
        p.drawArc(r(0.16, 0.16, 0.68, 0.68), 200 * 16, -310 * 16);
        p.drawLine(pt(0.5, 0.32), pt(0.5, 0.52));
        p.drawLine(pt(0.5, 0.52), pt(0.64, 0.62));
        p.drawLine(pt(0.13, 0.36), pt(0.2, 0.52));
        p.drawLine(pt(0.2, 0.52), pt(0.34, 0.44));
        break;
    case Glyph::CheckCircle:
        p.drawEllipse(r(0.12, 0.12, 0.76, 0.76));
        p.drawLine(pt(0.32, 0.5), pt(0.45, 0.63));
        p.drawLine(pt(0.45, 0.63), pt(0.68, 0.38));
        break;
    case Glyph::Map: {
        QPolygonF fold{pt(0.12, 0.22), pt(0.37, 0.14), pt(0.63, 0.24), pt(0.88, 0.16), pt(0.88, 0.78),
                       pt(0.63, 0.86), pt(0.37, 0.76), pt(0.12, 0.84)};
        p.drawPolygon(fold);
        p.drawLine(pt(0.37, 0.14), pt(0.37, 0.76));
        p.drawLine(pt(0.63, 0.24), pt(0.63, 0.86));
        break;
    }
    case Glyph::Reload:
        p.drawArc(r(0.18, 0.18, 0.64, 0.64), 60 * 16, 280 * 16);
        p.drawLine(pt(0.66, 0.2), pt(0.8, 0.2));
        p.drawLine(pt(0.8, 0.2), pt(0.78, 0.36));
        break;
    case Glyph::Security: {
        QPainterPath shield;
        shield.moveTo(pt(0.5, 0.1));
        shield.lineTo(pt(0.82, 0.22));
        shield.cubicTo(pt(0.82, 0.58), pt(0.68, 0.8), pt(0.5, 0.9));
        shield.cubicTo(pt(0.32, 0.8), pt(0.18, 0.58), pt(0.18, 0.22));
        shield.closeSubpath();
        p.drawPath(shield);
        p.drawLine(pt(0.36, 0.5), pt(0.46, 0.6));
        p.drawLine(pt(0.46, 0.6), pt(0.64, 0.4));
        break;
    }
    case Glyph::PersonAdd:
        p.drawEllipse(r(0.18, 0.14, 0.3, 0.3));
        p.drawArc(r(0.06, 0.52, 0.54, 0.6), 0, 180 * 16);
        p.drawLine(pt(0.68, 0.42), pt(0.92, 0.42));
        p.drawLine(pt(0.8, 0.3), pt(0.8, 0.54));
        break;
    case Glyph::Person:
        p.drawEllipse(r(0.34, 0.12, 0.32, 0.32));
        p.drawArc(r(0.18, 0.52, 0.64, 0.66), 0, 180 * 16);
        break;
    }
}

} // namespace

QPixmap pixmap(Glyph glyph, const QColor& color, int size)
{
    QPixmap pm = ui::iconCanvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    drawGlyph(p, glyph, size, color);
    return pm;
}

QIcon icon(Glyph glyph, const QColor& color, int size)
{
    return QIcon(pixmap(glyph, color, size));
}

void setUpPage(PageScaffold* page, const QString& reloadButtonName, std::function<void()> reload)
{
    QToolButton* button = page->appBar()->addAction(QStringLiteral("Pakia upya"), reloadButtonName, QStringLiteral("Pakia upya"));
    // The app bar is a filled surface in both themes; its icons are drawn in the colour of its text.
    button->setIcon(icon(Glyph::Reload, style::colours().onFill, 20));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    QObject::connect(button, &QToolButton::clicked, page, reload);
    auto* f5 = new QShortcut(QKeySequence::Refresh, page);
    QObject::connect(f5, &QShortcut::activated, page, std::move(reload));
}

QFrame* card(const QString& objectName, QVBoxLayout*& layout)
{
    auto* frame = new QFrame();
    frame->setObjectName(objectName);
    frame->setProperty("outlinedCard", true);
    layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    return frame;
}

QLabel* heading(const QString& text, const QString& objectName)
{
    return ui::boldLabel(text, nullptr, objectName, 1.1);
}

} // namespace admin_ui

AdminBusyButton::AdminBusyButton(const QString& text, const QString& busyText, admin_ui::Glyph glyph, QWidget* parent)
    : ui::BusyButton(text, parent)
{
    ui::setVariant(this, QStringLiteral("primary"));
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(18, 18));
    setSpinnerColor(style::colours().onFill);
    setBusyText(busyText);
    setIdleIcon(admin_ui::icon(glyph, style::colours().onFill, 18));
}

void AdminBusyButton::setTexts(const QString& text, const QString& busyText)
{
    setIdleText(text);
    setBusyText(busyText);
}
