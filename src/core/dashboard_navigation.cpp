#include "dashboard_navigation.h"

#include "app_localizations.h"
#include "dashboard_page.h"
#include "members/registration_page.h"
#include "members/reports_page.h"
#include "signed_in_user.h"

void installDashboardEntries(DashboardPage& dashboard)
{
    const Json user = dashboard.currentUser();
    dashboard.addEntry(
        QStringLiteral("quickActionRegistration"), AppLocalizations::text(QStringLiteral("registrationTitle"), QStringLiteral("Sajili")),
        [](const Json& u, const SystemSettings& s) { return s.enable_registration && signed_in_user::hasPermission(u, QStringLiteral("registration")); },
        [user] { return new RegistrationPage(user); });
    dashboard.addEntry(
        QStringLiteral("quickActionMembersReport"), AppLocalizations::text(QStringLiteral("reportMembersTitle"), QStringLiteral("Ripoti")),
        [](const Json& u, const SystemSettings& s) { return s.enable_reports && signed_in_user::hasPermission(u, QStringLiteral("reports_members")); },
        [user] { return new ReportsPage(user); });
}
