/*
 * Switches one body between a loading page, a message page and a content widget. The loading page
 * is the first one added, so it is current until another is shown. The message page is built by
 * the first call that needs its label. Setting the content does not bring it forward: a call to
 * show it must follow.
 */
#include "state_stack.h"

#include "ui/labels.h"
#include "ui/spinner.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace ui {

namespace {

QScrollArea* plainScrollArea(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    // The inner widget grows to fill the viewport, which gives the stretches around a message room
    // to centre it; a widget that needs more height scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

} // namespace

StateStack::StateStack(QWidget* parent)
    : QStackedWidget(parent)
{
    m_loadingPage = new QWidget(this);
    auto* v = new QVBoxLayout(m_loadingPage);
    m_loadingIndicator = new Spinner(kLoadingSpinnerSize, m_loadingPage);
    m_loadingIndicator->setObjectName(QStringLiteral("loadingIndicator"));
    v->addStretch(1);
    v->addWidget(m_loadingIndicator, 0, Qt::AlignCenter);
    v->addStretch(1);
    addWidget(m_loadingPage);
}

QLabel* StateStack::messageLabel()
{
    if (m_message)
        return m_message;
    QScrollArea* scroll = plainScrollArea(this);
    auto* page = new QWidget();
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(24, 24, 24, 24);
    m_message = plainLabel(QString(), page, QStringLiteral("stateMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addStretch(1);
    v->addWidget(m_message);
    v->addStretch(1);
    scroll->setWidget(page);
    m_messagePage = scroll;
    addWidget(m_messagePage);
    return m_message;
}

QPushButton* StateStack::addRetry(std::function<void()> retry)
{
    QLabel* text = messageLabel();
    auto* column = static_cast<QVBoxLayout*>(text->parentWidget()->layout());
    auto* sign = new QLabel(text->parentWidget());
    sign->setObjectName(QStringLiteral("errorSign"));
    sign->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
    // The column starts as stretch, text, stretch: the sign goes in at 1 and pushes the text to 2,
    // so the index is looked up again for the button, which lands at 3.
    column->insertWidget(column->indexOf(text), sign, 0, Qt::AlignCenter);
    auto* button = new QPushButton(QStringLiteral("Jaribu tena"), text->parentWidget());
    button->setObjectName(QStringLiteral("retryButton"));
    setVariant(button, QStringLiteral("primary"));
    connect(button, &QPushButton::clicked, this, std::move(retry));
    column->insertWidget(column->indexOf(text) + 1, button, 0, Qt::AlignCenter);
    return button;
}

void StateStack::setContent(QWidget* content)
{
    if (m_content) {
        removeWidget(m_content);
        // removeWidget() only takes the page out of the stack, so the old content must be deleted
        // here; deferring it lets a handler inside that content replace it.
        m_content->deleteLater();
    }
    m_content = content;
    m_scroll = qobject_cast<QScrollArea*>(content);
    addWidget(m_content);
}

QVBoxLayout* StateStack::setScrollingColumn(const QString& scrollName, const QString& columnName)
{
    QScrollArea* scroll = plainScrollArea(this);
    scroll->setObjectName(scrollName);
    auto* column = new QWidget();
    column->setObjectName(columnName);
    auto* layout = new QVBoxLayout(column);
    scroll->setWidget(column);
    setContent(scroll);
    return layout;
}

void StateStack::showLoading()
{
    setCurrentWidget(m_loadingPage);
}

void StateStack::showMessage(const QString& text)
{
    // This must come first: on first use it creates the message page that the next line shows.
    messageLabel()->setText(text);
    setCurrentWidget(m_messagePage);
}

void StateStack::showContent()
{
    if (m_content)
        setCurrentWidget(m_content);
}

bool StateStack::isLoadingShown() const
{
    return currentWidget() == m_loadingPage;
}

QString StateStack::message() const
{
    return m_message && currentWidget() == m_messagePage ? m_message->text() : QString();
}

} // namespace ui
