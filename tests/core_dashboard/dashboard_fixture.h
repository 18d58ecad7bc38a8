/*
 * Puts a DashboardPage in a shown window against two fake servers, so that a test can press its
 * widgets and read its labels. A test usually resets the application state, creates a
 * DashboardWindow, sets the routes and then calls open. Widgets are looked up by object name,
 * timers are fired by hand, and shown messages collect in a list.
 */
#pragma once
// A window with a navigator hosting a dashboard, two fake servers, and the messages shown.
#include "core/app_session.h"
#include "core/dashboard_page.h"
#include "core/locale_provider.h"
#include "core/login_page.h"
#include "core/offline_auth_service.h"
#include "core/offline_sync_service.h"
#include "core/session_inactivity_controller.h"
#include "core/system_settings_service.h"
#include "core/theme_provider.h"
#include "platform/key_value_store.h"
#include "support/app_fixture.h"
#include "support/test_helpers.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// The rights cover members_report but not user_mgmt, which the test of the quick entries relies
// on.
inline Json demoUser()
{
    return Json{{"id", 7}, {"name", "Asha Ali Mussa"}, {"email", "asha@kelmo.example"}, {"role", "user"},
                {"permissions", "members_report, member_registration"}, {"zone_scope", "KATI"}};
}

struct DashboardWindow {
    // Declared before the window, so the servers are up before a page exists and outlive it.
    testing_support::TwoServers servers;
    QWidget window;
    Navigator* navigator;
    QList<ShownMessage> messages;

    DashboardWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(&window);
        layout->addWidget(navigator);
        window.resize(1200, 800);
        testing_support::recordMessages(navigator, messages);
        window.show();
    }

    DashboardPage* open(const Json& user = demoUser())
    {
        auto* page = new DashboardPage(user);
        navigator->push(page);
        return page;
    }

    // Null once another kind of page, such as the sign-in screen, is on top.
    DashboardPage* dashboard() const { return qobject_cast<DashboardPage*>(navigator->currentPage()); }

    template <typename W>
    W* find(const char* name) const
    {
        return navigator->findChild<W*>(QString::fromLatin1(name));
    }
    // A label that is not found gives "<no name>", so a comparison fails with the name instead of
    // crashing.
    QString text(const char* labelName) const
    {
        auto* label = find<QLabel>(labelName);
        return label ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(labelName));
    }
    // Runs one tick of a timer of the page now instead of waiting for it.
    void tick(const char* timerName) const
    {
        QTimer* timer = find<QTimer>(timerName);
        QVERIFY2(timer, timerName);
        // timeout is a private signal of QTimer, so it is invoked by name rather than emitted.
        QMetaObject::invokeMethod(timer, "timeout");
    }
    bool waitForMessages(int count, int timeoutMs = 8000) { return testing_support::waitForMessages(messages, count, timeoutMs); }
};

inline void resetApplicationState()
{
    // The qualified name matters: unqualified, this would call itself.
    testing_support::resetApplicationState();
    DashboardPage::setTodayForTesting(std::nullopt);
}
