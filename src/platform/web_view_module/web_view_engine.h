#pragma once
// What the web view module offers the program: one entry point that makes a view. Both
// sides are built by the same compiler from this header; nothing else of the program is
// linked into the module, and nothing of QtWebEngine into the program.
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

class WebViewEngine {
public:
    virtual ~WebViewEngine() = default;
    // The view's widget, created under the parent given to the entry point.
    virtual QWidget* widget() = 0;
    // Starts loading the address; `done` is called once, when the load has ended (ok), or
    // failed with a message.
    virtual void load(const QUrl& url, std::function<void(bool ok, const QString& error)> done) = 0;
};

// The entry point: a new engine, or nullptr with `error` set when none can be made.
using CreateWebViewEngine = WebViewEngine* (*)(QWidget* parent, QString* error);
#define KELMO_WEB_VIEW_ENTRY "kelmo_create_web_view_engine"
