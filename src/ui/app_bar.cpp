/*
 * Builds the top bar of a page and the page frame that sets one above its content. A press on the
 * back button first emits the bar's signal, then asks the Navigator found from the bar to pop the
 * page. Action buttons go into a nested layout at the right end, in the order they are added. The
 * page frame starts with a scrolling body, which can be swapped for a plain widget.
 */
#include "app_bar.h"

#include "busy_button.h"

#include "navigator.h"
#include "plain_label.h"
#include "style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

AppBar::AppBar(const QString& title, QWidget* parent)
    : QFrame(parent)
    , m_back(new QToolButton(this))
    , m_title(new PlainLabel(title, this))
    , m_actions(new QHBoxLayout())
{
    setObjectName(QStringLiteral("appBar"));
    setProperty("appBar", true);
    setAutoFillBackground(true);
    setMinimumHeight(56);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setText(QStringLiteral("←"));
    m_back->setToolTip(QStringLiteral("Rudi"));
    m_back->setAutoRaise(true);
    m_title->setObjectName(QStringLiteral("appBarTitle"));
    QFont f = m_title->font();
    f.setPointSizeF(f.pointSizeF() * 1.35);
    f.setBold(true);
    m_title->setFont(f);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 12, 4);
    layout->addWidget(m_back);
    // The stretch of 1 gives the title the spare width, which keeps the actions at the right edge.
    layout->addWidget(m_title, 1);
    layout->addLayout(m_actions);
    // Directly connected slots run before the pop; without a Navigator the signal is all that
    // happens.
    connect(m_back, &QToolButton::clicked, this, [this] {
        emit backRequested();
        if (Navigator* nav = Navigator::of(this))
            nav->popPage(this);
    });
}

void AppBar::setTitle(const QString& title)
{
    m_title->setText(title);
}

QString AppBar::title() const
{
    return m_title->text();
}

ui::BusyButton* AppBar::addBusyAction(ui::Icon icon, const QString& objectName, const QString& toolTip, int iconSize)
{
    auto* button = new ui::BusyButton(QString(), this);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    // The ink is read once, here, so the icon keeps it when the colours change later.
    button->setIdleIcon(ui::icon(icon, style::colours().onFill));
    button->setSpinnerColor(style::colours().onFill);
    button->setIconSize(QSize(iconSize, iconSize));
    button->setCursor(Qt::PointingHandCursor);
    m_actions->addWidget(button);
    return button;
}

QToolButton* AppBar::addAction(const QString& text, const QString& objectName, const QString& toolTip)
{
    auto* b = new QToolButton(this);
    b->setText(text);
    b->setObjectName(objectName);
    b->setToolTip(toolTip.isEmpty() ? text : toolTip);
    b->setAutoRaise(true);
    m_actions->addWidget(b);
    return b;
}

void AppBar::setBackVisible(bool visible)
{
    m_back->setVisible(visible);
}

PageScaffold::PageScaffold(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_appBar(new AppBar(title, this))
    , m_body(new QWidget())
    , m_scroll(new QScrollArea(this))
{
    m_body->setObjectName(QStringLiteral("pageBody"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidget(m_body);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_appBar);
    layout->addWidget(m_scroll, 1);
}

void PageScaffold::setFixedBody(QWidget* body)
{
    layout()->removeWidget(m_scroll);
    m_scroll->hide();
    // The area is deleted only once control is back in the event loop, hence the hide first. It
    // takes the old body with it, so a pointer from an earlier body() call must not be kept.
    m_scroll->deleteLater();
    m_body = body;
    body->setParent(this);
    static_cast<QVBoxLayout*>(layout())->addWidget(body, 1);
}
