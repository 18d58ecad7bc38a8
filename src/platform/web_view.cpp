#include "web_view.h"

#include "app_error.h"
#include "module_loader.h"
#include "web_view_module/web_view_engine.h"

#include <QChildEvent>
#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <qcoro/qcorosignal.h>

// Qt's setter of the context that every OpenGL context of the application shares with
// (QOpenGLContext::globalShareContext() reads it); exported by Qt GUI, declared in no public
// header.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

WebViewFactory* g_factory = nullptr;
CreateWebViewEngine g_entry = nullptr;
QString g_loadError;

// Ends a load: the engine's callback or the deadline, whichever comes first.
class LoadWait : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void end(bool ok, const QString& error)
    {
        if (m_ended)
            return;
        m_ended = true;
        emit ended(ok, error);
    }
    bool m_ended = false;
signals:
    void ended(bool ok, const QString& error);
};

class ModuleWebView : public WebView {
public:
    explicit ModuleWebView(std::unique_ptr<WebViewEngine> engine)
        : m_engine(std::move(engine)), m_widget(m_engine->widget()) {}
    ~ModuleWebView() override
    {
        // The widget belongs to its parent; the engine object goes with the view.
        m_engine.release();
    }
    QWidget* widget() override { return m_widget; }

    QCoro::Task<void> load(QUrl url, std::chrono::milliseconds timeout) override
    {
        QPointer<QWidget> widget = m_widget;
        if (!widget)
            throw PlatformError(QStringLiteral("Web view imefungwa"));
        auto* wait = new LoadWait(widget);
        QPointer<LoadWait> guard = wait;
        QTimer::singleShot(timeout, wait, [wait] { wait->end(false, QStringLiteral("timeout")); });
        bool ok = false;
        QString error;
        bool timedOut = false;
        QObject::connect(wait, &LoadWait::ended, wait, [&ok, &error, &timedOut](bool o, const QString& e) {
            ok = o;
            error = e;
            timedOut = !o && e == QLatin1String("timeout");
        });
        m_engine->load(url, [guard](bool o, const QString& e) {
            if (guard)
                guard->end(o, e);
        });
        if (!wait->m_ended)
            co_await qCoro(wait, &LoadWait::ended);
        if (guard)
            guard->deleteLater();
        if (timedOut)
            throw TimeoutError(QStringLiteral("TimeoutException: ukurasa haukufunguka kwa wakati"));
        if (!ok)
            throw PlatformError(error.isEmpty() ? QStringLiteral("ukurasa haukufunguka") : error);
    }

private:
    std::unique_ptr<WebViewEngine> m_engine;
    QPointer<QWidget> m_widget;
};

// The web engine draws with OpenGL in contexts shared with the application's: Qt makes the
// shared context at the application's start when Qt::AA_ShareOpenGLContexts is set then, and on
// X11 that alone loads the OpenGL driver, most of the program's start-up. The program does not
// set it at start; the first web view makes the shared context here instead, before the
// engine's libraries are loaded (they take the shared context as they start). As at Qt's start,
// the context is shared even when it cannot be created (no OpenGL, a headless platform): the
// engine then sees an invalid one and draws without OpenGL, where with none at all it would
// end the program.
void shareOpenGLContexts()
{
    if (QOpenGLContext::globalShareContext())
        return;
    auto* context = new QOpenGLContext(qApp);
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
    QObject::connect(context, &QObject::destroyed, [] { qt_gl_set_global_share_context(nullptr); });
}

CreateWebViewEngine entryPoint()
{
    if (g_entry)
        return g_entry;
    shareOpenGLContexts();
    try {
        g_entry = reinterpret_cast<CreateWebViewEngine>(
            module_loader::resolve(QStringLiteral("kelmo_web_view"), KELMO_WEB_VIEW_ENTRY));
    } catch (const AppError& e) {
        g_loadError = e.message();
    }
    return g_entry;
}

} // namespace

namespace {

// The keys that belong to the screen, not to web content.
bool isScreenKey(const QKeyEvent* key)
{
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Tab:
        return mods == Qt::NoModifier || mods == Qt::ShiftModifier;
    case Qt::Key_Backtab:
        return mods == Qt::NoModifier || mods == Qt::ShiftModifier;
    case Qt::Key_Escape:
        return mods == Qt::NoModifier;
    case Qt::Key_Left:
        return mods == Qt::AltModifier;
    default:
        return false;
    }
}

