#pragma once
// Web views under a test's control: each view is a label showing the loaded address; every
// created view and every load is recorded. A test can make creation fail, make a load fail,
// or hold a load open until it releases it.
#include "platform/app_error.h"
#include "platform/web_view.h"

#include <QKeyEvent>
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
    // As web content does: once a load has ended, the view's content (a widget inside it, its
    // focus proxy, added then) takes every key it is given. The keys it got are recorded.
    bool contentTakesKeys = false;
    QList<int> keysTaken;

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
    struct KeyTakingContent : QWidget {
        KeyTakingContent(FakeWebViewFactory* f, QWidget* parent) : QWidget(parent), factory(f)
        {
            setFocusPolicy(Qt::StrongFocus);
        }
        bool event(QEvent* e) override
        {
            if (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) {
                // The modifier keys pressed on their own are left out.
                const int key = static_cast<QKeyEvent*>(e)->key();
                if (e->type() == QEvent::KeyPress && key != Qt::Key_Shift && key != Qt::Key_Alt && key != Qt::Key_Control
                    && key != Qt::Key_Meta)
                    factory->keysTaken.append(key);
                e->accept();
                return true;
            }
            return QWidget::event(e);
        }
        FakeWebViewFactory* factory;
    };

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
            if (shown && f->contentTakesKeys) {
                auto* content = new KeyTakingContent(f, shown);
                content->setObjectName(QStringLiteral("webContent"));
                content->setGeometry(shown->rect());
                shown->setFocusProxy(content);
                content->show();
            }
        }
        FakeWebViewFactory* factory;
        QPointer<QLabel> label;
    };
};
