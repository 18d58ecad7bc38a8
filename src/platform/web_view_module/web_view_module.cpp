// The QtWebEngine web view, built as a module of its own that the program loads on first use
// (see platform/web_view.h). PDFs show in the engine's own PDF viewer, pictures as pictures.
// The page follows only http and https addresses in its main frame and opens no new windows.
#include "web_view_engine.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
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
            auto done = std::move(m_done);
            m_done = nullptr;
            done(ok, ok ? QString() : QStringLiteral("ukurasa haukufunguka: ") + url().toString());
        });
    }
    QWidget* widget() override { return this; }
    void load(const QUrl& url, std::function<void(bool, const QString&)> done) override
    {
        if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
            done(false, QStringLiteral("anwani hairuhusiwi: ") + url.toString());
            return;
        }
        m_done = std::move(done);
        QWebEngineView::load(url);
    }

private:
    std::function<void(bool, const QString&)> m_done;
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