class ScreenKeyGuard : public QObject {
public:
    explicit ScreenKeyGuard(QWidget* view)
        : QObject(view), m_view(view)
    {
        setObjectName(QStringLiteral("screenKeyGuard"));
        watch(view);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
                watch(child);
            return false;
        case QEvent::ShortcutOverride:
            // Not claimed by the content as a key of its own.
            return isScreenKey(static_cast<QKeyEvent*>(event));
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (!isScreenKey(key))
                return false;
            if (event->type() == QEvent::KeyPress)
                hand(key);
            return true;
        }
        default:
            return false;
        }
        Q_UNUSED(watched);
    }

private:
    void watch(QWidget* w)
    {
        w->installEventFilter(this);
        for (QWidget* child : w->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    // The key as if the view had not taken it: delivered to the widget holding the view, from
    // where it travels up (Tab moves the focus on from the view's place among the controls).
    void hand(QKeyEvent* key)
    {
        QWidget* holder = m_view ? m_view->parentWidget() : nullptr;
        if (!holder)
            return;
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), ushort(key->count()));
        QCoreApplication::sendEvent(holder, &copy);
    }

    QPointer<QWidget> m_view;
};

// The view's focus frame: a frame over the view's edge, shown while the view or anything inside
// it has the keyboard focus (web content draws no focus of its own round the document). The
// application's style sheet draws it: QFrame#webViewFocusFrame and, inside it, a second ring
// QFrame#webViewFocusFrameInner (the content beneath may be light or dark, so one of the two
// stands out from it). It takes no click and no focus.
class ViewFocusFrame : public QFrame {
public:
    explicit ViewFocusFrame(QWidget* view)
        : QFrame(view), m_view(view)
    {
        setObjectName(QStringLiteral("webViewFocusFrame"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        auto* inner = new QFrame(this);
        inner->setObjectName(QStringLiteral("webViewFocusFrameInner"));
        inner->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(inner);
        view->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this] { follow(); });
        follow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_view && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
            follow();
        return false;
    }

private:
    void follow()
    {
        if (!m_view)
            return;
        QWidget* focus = QApplication::focusWidget();
        const bool within = focus && focus != this && (focus == m_view || m_view->isAncestorOf(focus));
        setGeometry(m_view->rect());
        // Above the content, which the engine may put in the view after the frame.
        raise();
        setVisible(within);
    }

    QPointer<QWidget> m_view;
};

} // namespace

void passScreenKeys(QWidget* view)
{
    if (!view || view->findChild<QObject*>(QStringLiteral("screenKeyGuard"), Qt::FindDirectChildrenOnly))
        return;
    new ScreenKeyGuard(view);
    // Whatever inside it has the focus, Tab goes on from the view's own place among the
    // screen's controls.
    view->setProperty("oneTabStop", true);
}

std::unique_ptr<WebView> WebViewFactory::open(QWidget* parent)
{
    std::unique_ptr<WebView> view = create(parent);
    passScreenKeys(view->widget());
    if (!view->widget()->findChild<QFrame*>(QStringLiteral("webViewFocusFrame"), Qt::FindDirectChildrenOnly))
        new ViewFocusFrame(view->widget());
    return view;
}

WebViewFactory& WebViewFactory::instance()
{
    static ModuleWebViewFactory module;
    return g_factory ? *g_factory : module;
}

void WebViewFactory::setInstance(WebViewFactory* factory)
{
    g_factory = factory;
}

bool ModuleWebViewFactory::isModuleLoaded()
{
    return g_entry != nullptr;
}

std::unique_ptr<WebView> ModuleWebViewFactory::create(QWidget* parent)
{
    CreateWebViewEngine entry = entryPoint();
    if (!entry)
        throw PlatformError(QStringLiteral("Web view haipatikani (not available): ") + g_loadError);
    QString error;
    WebViewEngine* engine = entry(parent, &error);
    if (!engine)
        throw PlatformError(QStringLiteral("Web view haipatikani (not available): ") + error);
    return std::make_unique<ModuleWebView>(std::unique_ptr<WebViewEngine>(engine));
}

#include "web_view.moc"
