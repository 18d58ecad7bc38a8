// The screens the dashboard offers: one entry per screen with its label (a localisation key
// and its built-in text, or a fixed text), icon, permission keys (granted when the user is the
// administrator or holds one of them), settings switch, places in the drawer and in the
// quick-action grid, and the factory that creates the screen with its arguments.
//
// Adding a screen: include its header below and give its entry a factory, for example
//     .factory = plain<OfferingsPage>(),          // no arguments
//     .factory = withUser<DatabaseBackupPage>(),  // the signed-in user's record
// An entry without a factory stays in the drawer (its row only closes the drawer) and has no
// quick-action card. Nothing else changes anywhere: the drawer, the grid, the report hub and
// the floating sync button all read this table.
#include "screen_catalogue.h"

// core
#include "core/comprehensive_report_page.h"
#include "core/device_verification_page.h"

// members
#include "members/registration_page.h"
#include "members/reports_page.h"

// branches, contributions and meetings
#include "branches/annual_offering_page.h"
#include "branches/mkutano_makuhani_manabii_page.h"
#include "branches/offerings_page.h"
#include "branches/other_contribution_page.h"
#include "branches/secretary_contribution_page.h"
#include "branches/taarifa_za_tawi.h"
#include "branches/tawi_report_page.h"
#include "branches/tithes_page.h"
#include "branches/wajumbe_mkutano_mkuu_page.h"
#include "branches/wajumbe_mkutano_mkuu_report_page.h"

// asset registers
#include "asset_registers/mali_kanda_ndogo_page.h"
#include "asset_registers/mali_kanda_page.h"
#include "asset_registers/mali_kitaifa_page.h"
#include "asset_registers/mali_tawi_page.h"
#include "asset_registers/mali_kitaifa_reports_page.h"
#include "asset_registers/mali_tawi_reports_page.h"
#include "asset_registers/mali_zote_reports_page.h"

// human resources
#include "hr/hr_dashboard_page.h"

// constitution feedback
#include "feedback/katiba_feedback_report_page.h"

// administration
#include "admin/app_update_admin_page.h"
#include "admin/database_backup_page.h"
#include "admin/server_sync_page.h"
#include "admin/system_settings_admin_page.h"
#include "admin/user_management_page.h"

