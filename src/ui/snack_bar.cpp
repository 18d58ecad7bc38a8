#include "snack_bar.h"

#include "app_icons.h"
#include "navigator.h"
#include "labels.h"
#include "plain_label.h"
#include "style.h"

#include <QApplication>

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace {

QString kindName(SnackBar::Kind kind)
{
    switch (kind) {
    case SnackBar::Kind::Error:
        return QStringLiteral("error");
    case SnackBar::Kind::Warning:
        return QStringLiteral("warning");
    case SnackBar::Kind::Success:
        return QStringLiteral("success");
    case SnackBar::Kind::Info:
        return QStringLiteral("info");
    case SnackBar::Kind::Default:
        break;
    }
    return QStringLiteral("default");
}

} // namespace

SnackBar::SnackBar(QWidget* parent)
    : QFrame(parent)
    , m_label(new PlainLabel(this))
    , m_action(new QPushButton(this))
    , m_close(new QToolButton(this))
{
    setObjectName(QStringLiteral("snackBar"));
    m_label->setObjectName(QStringLiteral("snackBarText"));
    m_label->setWordWrap(true);
    m_action->setObjectName(QStringLiteral("snackBarAction"));
    m_action->setFlat(true);
    m_action->hide();
    m_close->setObjectName(QStringLiteral("snackBarClose"));
    // The close button's cross, in the message's text colour.
    m_close->setIcon(ui::icon(ui::Icon::Clear, Qt::white));
    m_close->setIconSize(QSize(16, 16));
    m_close->setAutoRaise(true);
    m_close->setToolTip(QStringLiteral("Funga"));
    m_close->setAccessibleName(QStringLiteral("Funga"));
    // A press does not take the keyboard focus from the page; Escape is the keyboard's way.
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->hide();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 8, 10);
    layout->addWidget(m_label, 1);
    layout->addWidget(m_action);
    layout->addWidget(m_close);
    connect(m_close, &QToolButton::clicked, this, &SnackBar::hideMessage);
    // Escape reaches the window's navigator (the parent) when no widget took it. The navigator
    // creates its message bar before it installs its own filter, which closes a dismissible
    // overlay on Escape; filters run newest first, so an overlay still takes the key first.
    if (parent)
        parent->installEventFilter(this);
    setAutoFillBackground(true);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SnackBar::hideMessage);
    // The message keeps clear of the control that has the focus, whichever it is now: a field
    // that the user moves on to (or that the screen focuses) is not covered while it is typed in.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!isVisible() || !now || !parentWidget() || !parentWidget()->isAncestorOf(now) || isAncestorOf(now))
            return;
        keepClearOf(now);
        reposition();
    });
    connect(m_action, &QPushButton::clicked, this, [this] {
        auto cb = m_actionCallback;
        hideMessage();
        if (cb)
            cb();
    });
}

// Each kind's fill carries white text at 4.5:1 or more, in both themes.
QColor SnackBar::colorOf(Kind kind)
{
    switch (kind) {
    case Kind::Error:
        return style::colours().danger;
    case Kind::Warning:
        return QColor(0x8A, 0x4B, 0x00);
    case Kind::Success:
        return style::colours().successFill;
    case Kind::Info:
        return QColor(0x15, 0x65, 0xC0);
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
    ui::setRole(this, "snackKind", kindName(kind));
    // The control that raised the message (it holds the focus after a press, or Enter in it):
    // the message is placed where it leaves that control in sight.
    QWidget* focus = QApplication::focusWidget();
    keepClearOf(focus && parentWidget() && parentWidget()->isAncestorOf(focus) && !isAncestorOf(focus) ? focus : nullptr);
    m_actionCallback = std::move(action);
    m_action->setText(actionText);
    m_action->setToolTip(actionText.isEmpty() ? QString() : QStringLiteral("%1 (F6)").arg(actionText));
    m_action->setVisible(!actionText.isEmpty());
    m_close->setVisible(durationMs <= 0);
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
    const bool hadFocus = m_action->hasFocus();
    QFrame::hide();
    // The focus does not stay behind on the hidden bar (nor jump along the window's chain).
    if (hadFocus && m_focusBeforeAction && m_focusBeforeAction->isVisible() && m_focusBeforeAction->isEnabled())
        m_focusBeforeAction->setFocus(Qt::OtherFocusReason);
    m_focusBeforeAction = nullptr;
}

QWidget* SnackBar::reachableAction() const
{
    return isVisible() && m_action->isVisibleTo(this) && m_action->isEnabled() ? m_action : nullptr;
}

void SnackBar::focusAction(QWidget* from)
{
    if (!reachableAction())
        return;
    if (from && from != m_action && !isAncestorOf(from))
        m_focusBeforeAction = from;
    m_action->setFocus(Qt::TabFocusReason);
}

void SnackBar::clear()
{
    hideMessage();
    m_label->clear();
    m_action->setText(QString());
}

void SnackBar::keepClearOf(QWidget* control)
{
    for (const QPointer<QWidget>& w : std::as_const(m_followed))
        if (w)
            w->removeEventFilter(this);
    m_followed.clear();
    m_raisedBy = control;
    for (QWidget* w = control; w && w != parentWidget(); w = w->parentWidget()) {
        w->installEventFilter(this);
        m_followed << w;
    }
}

int SnackBar::appBarBottomAbove(int y) const
{
    QWidget* p = parentWidget();
    int bottom = 0;
    for (QWidget* w : p->findChildren<QWidget*>()) {
        if (!w->property("appBar").toBool() || !w->isVisible())
            continue;
        const QRect bar(w->mapTo(p, QPoint(0, 0)), w->size());
        if (bar.top() < y)
            bottom = std::max(bottom, bar.bottom() + 1);
    }
    return bottom;
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && watched != parent()) {
        if (isVisible())
            reposition();
        return false;
    }
    if (watched == parent() && event->type() == QEvent::KeyPress && reachableAction()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F6 && key->modifiers() == Qt::NoModifier) {
            if (m_action->hasFocus()) {
                if (m_focusBeforeAction && m_focusBeforeAction->isVisible() && m_focusBeforeAction->isEnabled())
                    m_focusBeforeAction->setFocus(Qt::OtherFocusReason);
            } else {
                focusAction(QApplication::focusWidget());
            }
            return true;
        }
    }
    if (watched == parent() && event->type() == QEvent::KeyPress && isVisible() && m_duration <= 0) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            hideMessage();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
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
    QRect bar((p->width() - w) / 2, p->height() - h - 16, w, h);
    if (m_raisedBy && m_raisedBy->isVisible()) {
        // At the bottom unless that covers the control that raised the message (or has the
        // focus since); then just above it, or just below it when there is no room above.
        // Above it means below the page's app bar, never over it.
        constexpr int gap = 8;
        const QRect control(m_raisedBy->mapTo(p, QPoint(0, 0)), m_raisedBy->size());
        if (bar.intersects(control.adjusted(-gap, -gap, gap, gap))) {
            if (control.top() - gap - h >= appBarBottomAbove(control.top()) + gap)
                bar.moveBottom(control.top() - gap - 1);
            else if (control.bottom() + gap + h <= p->height() - gap)
                bar.moveTop(control.bottom() + gap + 1);
        }
    }
    setGeometry(bar);
}

void SnackBar::showFor(const QWidget* widget, const QString& text, Kind kind, int durationMs)
{
    if (Navigator* nav = Navigator::of(widget))
        nav->snackBar()->show(text, kind, durationMs);
}
