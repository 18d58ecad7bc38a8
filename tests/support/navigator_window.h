#pragma once
// A window filled by a navigator, the two fake servers (online) and the messages the screens
// show. It is not shown yet: a fixture pushes its pages and shows it when it is ready.
#include "support/app_fixture.h"
#include "support/test_helpers.h"
#include "ui/navigator.h"

#include <QVBoxLayout>

struct NavigatorWindow {
    testing_support::TwoServers servers;
    QWidget window;
    Navigator* nav = nullptr;
    QList<ShownMessage> messages;

    NavigatorWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new Navigator(&window);
        layout->addWidget(nav);
        window.resize(1000, 900);
        testing_support::recordMessages(nav, messages);
    }
    NavigatorWindow(const NavigatorWindow&) = delete;
    NavigatorWindow& operator=(const NavigatorWindow&) = delete;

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
