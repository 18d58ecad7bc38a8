#pragma once
// An embedded web view that loads a web address inside a screen. The real view runs on
// QtWebEngine, which is far too heavy for the program's start: it lives in a module of its
// own (kelmo_web_view, src/platform/web_view_module) that is loaded with QLibrary the first
// time a view is asked for. When the module cannot be loaded, creating a view fails with a
// clear "not available" error. Tests set a fake factory in with setInstance().
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

class QWidget;

class WebView {
public:
    virtual ~WebView() = default;
    // The view's widget; the caller places it (and so owns it through its parent).
    virtual QWidget* widget() = 0;
    // Loads the address; completes when the page has loaded. Throws PlatformError when the
    // address is refused or the page cannot be loaded, TimeoutError when it takes longer
    // than `timeout`.
    virtual QCoro::Task<void> load(QUrl url, std::chrono::milliseconds timeout) = 0;
};

class WebViewFactory {
public:
    virtual ~WebViewFactory() = default;
    // A new view under `parent`. Throws PlatformError when no view can be made.
    virtual std::unique_ptr<WebView> create(QWidget* parent) = 0;
    // What screens call: a new view (create) whose content keeps no screen keys (see
    // passScreenKeys), with a focus frame over its edge while it has the keyboard focus (a
    // QFrame named webViewFocusFrame, drawn by the application's style sheet).
    std::unique_ptr<WebView> open(QWidget* parent);

    // The factory in use: the module's unless a test set another (nullptr restores it).
    static WebViewFactory& instance();
    static void setInstance(WebViewFactory* factory);
};

// Views from the QtWebEngine module, loaded on first use.
class ModuleWebViewFactory : public WebViewFactory {
public:
    std::unique_ptr<WebView> create(QWidget* parent) override;
    // Whether the module has been loaded into the process (it is not at start).
    static bool isModuleLoaded();
};

// Web content takes every key it is given (a PDF viewer keeps Tab, Escape and Alt+Left for
// itself), which would leave the keyboard trapped in the view. On `view` and on every widget
// inside it, now or later: Tab and Shift+Tab move the focus on to the screen's next or previous
// control, and Escape and Alt+Left go to the widget holding the view (and on up to the screen),
// never to the content.
void passScreenKeys(QWidget* view);
