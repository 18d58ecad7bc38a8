#pragma once
// The home screen after sign-in: a greeting, live numbers (members, offerings, today's
// registrations, asset counts per level, the offline queue), a manual replay of the queue, the
// theme switch, the user's own password change, sign-out, and the entries that open the other
// screens.
#include "dashboard_navigation.h"
#include "platform/json_values.h"
#include "system_settings_service.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QBoxLayout;
class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
namespace ui {
class BusyBar;
}

// A stored announcement (read from the per-user store; not displayed).
struct Announcement {
    QString id;
    QString title;
    QString message;
    QString sender;
    QDateTime timestamp;
    bool isRead = false;

    // Throws AppError when a text is missing or mistyped, or the timestamp does not parse.
    static Announcement fromJson(const Json& object);
    Json toJson() const;
};

// The rules by which the dashboard reads its numbers from server replies.
namespace dashboard_rules {
// A count from one reply: the first of array length, `data` length, `flat_data` length, or the
// first non-null of `count_rows`, `count_flat_assets`, `count`, `count_total` read as a whole
// number from its text; none for another status, a body that is not JSON, or a first count key
// whose text is not a whole number.
std::optional<qint64> countFromReply(int status, const QString& body);
// Whether a `created_at` value falls on `day`: trimmed, first blank replaced by "T", read as
// ISO-8601 (a value with a zone designator is taken in UTC).
bool isCreatedOn(const Json& createdAt, const QDate& day);
// Rows of a member list reply (the `data` array or a top-level array) registered on `day`.
int countCreatedOn(const QString& body, const QDate& day);
// The offerings total as shown: "2.3M", "1.5k", or the whole part.
QString offeringsText(double value);
// The offerings total of a reply body's `jumla_kiasi` (none when absent or null).
std::optional<QString> offeringsTextFromBody(const QString& body);
// The member count of the stat card: `count`, `count_total`, `data` length, array length, else 0.
qint64 memberCountFromBody(const QString& body);
// The number of members, the one figure that both the stat card and the members chip show:
// the rule of memberCountFromBody for a JSON reply with status 200, none for anything else.
// A count asked for (`count_only`) is the number of members; a list that may come with it can
// be one page of them, so an explicit count comes first.
std::optional<qint64> memberCountFromReply(int status, const QString& body);
} // namespace dashboard_rules

// Two cards: the member count and the offerings total, refreshed every 60 s.
class SadakaStatGrid : public QWidget {
    Q_OBJECT
public:
    explicit SadakaStatGrid(QWidget* parent = nullptr);

    // A member count obtained elsewhere from the same request (the dashboard's own refresh):
    // the card shows it as if its own request had answered.
    void showMemberCount(qint64 count);

signals:
    // Its own member request answered with a count.
    void memberCountAnswered(qint64 count);

private:
    QCoro::Task<void> _fetchJumlaSadaka();
    QCoro::Task<void> _fetchIdadiWanajumuiya();
    QFrame* _buildStatCard(const QString& title, const QString& objectName, QLabel** valueLabel);
    void refresh();

    QString m_total = QStringLiteral("0");
    QString m_members = QStringLiteral("0");
    bool m_totalLoading = true;
    bool m_membersLoading = true;
    QTimer* m_timer;
    QLabel* m_totalLabel = nullptr;
    QLabel* m_membersLabel = nullptr;
};

class DashboardPage : public QWidget {
    Q_OBJECT
public:
    explicit DashboardPage(Json currentUser, QWidget* parent = nullptr);
    ~DashboardPage() override;

    const Json& currentUser() const { return m_currentUser; }
    const SystemSettings& settings() const { return m_settings; }
    const QSet<QString>& permissions() const { return _permissions.permissions; }
    DashboardDrawer* drawer() const { return m_drawer; }
    QuickActionGrid* quickActions() const { return m_quickActions; }
    const QList<Announcement>& announcements() const { return m_announcements; }

