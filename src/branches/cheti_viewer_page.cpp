/*
 * Shows one certificate in an embedded web view and replaces it with a message when the address is
 * refused or the load fails. The constructor builds the page and starts a coroutine that checks
 * the address, creates the view and waits for the load. The coroutine records the outcome in
 * _isLoading and _error, and refresh() turns those into the visible page, so state is set first
 * and refresh() called after.
 */
#include "cheti_viewer_page.h"

#include "branch_record.h"
#include "platform/app_error.h"
#include "platform/web_view.h"
#include "ui/app_bar.h"
#include "ui/state_stack.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QPointer>
#include <QVBoxLayout>

ChetiViewerPage::ChetiViewerPage(QString path, QString name, QWidget* parent)
    : QWidget(parent)
    , chetiPath(std::move(path))
    , jinaTawi(std::move(name))
{
    setObjectName(QStringLiteral("chetiViewerPage"));
    m_scaffold = new PageScaffold(jinaTawi, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    m_stack = new ui::StateStack();
    m_stack->loadingIndicator()->setObjectName(QStringLiteral("chetiSpinner"));
    m_stack->messageLabel()->setObjectName(QStringLiteral("chetiError"));
    m_viewHolder = new QWidget();
    m_viewHolder->setObjectName(QStringLiteral("chetiView"));
    auto* holderLayout = new QVBoxLayout(m_viewHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    m_stack->setContent(m_viewHolder);
    m_scaffold->setFixedBody(m_stack);
    // Puts up the loading page before the coroutine starts: that runs at once up to its first
    // wait, so a refused address is already reported when the constructor returns.
    refresh();
    // initState: start without waiting.
    _initWindowsWebView();
}

// Defined here because WebView is only forward declared in the header, and unique_ptr needs the
// full type to delete it.
ChetiViewerPage::~ChetiViewerPage() = default;

void ChetiViewerPage::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool back = (event->key() == Qt::Key_Escape && mods == Qt::NoModifier)
        || (event->key() == Qt::Key_Left && mods == Qt::AltModifier);
    QToolButton* button = m_scaffold->appBar()->backButton();
    // With the back button hidden or disabled the keys do nothing special and go on to the base
    // class.
    if (back && button->isVisible() && button->isEnabled()) {
        event->accept();
        button->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ChetiViewerPage::refresh()
{
    if (_isLoading)
        m_stack->showLoading();
    else if (!_error.isEmpty())
        m_stack->showMessage(_error);
    else
        m_stack->showContent();
}

QCoro::Task<void> ChetiViewerPage::_initWindowsWebView()
{
    // The page may be closed while the load is pending. After the wait, self is tested before any
    // member is touched, on the success path and in the catch block.
    QPointer<ChetiViewerPage> self = this;
    const QString prefix = QStringLiteral("Imeshindwa kufungua cheti (Windows): ");
    try {
        // Only web addresses: a server path becomes an address under its uploads folder.
        QString refused;
        const QUrl url = branch_record::certificateAddress(chetiPath, &refused);
        if (!url.isValid())
            throw PlatformError(refused);
        std::unique_ptr<WebView> view = WebViewFactory::instance().open(m_viewHolder);
        m_viewHolder->layout()->addWidget(view->widget());
        // The page owns the view from before the load starts, so the view outlives this wait and
        // goes when the page does.
        _controller = std::move(view);
        co_await _controller->load(url, branch_record::requestTimeout());
        if (!self)
            co_return;
        _ready = true;
        _isLoading = false;
        refresh();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        _isLoading = false;
        _ready = false;
        _error = prefix + errorText(e);
        refresh();
    }
}
