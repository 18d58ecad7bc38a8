#pragma once
// A window filled by a navigator, the two fake servers (online) and the messages the screens
// show. It is not shown yet: a fixture pushes its pages and shows it when it is ready. The
// window is a plain one, or the program's main window (its close waits for the submissions
// under way), whose navigator has the sign-in screen below the pages pushed.
#include "core/my_app.h"
#include "support/app_fixture.h"
#include "support/test_helpers.h"
#include "ui/navigator.h"

#include <QVBoxLayout>
#include <memory>

struct NavigatorWindow {
    enum class Host { Plain, MainWindow };

    testing_support::TwoServers servers;
    std::unique_ptr<QWidget> host;
    QWidget& window;
    Navigator* nav = nullptr;
    QList<ShownMessage> messages;

    explicit NavigatorWindow(Host where = Host::Plain)
        : host(where == Host::MainWindow ? std::unique_ptr<QWidget>(std::make_unique<MyApp>()) : std::make_unique<QWidget>())
        , window(*host)
    {
        if (MyApp* app = mainWindow()) {
            nav = app->navigator();
        } else {
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            nav = new Navigator(&window);
            layout->addWidget(nav);
        }
        window.resize(1000, 900);
        testing_support::recordMessages(nav, messages);
    }
    NavigatorWindow(const NavigatorWindow&) = delete;
    NavigatorWindow& operator=(const NavigatorWindow&) = delete;

    // The program's main window, when the navigator is in it.
    MyApp* mainWindow() const { return qobject_cast<MyApp*>(host.get()); }

    template <typename Page, typename... Args>
    Page* open(Args&&... args)
    {
        auto* page = new Page(std::forward<Args>(args)...);
        nav->push(page);
        return page;
    }

    QString lastMessage() const { return messages.isEmpty() ? QString() : messages.last().text; }
    SnackBar::Kind lastKind() const { return messages.isEmpty() ? SnackBar::Kind::Default : messages.last().kind; }
    bool waitForMessages(int count, int timeoutMs = 8000) { return testing_support::waitForMessages(messages, count, timeoutMs); }
};