    // Today's date as the dashboard reads it (the local date unless a test fixes it).
    static void setTodayForTesting(std::optional<QDate> day);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> _loadSystemSettings();
    void _loadAnnouncements();
    QCoro::Task<void> _fetchTodayRegistrations();
    QCoro::Task<void> _refreshDashboardMetrics();
    QCoro::Task<std::optional<qint64>> _fetchCountFromEndpoints(QStringList addresses);
    QCoro::Task<std::optional<qint64>> _fetchMemberCount();
    QCoro::Task<void> _refreshPendingSyncCount();
    // Every place that shows the member count (the stat card, the chip, the members card of
    // the grid) takes a count from whichever of the two refreshes answered last.
    void showMemberCount(qint64 count);
    QCoro::Task<void> _syncNow();
    // Asks whether the set-aside entries (the primary may hold them) go once more with this
    // press: true for "Tuma tena"; "Usitume", Escape or a closed dialog leave them be.
    QCoro::Task<bool> _askToResendSetAside(QStringList labels);
    QCoro::Task<void> _showChangePasswordDialog();
    QCoro::Task<void> _changeOwnPassword(QString current, QString next);
    QCoro::Task<Json> _postChangePassword(Json body);
    void signOut();
    bool _hasPermission(const QString& key) const { return _permissions.hasPermission(key); }
    // Closes the drawer when it is open, then pushes the entry's screen above the dashboard.
    void _navigate(const QString& entryId);
    NavigationState navigationState() const;

    QWidget* _buildModernAppBar();
    QWidget* _buildWelcomeOverlay(QWidget* over);
    QWidget* _buildResponsiveContent();
    QWidget* _buildModernActivitiesCard();
    QWidget* _buildActivityItem(const QString& title, QLabel* text);
    QLabel* _buildQuickStatChip(const QString& objectName);

    void refresh();
    void applyTheme();
    void applyTexts();
    void layoutContent();
    QString firstName() const;

    Json m_currentUser;
    Access _permissions;
    bool m_welcome = true;
    int m_todayRegistrations = 0;
    bool m_todayLoading = true;
    int m_pendingCount = 0;
    bool m_replayBusy = false;
    // A password change is being sent; the password button is ignored until it ends.
    bool m_passwordChangeBusy = false;
    qint64 m_memberCount = 0;
    std::optional<qint64> m_nationalAssets, m_zoneAssets, m_subZoneAssets, m_branchAssets;
    bool m_metricsLoading = true;
    SystemSettings m_settings = SystemSettings::defaults();
    bool m_settingsLoading = false;
    QList<Announcement> m_announcements;
    bool m_wideLayout = false;
    int m_spinnerAngle = 0;

    QTimer* m_pendingTimer;
    QTimer* m_metricsTimer;
    QTimer* m_spinnerTimer;

    QWidget* m_bodyArea = nullptr;
    QWidget* m_welcomeOverlay = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_menuButton = nullptr;
    DashboardDrawer* m_drawer = nullptr;
    QToolButton* m_pendingButton = nullptr;
    QToolButton* m_themeButton = nullptr;
    QToolButton* m_passwordButton = nullptr;
    QToolButton* m_signOutButton = nullptr;
    ui::BusyBar* m_settingsProgress = nullptr;
    QLabel* m_greeting = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_banner = nullptr;
    QBoxLayout* m_contentLayout = nullptr;
    QLabel* m_quickActionsTitle = nullptr;
    QLabel* m_chipMembers = nullptr;
    QLabel* m_chipNational = nullptr;
    QLabel* m_chipZone = nullptr;
    QLabel* m_chipSubZone = nullptr;
    QLabel* m_chipBranch = nullptr;
    QuickActionGrid* m_quickActions = nullptr;
    QLabel* m_activitiesTitle = nullptr;
    QPushButton* m_seeAll = nullptr;
    QLabel* m_todayText = nullptr;
    QList<QLabel*> m_todayLabels;
    SadakaStatGrid* m_statGrid = nullptr;
};
