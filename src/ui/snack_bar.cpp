#include "snack_bar.h"

#include "navigator.h"
#include "plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

SnackBar::SnackBar(QWidget* parent)
    : QFrame(parent)
    , m_label(new PlainLabel(this))
    , m_action(new QPushButton(this))
{
    setObjectName(QStringLiteral("snackBar"));
    m_label->setObjectName(QStringLiteral("snackBarText"));
    m_label->setWordWrap(true);
    m_action->setObjectName(QStringLiteral("snackBarAction"));
    m_action->setFlat(true);
    m_action->hide();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 8, 10);
    layout->addWidget(m_label, 1);
    layout->addWidget(m_action);
    setAutoFillBackground(true);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SnackBar::hideMessage);
    connect(m_action, &QPushButton::clicked, this, [this] {
        auto cb = m_actionCallback;
        hideMessage();
        if (cb)
            cb();
    });
}

QColor SnackBar::colorOf(Kind kind)
{
    switch (kind) {
    case Kind::Error:
        return QColor(0xD3, 0x2F, 0x2F);
    case Kind::Warning:
        return QColor(0xF5, 0x7C, 0x00);
    case Kind::Success:
        return QColor(0x38, 0x8E, 0x3C);
    case Kind::Info:
        return QColor(0x19, 0x76, 0xD2);
    case Kind::Default:
        break;
    }
    return QColor(0x32, 0x32, 0x32);
}

void SnackBar::show(const QString& text, Kind kind, int durationMs, const QString& actionText, std::function<void()> action)
{
    m_kind = kind;
    m_duration = durationMs;
    m_label->setText(text);
    const QColor bg = colorOf(kind);
    setStyleSheet(QStringLiteral("QFrame#snackBar { background: %1; border-radius: 6px; } QLabel { color: white; } QPushButton { color: #FFEB3B; font-weight: bold; }").arg(bg.name()));
    m_actionCallback = std::move(action);
    m_action->setText(actionText);
    m_action->setVisible(!actionText.isEmpty());
    QFrame::show();
    raise();
    reposition();
    if (durationMs > 0)
        m_timer.start(durationMs);
    else
        m_timer.stop();
    emit messageShown(text);
}

void SnackBar::hideMessage()
{
    m_timer.stop();
    m_actionCallback = {};
    QFrame::hide();
}

QString SnackBar::text() const
{
    return m_label->text();
}

void SnackBar::reposition()
{
    QWidget* p = parentWidget();
    if (!p)
        return;
    const int w = qMin(p->width() - 24, 640);
    const int h = heightForWidth(w) > 0 ? heightForWidth(w) : sizeHint().height();
    setGeometry((p->width() - w) / 2, p->height() - h - 16, w, h);
}

void SnackBar::showFor(const QWidget* widget, const QString& text, Kind kind, int durationMs)
{
    if (Navigator* nav = Navigator::of(widget))
        nav->snackBar()->show(text, kind, durationMs);
}
