#pragma once
// The application shell as the program shows it, two fake servers behind it, a clock the
// inactivity controller reads, and the messages shown at the bottom of the window.
#include "core/app_session.h"
#include "core/app_theme.h"
#include "core/locale_provider.h"
#include "core/login_page.h"
#include "core/my_app.h"
#include "core/notifications.h"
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

#include <QApplication>
#include <QStyle>
#include <QTest>
#include <memory>

// Every shared holder back to the state of a fresh start.
inline void resetShellState()
{
    testing_support::resetApplicationState();
    SessionInactivityController& controller = SessionInactivityController::instance();
    controller.configure({}, {});
    controller.setClock({});
    Notifications::setPlatformStepForTesting({});
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QApplication::style()->standardPalette());
}

struct ShellWindow {
    testing_support::TwoServers servers;
    std::unique_ptr<MyApp> app;
    QList<ShownMessage> messages;
    QDateTime now = QDateTime(QDate(2024, 5, 6), QTime(9, 0));

    ShellWindow()
    {
        SessionInactivityController::instance().setClock([this] { return now; });
        app = std::make_unique<MyApp>();
        app->resize(1100, 760);
        testing_support::recordMessages(navigator(), messages);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
    }
    ~ShellWindow() { app.reset(); }

    Navigator* navigator() const { return app->navigator(); }
    QWidget* currentPage() const { return navigator()->currentPage(); }
    SessionInactivityController& controller() const { return SessionInactivityController::instance(); }

    // What the sign-in screen does on success, with a plain page in place of the dashboard.
    QWidget* signInAs(const Json& user)
    {
        auto* page = new QWidget();
        page->setObjectName(QStringLiteral("homePage"));
        controller().setEnabled(true);
        AppSession::instance().setCurrentUser(user);
        navigator()->replaceAll(page);
        return page;
    }

    QWidget* warningDialog() const
    {
        for (QWidget* overlay : navigator()->overlays())
            if (overlay->objectName() == QLatin1String("inactivityWarningDialog"))
                return overlay;
        return nullptr;
    }
    int warningDialogCount() const
    {
        int n = 0;
        for (QWidget* overlay : navigator()->overlays())
            n += overlay->objectName() == QLatin1String("inactivityWarningDialog");
        return n;
    }
    bool onSignInScreenOnly() const
    {
        return navigator()->pageCount() == 1 && qobject_cast<LoginPage*>(currentPage()) && navigator()->overlays().isEmpty();
    }
    bool shownMessage(const QString& text, SnackBar::Kind kind) const
    {
        for (const auto& m : messages)
            if (m.text == text && m.kind == kind)
                return true;
        return false;
    }
};

// Whether a timer's remaining time is about the expected one.
inline bool about(int remainingMs, qint64 expectedMs)
{
    return remainingMs >= 0 && remainingMs <= expectedMs && remainingMs > expectedMs - 3000;
}
