#pragma once
// The certificate viewer: a branch's certificate (a PDF or a picture on the server) in an
// embedded web view, under an app bar titled with the branch name. Only http and https
// addresses are loaded; a path without a scheme is read under the server's uploads folder.
#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

class PageScaffold;
class WebView;
namespace ui {
class StateStack;
}

class ChetiViewerPage : public QWidget {
    Q_OBJECT
public:
    ChetiViewerPage(QString chetiPath, QString jinaTawi, QWidget* parent = nullptr);
    ~ChetiViewerPage() override;

    const QString chetiPath;
    const QString jinaTawi;

protected:
    // Escape and Alt+Left go back, as the app bar's back button does (from the view as well:
    // it hands these keys on to the page).
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<void> _initWindowsWebView();
    void refresh();

    // State.
    bool _isLoading = true;
    std::unique_ptr<WebView> _controller;
    bool _ready = false;
    QString _error;

    PageScaffold* m_scaffold = nullptr;
    ui::StateStack* m_stack = nullptr;
    QWidget* m_viewHolder = nullptr;
};
