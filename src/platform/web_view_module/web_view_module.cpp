// The QtWebEngine web view, built as a module of its own that the program loads on first use
// (see platform/web_view.h). PDFs show in the engine's own PDF viewer, pictures as pictures.
// The page follows only http and https addresses in its main frame and opens no new windows.
#include "web_view_engine.h"

#include <QApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>
#include <unistd.h>

namespace {

class GuardedPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (isMainFrame && url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
            return false;
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }
};

class EngineView : public QWebEngineView, public WebViewEngine {
public:
    explicit EngineView(QWidget* parent)
        : QWebEngineView(parent)
    {
        setObjectName(QStringLiteral("webView"));
        auto* page = new GuardedPage(this);
        QWebEngineSettings* settings = page->settings();
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
        settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        setPage(page);
        connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
            if (!m_done)
                return;
            if (!ok) {
                finish(false, QStringLiteral("ukurasa haukufunguka: ") + url().toString());
                return;
            }
            // The load ends once it is known whether the document is a PDF (see eventFilter).
            QPointer<EngineView> self = this;
            this->page()->runJavaScript(QStringLiteral("document.contentType"), [self](const QVariant& type) {
                if (!self)
                    return;
                self->m_pdf = type.toString() == QLatin1String("application/pdf");
                self->finish(true, QString());
            });
        });
        watch(this);
    }
    QWidget* widget() override { return this; }
    void load(const QUrl& url, std::function<void(bool, const QString&)> done) override
    {
        if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
            done(false, QStringLiteral("anwani hairuhusiwi: ") + url.toString());
            return;
        }
        m_done = std::move(done);
        m_pdf = false;
        QWebEngineView::load(url);
    }

protected:
    // The engine's PDF viewer scrolls its pages by keys only once a click has put the keyboard in
    // them: the focus that Tab gives the view stays on the document round the viewer (or on the
    // viewer's toolbar), where Down, PageDown, Space and End move nothing. In a PDF these keys
    // scroll the pages by the wheel instead, which reaches the pages under the pointer whatever
    // inside has the focus. Other documents take the keys themselves.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
                watch(child);
            return false;
        }
        if (event->type() != QEvent::KeyPress || !m_pdf)
            return false;
        auto* target = qobject_cast<QWidget*>(watched);
        if (target == this && focusProxy())
            target = focusProxy();
        const double pixels = scrollOf(static_cast<QKeyEvent*>(event));
        if (!target || pixels == 0)
            return false;
        // The engine turns a wheel step of 120 into 20 pixels for each of the application's
        // wheel scroll lines.
        const double perStep = 20.0 * std::max(1, QApplication::wheelScrollLines());
        const int angle = int(std::clamp(-pixels / perStep * 120.0, -1.0e6, 1.0e6));
        const QPointF centre(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent wheel(centre, target->mapToGlobal(centre), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &wheel);
        return true;
    }

private:
    // How far down (up, when negative) a key scrolls a PDF's pages, in pixels; 0 for any other key.
    double scrollOf(const QKeyEvent* key) const
    {
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        // One line as the engine scrolls it by an arrow key; a page leaves a little of the last one in sight.
        constexpr double line = 40;
        const double page = std::max(line, height() * 0.875);
        constexpr double whole = 1.0e7;
        if (mods == Qt::NoModifier) {
            switch (key->key()) {
            case Qt::Key_Down:
                return line;
            case Qt::Key_Up:
                return -line;
            case Qt::Key_PageDown:
            case Qt::Key_Space:
                return page;
            case Qt::Key_PageUp:
                return -page;
            case Qt::Key_End:
                return whole;
            case Qt::Key_Home:
                return -whole;
            default:
                return 0;
            }
        }
        if (mods == Qt::ShiftModifier && key->key() == Qt::Key_Space)
            return -page;
        return 0;
    }
    void watch(QWidget* w)
    {
        w->installEventFilter(this);
        for (QWidget* child : w->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    void finish(bool ok, const QString& error)
    {
        if (!m_done)
            return;
        auto done = std::move(m_done);
        m_done = nullptr;
        done(ok, error);
    }

    std::function<void(bool, const QString&)> m_done;
    bool m_pdf = false;
};

} // namespace

extern "C" Q_DECL_EXPORT WebViewEngine* kelmo_create_web_view_engine(QWidget* parent, QString* error)
{
    // The engine's sandbox cannot run for the root user; without it switched off, the engine
    // would abort the whole program.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        if (error)
            *error = QStringLiteral("QtWebEngine cannot run as root unless QTWEBENGINE_DISABLE_SANDBOX=1 is set");
        return nullptr;
    }
    return new EngineView(parent);
}
