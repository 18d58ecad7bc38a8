/*
 * Puts the sign-in page into a real window for tests to type into, and resets the process-wide
 * state between them. Constructing the struct installs a navigator, starts recording its messages
 * and pushes the page; a test then scripts the fake servers, submits the form and waits for a
 * message count before it inspects the result. Page lookups ask the navigator anew, so they follow
 * the change from sign-in to dashboard.
 */
#pragma once
// A window with a navigator hosting the sign-in page, two fake servers, and the messages shown.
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

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

struct SignInWindow {
    testing_support::TwoServers servers;
    QWidget window;
    Navigator* navigator;
    // Not cleared between sign-ins, so a later wait names the running total: 2 for the second
    // message.
    QList<ShownMessage> messages;

    SignInWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(&window);
        layout->addWidget(navigator);
        window.resize(1100, 800);
        testing_support::recordMessages(navigator, messages);
        navigator->push(new LoginPage());
        window.show();
    }

    LoginPage* loginPage() const { return qobject_cast<LoginPage*>(navigator->currentPage()); }
    DashboardPage* dashboard() const { return qobject_cast<DashboardPage*>(navigator->currentPage()); }

    // Null when no page is current or the page has no such child.
    template <typename W>
    W* find(const char* name) const
    {
        return navigator->currentPage() ? navigator->currentPage()->findChild<W*>(QString::fromLatin1(name)) : nullptr;
    }

    // Types the two fields and presses the sign-in button.
    void signIn(const QString& email, const QString& password)
    {
        LoginPage* page = loginPage();
        // A failed check returns from this helper only; the calling test runs on.
        QVERIFY(page);
        auto* emailField = page->findChild<QLineEdit*>(QStringLiteral("emailField"));
        auto* passwordField = page->findChild<QLineEdit*>(QStringLiteral("passwordField"));
        QVERIFY(emailField && passwordField);
        // Typed keys add to what a field holds, so a second attempt needs it emptied.
        emailField->clear();
        passwordField->clear();
        QTest::keyClicks(emailField, email);
        QTest::keyClicks(passwordField, password);
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("loginButton")), Qt::LeftButton);
    }

    bool waitForMessages(int count, int timeoutMs = 8000) { return testing_support::waitForMessages(messages, count, timeoutMs); }
};

// Every singleton back to the state of a fresh start.
inline void resetApplicationState()
{
    testing_support::resetApplicationState();
    LoginPage::resetRequestTimeout();
}