namespace app_catalogue {

namespace {

// Makes the factory for a page whose constructor can be called without arguments. Calling
// plain<OfferingsPage>() while the table is built creates no widget; it only returns a callable,
// and the page comes into being when that callable is run. Page must be a complete type that
// derives from QWidget, which is why its header has to be included above. A page whose constructor
// needs an argument does not compile here and takes withUser or its own lambda, as
// OtherContributionPage does with its title.
template <typename Page>
ScreenFactory plain()
{
    // The arguments are accepted and left unnamed so that this lambda has the same signature as
    // the ones that use them. The written return type turns the Page pointer into a QWidget
    // pointer, which keeps the signature the same for each page type. No parent is passed and each
    // call makes a new page, so the caller has to give the returned widget a parent or delete it.
    return [](const ScreenArgs&) -> QWidget* { return new Page(); };
}

// Makes the factory for a page whose constructor takes the signed-in user's record as its first
// argument. The choice between this and plain() is checked by the compiler against the
// constructors of Page, so an entry that picks the wrong one normally fails to build instead of
// opening a page without its user.
template <typename Page>
ScreenFactory withUser()
{
    // The record is read from the arguments of this call and is not captured when the table is
    // built. The table can therefore be installed before anyone has signed in, and a page opened
    // later gets the user its caller passes at that moment.
    return [](const ScreenArgs& args) -> QWidget* { return new Page(args.currentUser); };
}

// Builds a label from a localisation key and a built-in text, in that order. Both parameters are
// plain C strings, so swapping them compiles without a warning. The text belongs to the place and
// not to the key: registrationTitle comes with "Usajili" in the drawer and "Sajili" in the grid,
// and tithesTitle with "Fungu la 10" and "Fungu la Kumi". When one of the two texts is edited, the
// other stays as it is.
EntryLabel keyed(const char* key, const char* builtIn)
{
    // The values are matched to the members of EntryLabel by position, key first. Keys are plain
    // ASCII identifiers, for which Latin-1 is enough; the text is decoded as UTF-8 so that a label
    // may also hold letters outside ASCII.
    return {QString::fromLatin1(key), QString::fromUtf8(builtIn)};
}

// Builds a label that has no localisation key, for texts such as "Sync Servers" that are given
// literally in the table.
EntryLabel fixed(const char* text)
{
    // The null key is all that sets this label apart from one made by keyed(); the text goes into
    // the same second member and is decoded the same way.
    return {QString(), QString::fromUtf8(text)};
}

// Turns the literals of an entry into its list of permission keys. The keys are alternatives, not
// a set that must be held together: with keys({"database_backup", "db_schema_manage"}) a user who
// holds only db_schema_manage is granted the backup screen. Spelling is not checked, so a mistyped
// key still compiles and simply matches no permission of that name.
QStringList keys(std::initializer_list<const char*> list)
{
    QStringList out;
    // Keeps the written order and drops no duplicates, so the five literals of MaliZoteReportsPage
    // become a list of five strings. An empty list of literals gives an empty result.
    for (const char* k : list)
        out << QString::fromLatin1(k);
    return out;
}

using S = DrawerSection;

} // namespace

// Builds the whole table anew at each call; this costs strings and factories but creates no page.
// The members of an entry are named, and C++ wants them in the order in which ScreenEntry declares
// them, so a new member has to be written at its proper place, for example lowerRowShown after
// drawerLabel and before quickPosition. A member that is left out keeps its default. The settings
// switch is given as a pointer to a member of SystemSettings, so the entry says which flag to look
// at and holds no copy of its value.
QList<ScreenEntry> entries()
{
    // Places come from the numbers and not from the order of the entries: OfferingsPage has grid
    // position 3 although it stands after the entries with 4 to 8. Drawer positions count within
    // their section, so OfferingsPage and ReportsPage can both have 1, while grid positions share
    // one run from 1 to 19. A new entry needs a number not yet used in its run. Permission keys
    // may be shared: "offerings" covers both OfferingsPage and TithesPage, and "assets_branch"
    // appears in three entries, so changing such a key in one entry separates it from the others.
    return {
        // ---- members, branches and meetings (drawer D2..D7)
        {.id = QStringLiteral("RegistrationPage"), .icon = ui::Icon::PersonAdd, .keys = keys({"registration"}),
         .settingsSwitch = &SystemSettings::enable_registration,
         .drawerSection = S::Top, .drawerPosition = 2, .drawerLabel = keyed("registrationTitle", "Usajili"),
         .quickPosition = 1, .quickLabel = keyed("registrationTitle", "Sajili"),
         .factory = withUser<RegistrationPage>()},
        {.id = QStringLiteral("TaarifaZaTawiPage"), .icon = ui::Icon::Business, .keys = keys({"branch_info"}),
         .drawerSection = S::Top, .drawerPosition = 3, .drawerLabel = keyed("branchInfoTitle", "Taarifa za Tawi"),
         .quickPosition = 4, .quickLabel = keyed("branchInfoTitle", "Taarifa za Tawi"),
         .factory = plain<TaarifaZaTawiPage>()},
        {.id = QStringLiteral("TawiReportPage"), .icon = ui::Icon::Document, .keys = keys({"branch_report"}),
         .drawerSection = S::Top, .drawerPosition = 4, .drawerLabel = keyed("branchReportTitle", "Ripoti ya Tawi"),
         .quickPosition = 5, .quickLabel = keyed("branchReportTitle", "Ripoti ya Tawi"),
         .factory = plain<TawiReportPage>()},
        {.id = QStringLiteral("WajumbeMkutanoMkuuPage"), .icon = ui::Icon::People, .keys = keys({"wajumbe"}),
         .drawerSection = S::Top, .drawerPosition = 5, .drawerLabel = fixed("Wajumbe Mkutano Mkuu"),
         .quickPosition = 6, .quickLabel = fixed("Wajumbe Mkutano Mkuu"),
         .factory = plain<WajumbeMkutanoMkuuPage>()},
        {.id = QStringLiteral("MkutanoMakuhaniManabiiPage"), .icon = ui::Icon::Church, .keys = keys({"mkutano_makuhani_manabii"}),
         .drawerSection = S::Top, .drawerPosition = 6, .drawerLabel = fixed("Mkutano Mkuu: Makuhani na Manabii"),
         .quickPosition = 7, .quickLabel = fixed("Mkutano Mkuu: Makuhani na Manabii"),
         .factory = plain<MkutanoMakuhaniManabiiPage>()},
        {.id = QStringLiteral("WajumbeMkutanoMkuuReportPage"), .icon = ui::Icon::Assignment, .keys = keys({"wajumbe_report"}),
         .drawerSection = S::Top, .drawerPosition = 7, .drawerLabel = fixed("Ripoti Wajumbe Mkutano"),
         .quickPosition = 8, .quickLabel = fixed("Ripoti Wajumbe Mkutano"),
         .factory = plain<WajumbeMkutanoMkuuReportPage>()},

        // ---- contributions (the drawer's group "Michango Kamili")
        {.id = QStringLiteral("OfferingsPage"), .icon = ui::Icon::Money, .keys = keys({"offerings"}),
         .drawerSection = S::Contributions, .drawerPosition = 1, .drawerLabel = keyed("offeringsTitle", "Sadaka"),
         .quickPosition = 3, .quickLabel = keyed("offeringsTitle", "Sadaka"),
         .factory = plain<OfferingsPage>()},
        {.id = QStringLiteral("TithesPage"), .icon = ui::Icon::Savings, .keys = keys({"offerings"}),
         .drawerSection = S::Contributions, .drawerPosition = 2, .drawerLabel = keyed("tithesTitle", "Fungu la 10"),
         .quickPosition = 10, .quickLabel = keyed("tithesTitle", "Fungu la Kumi"),
         .factory = plain<TithesPage>()},
        {.id = QStringLiteral("AnnualOfferingPage"), .icon = ui::Icon::CalendarMoney, .keys = keys({"annual_offering"}),
         .drawerSection = S::Contributions, .drawerPosition = 3, .drawerLabel = keyed("annualOfferingTitle", "Fungu la Mwaka"),
         .factory = plain<AnnualOfferingPage>()},
        {.id = QStringLiteral("SecretaryContributionPage"), .icon = ui::Icon::Handshake, .keys = keys({"secretary_contribution"}),
         .drawerSection = S::Contributions, .drawerPosition = 4,
         .drawerLabel = keyed("secretaryContributionTitle", "Mchango wa katibu mkuu"),
         .factory = plain<SecretaryContributionPage>()},
        // Opened with the title text "Michango Mingine".
        {.id = QStringLiteral("OtherContributionPage"), .icon = ui::Icon::Money, .keys = keys({"other_contributions"}),
         .drawerSection = S::Contributions, .drawerPosition = 5, .drawerLabel = keyed("otherContributionsTitle", "Michango Mingine"),
         .factory = [](const ScreenArgs&) -> QWidget* { return new OtherContributionPage(QStringLiteral("Michango Mingine")); }},

        // ---- reports and assets (the drawer's group "Ripoti & Mali")
        {.id = QStringLiteral("ReportsPage"), .icon = ui::Icon::People, .keys = keys({"reports_members"}),
         .settingsSwitch = &SystemSettings::enable_reports,
         .drawerSection = S::ReportsAndAssets, .drawerPosition = 1, .drawerLabel = keyed("reportMembersTitle", "Ripoti ya Wanajumuiya"),
         .quickPosition = 2, .quickLabel = keyed("reportMembersTitle", "Ripoti"), .count = EntryCount::Members,
         .factory = withUser<ReportsPage>()},
        {.id = QStringLiteral("KatibaFeedbackReportPage"), .icon = ui::Icon::Assignment, .keys = keys({"katiba_feedback"}),
         .settingsSwitch = &SystemSettings::enable_katiba_feedback,
         .drawerSection = S::ReportsAndAssets, .drawerPosition = 2, .drawerLabel = fixed("Maoni ya Katiba"),
         .quickPosition = 9, .quickLabel = fixed("Maoni ya Katiba"),
         .factory = withUser<KatibaFeedbackReportPage>()},
        {.id = QStringLiteral("ComprehensiveReportPage"), .icon = ui::Icon::Summary, .keys = keys({"reports_comprehensive"}),
         .settingsSwitch = &SystemSettings::enable_reports,
         .drawerSection = S::ReportsAndAssets, .drawerPosition = 3,
         .drawerLabel = keyed("comprehensiveReportTitle", "Ripoti Muhtasari Mkuu"),
         .factory = withUser<ComprehensiveReportPage>()},
        {.id = QStringLiteral("MaliZoteReportsPage"), .icon = ui::Icon::Inventory,
         .keys = keys({"assets_national_report", "assets_branch", "assets_zone", "assets_subzone", "assets_national"}),
         .settingsSwitch = &SystemSettings::enable_assets,
         .drawerSection = S::ReportsAndAssets, .drawerPosition = 4, .drawerLabel = fixed("Ripoti - Mali Zote"),
         .factory = plain<MaliZoteReportsPage>()},
        {.id = QStringLiteral("MaliKitaifaReportsPage"), .icon = ui::Icon::Summary, .keys = keys({"assets_national_report"}),
         .settingsSwitch = &SystemSettings::enable_assets,
         .drawerSection = S::ReportsAndAssets, .drawerPosition = 5,
         .drawerLabel = keyed("nationalAssetsReportTitle", "Ripoti - Mali Kitaifa"),
         .factory = plain<MaliKitaifaReportsPage>()},
        {.id = QStringLiteral("MaliTawiReportsPage"), .icon = ui::Icon::Document, .keys = keys({"assets_branch"}),
         .settingsSwitch = &SystemSettings::enable_assets,
         .drawerSection = S::ReportsAndAssets, .drawerPosition = 6, .drawerLabel = fixed("Ripoti - Mali Tawi"),
         .factory = plain<MaliTawiReportsPage>()},
        {.id = QStringLiteral("MaliKitaifaPage"), .icon = ui::Icon::Flag, .keys = keys({"assets_national"}),
         .settingsSwitch = &SystemSettings::enable_assets,
         .drawerSection = S::ReportsAndAssets, .drawerPosition = 7, .drawerLabel = keyed("nationalAssetsTitle", "Mali Kitaifa"),
         .factory = plain<MaliKitaifaPage>()},
        {.id = QStringLiteral("MaliKandaPage"), .icon = ui::Icon::Map, .keys = keys({"assets_zone"}),
         .settingsSwitch = &SystemSettings::enable_assets,
         .drawerSection = S::ReportsAndAssets, .drawerPosition = 8, .drawerLabel = keyed("zoneAssetsTitle", "Mali Kanda"),
         .quickPosition = 12, .quickLabel = keyed("zoneAssetsTitle", "Mali Kanda"), .count = EntryCount::ZoneAssets,
         .factory = plain<MaliKandaPage>()},
        {.id = QStringLiteral("MaliKandaNdogoPage"), .icon = ui::Icon::Location, .keys = keys({"assets_subzone"}),
         .settingsSwitch = &SystemSettings::enable_assets,
         .drawerSection = S::ReportsAndAssets, .drawerPosition = 9, .drawerLabel = keyed("subZoneAssetsTitle", "Mali Kanda Ndogo"),
         .quickPosition = 11, .quickLabel = keyed("subZoneAssetsTitle", "Mali Kanda Ndogo"), .count = EntryCount::SubZoneAssets,
         .factory = plain<MaliKandaNdogoPage>()},
        {.id = QStringLiteral("MaliTawiPage"), .icon = ui::Icon::Store, .keys = keys({"assets_branch"}),
         .settingsSwitch = &SystemSettings::enable_assets,
         .drawerSection = S::ReportsAndAssets, .drawerPosition = 10, .drawerLabel = keyed("branchAssetsTitle", "Mali Tawi"),
         .quickPosition = 13, .quickLabel = keyed("branchAssetsTitle", "Mali Tawi"), .count = EntryCount::BranchAssets,
         .factory = plain<MaliTawiPage>()},

        // ---- below the divider (drawer L1..L6) and the human-resources card
        {.id = QStringLiteral("DeviceVerificationPage"), .icon = ui::Icon::Fingerprint, .keys = keys({"device_verifications"}),
         .drawerSection = S::Lower, .drawerPosition = 1, .drawerLabel = keyed("deviceVerificationsMenu", "Verifications zote"),
         .factory = plain<DeviceVerificationPage>()},
        // Shown to holders of user_mgmt even while the switch is off; it then only closes the drawer.
        {.id = QStringLiteral("UserManagementPage"), .icon = ui::Icon::AdminPanel, .keys = keys({"user_mgmt"}),
         .settingsSwitch = &SystemSettings::enable_user_management,
         .drawerSection = S::Lower, .drawerPosition = 2, .drawerLabel = keyed("userManagementMenu", "Users wapya & ruhusa"),
         .lowerRowShown = LowerRowShown::WhenGranted,
         .quickPosition = 14, .quickLabel = keyed("userMgmtTitle", "Watumiaji"),
         .factory = plain<UserManagementPage>()},
        {.id = QStringLiteral("HrDashboardPage"), .icon = ui::Icon::Briefcase, .keys = keys({"hr_dashboard"}),
         .settingsSwitch = &SystemSettings::enable_hr,
         .quickPosition = 15, .quickLabel = keyed("humanResourceQuickAction", "HUMAN RESOURCE MANAGEMENT"),
         .factory = plain<HrDashboardPage>()},
        {.id = QStringLiteral("DatabaseBackupPage"), .icon = ui::Icon::Backup, .keys = keys({"database_backup", "db_schema_manage"}),
         .drawerSection = S::Lower, .drawerPosition = 3, .drawerLabel = fixed("Backup Database"),
         .quickPosition = 16, .quickLabel = fixed("Backup Database"),
         .factory = withUser<DatabaseBackupPage>()},
        // Shown only while the switch is on.
        {.id = QStringLiteral("AppUpdateAdminPage"), .icon = ui::Icon::Update, .keys = keys({"app_update_admin"}),
         .settingsSwitch = &SystemSettings::enable_app_updates,
         .drawerSection = S::Lower, .drawerPosition = 4, .drawerLabel = fixed("Usimamizi wa App Updates"),
         .lowerRowShown = LowerRowShown::WhenEnabled,
         .quickPosition = 17, .quickLabel = fixed("App Updates"),
         .factory = plain<AppUpdateAdminPage>()},
        // Also opened by the floating sync button.
        {.id = QStringLiteral("ServerSyncPage"), .icon = ui::Icon::Sync, .keys = keys({"server_sync"}),
         .drawerSection = S::Lower, .drawerPosition = 5, .drawerLabel = fixed("Sync Servers"),
         .quickPosition = 18, .quickLabel = fixed("Sync Servers"),
         .factory = plain<ServerSyncPage>()},
        {.id = QStringLiteral("SystemSettingsAdminPage"), .icon = ui::Icon::Settings, .keys = keys({"system_settings_admin"}),
         .drawerSection = S::Lower, .drawerPosition = 6, .drawerLabel = fixed("System Customization"),
         .quickPosition = 19, .quickLabel = fixed("System Customization"),
         .factory = plain<SystemSettingsAdminPage>()},
    };
}

// Called once by main(), after this process has claimed the single instance and before the
// start-up coroutine is started, so the table is in place by the time the window is made. A second
// client leaves main() earlier and never gets here.
void install()
{
    // The table is built here and handed over as a temporary; nothing in this namespace keeps a
    // copy.
    installScreenCatalogue(entries());
}

} // namespace app_catalogue
