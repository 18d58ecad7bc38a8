#pragma once
// Web views under a test's control: each view is a label showing the loaded address; every
// created view and every load is recorded. A test can make creation fail, make a load fail,
// or hold a load open until it releases it.
#include "platform/app_error.h"
#include "platform/web_view.h"

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <qcoro/qcorosignal.h>

class FakeWebViewSignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void released();
};

class FakeWebViewFactory : public WebViewFactory {
public:
    FakeWebViewFactory() { WebViewFactory::setInstance(this); }
    ~FakeWebViewFactory() override { WebViewFactory::setInstance(nullptr); }

    // Scripted failures (empty: none).
    QString createError;
    QString loadError;
    // While true, loads wait until release() is called.
    bool holdLoads = false;

    int created = 0;
    QList<QUrl> loaded;
    QList<std::chrono::milliseconds> timeouts;
    QPointer<QLabel> lastWidget;
    FakeWebViewSignal gate;

    void release() { emit gate.released(); }

    std::unique_ptr<WebView> create(QWidget* parent) override
    {
        if (!createError.isEmpty())
            throw PlatformError(createError);
        ++created;
        auto view = std::make_unique<View>(this, parent);
        lastWidget = view->label;
        return view;
    }

private:
    struct View : WebView {
        View(FakeWebViewFactory* f, QWidget* parent) : factory(f), label(new QLabel(parent))
        {
            label->setObjectName(QStringLiteral("webView"));
            label->setTextFormat(Qt::PlainText);
        }
        QWidget* widget() override { return label; }
        QCoro::Task<void> load(QUrl url, std::chrono::milliseconds timeout) override
        {
            FakeWebViewFactory* f = factory;
            QPointer<QLabel> shown = label;  // the view may be gone once the load ends
            f->loaded.append(url);
            f->timeouts.append(timeout);
            if (f->holdLoads)
                co_await qCoro(&f->gate, &FakeWebViewSignal::released);
            if (!f->loadError.isEmpty())
                throw PlatformError(f->loadError);
            if (shown)
                shown->setText(url.toString());
        }
        FakeWebViewFactory* factory;
        QPointer<QLabel> label;
    };
};
