#pragma once
// The members report: the member registry paged 80 at a time, searched by name or phone,
// narrowed by retreat, zone and spiritual state, counted, and the card of duplicate groups
// with their merge and delete actions.
#include "members/duplicate_groups.h"
#include "platform/json_values.h"
#include "ui/snack_bar.h"

#include <QHash>
#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QBoxLayout;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;
class AppBar;
namespace ui {
class BusyButton;
class StateStack;
}
class MemberGridLayout;
class MemberSheet;

class ReportsPage : public QWidget {
    Q_OBJECT
public:
    explicit ReportsPage(Json currentUser, QWidget* parent = nullptr);
    ~ReportsPage() override;

    const Json& currentUser() const { return m_currentUser; }

    // Members per page.
    static constexpr int kPageSize = 80;

    // Six-digit member code of a row ("-" without a positive id).
    static QString _memberCode(const Json& member);
    // Picture addresses of a row, or nothing.
    static std::optional<QString> _memberProfileUrl(const Json& member);
    static std::optional<QString> _memberFingerUrl(const Json& member);
    static std::optional<QString> _normalizeMediaUrl(const std::optional<QString>& value);

    // Choices of the zone selector: "ZOTE", "BILA KANDA", then the other zones sorted.
    QStringList _zoneOptions() const;

    // Readers of the registry's replies (the screen uses them; the fuzz targets run them on
    // any text). The statistics of a stats reply, or nothing when it is not a JSON object.
    struct ReportStats {
        qint64 total = 0;
        qint64 inside = 0;
        qint64 outside = 0;
        qint64 fallen = 0;
        QMap<QString, qint64> zones; // the nine zones first, then any the server adds
    };
    static std::optional<ReportStats> _readStats(const QString& body);
    // The member rows of a page reply; throws AppError when it is not JSON.
    static QList<std::shared_ptr<Json>> _readMemberRows(const QString& body);
    // The duplicate groups (objects) under `data` of a duplicate-groups reply.
    static QList<Json> _readDuplicateGroups(const Json& body);

private:
    // Rights and scope, worked out from the signed-in user each time.
    bool _isAdmin() const;
    QSet<QString> _permissions() const;
    bool _canEditMembers() const;
    qint64 _requesterUserId() const;
    static QString _normalizeZoneScope(const QString& text);
    std::optional<QString> _userZoneScope() const;
    bool _isZoneRestrictedUser() const;

    int _totalPages() const;
    qint64 _pageStartIndex() const;
    qint64 _pageEndIndex() const;

    // Requests and flows.
    QCoro::Task<void> _reloadReportData();
    QCoro::Task<void> _fetchMembers(int page);
    QCoro::Task<void> _fetchStats();
    QString _buildMembersUri(qint64 offset, bool statsOnly) const;
    QList<QPair<QString, QString>> filterKeys() const;
    void _onSearchChanged();
    void _showFilteredReport(const QString& code);
    QCoro::Task<QStringList> _fetchFaraghaOptions(QString typed);
    QCoro::Task<void> pickRetreat();
    void onZoneChosen(const QString& zone);
    void goToPage(int page);
    void _showSnackBar(const QString& message, SnackBar::Kind kind);
    QString zoneLabel(const QString& zone) const;

    // View.
    void buildView();
    void refresh();
    void refreshZoneSelector();
    void rebuildMemberGrid();
    QWidget* _buildMemberCard(const Json& member);
    QWidget* _buildMemberAvatar(const Json& member, QWidget* parent);
    void loadAvatar(QLabel* avatar, const QString& url);

    // The member sheet and its actions (reports_sheet_actions.cpp).
    void _showMemberDetails(std::shared_ptr<Json> member);
    QCoro::Task<void> _openEditMember(std::shared_ptr<Json> member, QPointer<MemberSheet> sheet);
    void _verifyMember(std::shared_ptr<Json> member, QPointer<MemberSheet> sheet);
    QCoro::Task<void> _showEditSpiritualDialog(std::shared_ptr<Json> member, QPointer<MemberSheet> sheet);
    void showNoEditRight();
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Duplicate groups (duplicate_groups.cpp).
    QWidget* _buildDuplicateCard();
    void refreshDuplicateCard();
    void rebuildDuplicateTiles();
    QWidget* buildDuplicateTile(const Json& group);
    void toggleDuplicates();
    QCoro::Task<void> _fetchDuplicateGroups();
    QString _buildDuplicateUri(int limit, qint64 offset) const;
    QCoro::Task<QList<Json>> _fetchAllDuplicateGroupsForDeletion();
    QCoro::Task<void> _mergeDuplicateGroup(Json group);
    QCoro::Task<void> _deleteDuplicateGroup(Json group);
    // After a merge or deletion that changed records: reloads the report and the groups, then
    // lets the next merge or deletion start.
    QCoro::Task<void> _finishGroupAction();
    // The first steps of merging or deleting every group: the right and requester checks,
    // loading all groups, the plan and the confirmation. Nothing when the run ends there.
    struct AllGroupsRun {
        QList<duplicate_groups::PlannedGroup> plan;
        qint64 requester = 0;
    };
    QCoro::Task<std::optional<AllGroupsRun>> _prepareAllGroupsRun(QString noRightText, QString nothingToDoText,
                                                                  QString title, QString question, QString yesText);
    QCoro::Task<void> _mergeAllDuplicates();
    QCoro::Task<void> _deleteAllDuplicates();
    // Sends one merge, trying the two addresses in turn; the reply object, or an AppError.
    static QCoro::Task<Json> _performMergeRequest(QList<qint64> ids, qint64 keepId, qint64 requesterUserId);
    // What became of one deletion: the server said it deleted (a 2xx JSON object with `success`
    // true), it did not (a refusal, or the request never reached the script), or it read the
    // request and gave no whole answer, or answered 2xx unreadably: the record may be gone.
    enum class DeleteResult { Deleted, Failed, MayBeDeleted };
    // Tallies of a run of deletions, and the message that tells it.
    struct DeleteTally {
        int deleted = 0;
        int failed = 0;
        int unknown = 0;
        void add(DeleteResult result);
        // The message once something was deleted or may have been: the count deleted, those
        // that failed, those whose outcome is unknown (the lists reload, showing which are gone).
        QString message(const QString& deletedWord) const;
        SnackBar::Kind kind() const;
    };
    static QCoro::Task<DeleteResult> sendDelete(qint64 id, qint64 requesterUserId);
    QCoro::Task<bool> confirm(QString title, QString text, QString yesText);

    Json m_currentUser;

    // State.
    QTimer* _searchDebounce = nullptr;
    QList<std::shared_ptr<Json>> _members;
    bool _isLoading = true;
    int _currentPage = 1;
    qint64 _totalCount = 0;
    qint64 _insideCount = 0;
    qint64 _outsideCount = 0;
    qint64 _fallenCount = 0;
    QMap<QString, qint64> _zoneCounts;
    bool _isReloading = false;
    bool _reloadAgain = false;
    QString _selectedZone = QStringLiteral("ZOTE");
    QString _selectedRetreat;
    QString _spiritualFilter;

    QList<Json> _duplicateGroups;
    qint64 _duplicateGroupCount = 0;
    bool _isLoadingDuplicates = false;
    bool _showDuplicates = false;
    QSet<QString> _deletingDuplicateKeys;
    QSet<QString> _mergingDuplicateKeys;
    // Records this screen has deleted or merged away; never sent for deletion again.
    QSet<qint64> m_goneMemberIds;
    // A merge or deletion, or the reload of the groups that follows it, is running: no other
    // merge or deletion may start until the groups are read again.
    bool m_groupActionRunning = false;
    // A spiritual-status change is being sent; the edit button is ignored until it ends.
    bool m_spiritualSaving = false;
    // Ids that the card's groups keep, with every record gone on this screen.
    duplicate_groups::Protected protectedIds() const;

    // Bumped whenever the rows or the groups are replaced, so the view rebuilds only then.
    quint64 m_membersGeneration = 0;
    quint64 m_membersShownGeneration = ~0ull;
    quint64 m_groupsGeneration = 0;
    quint64 m_groupsShownGeneration = ~0ull;
    // The tile button that had the focus when it was disabled to wait for the groups to be read
    // again (its tile index and name): the tile drawn in its place gets the focus back.
    int m_tileFocusRow = -1;
    QString m_tileFocusName;
    QHash<QString, QPixmap> m_avatarCache;
    // The row each member card shows (the row object itself, which the sheet may change).
    QHash<QObject*, std::shared_ptr<Json>> m_cardRows;

    // Widgets.
    AppBar* m_appBar = nullptr;
    QPushButton* m_insideCounter = nullptr;
    QPushButton* m_outsideCounter = nullptr;
    QPushButton* m_fallenCounter = nullptr;
    QLineEdit* _searchController = nullptr;
    QPushButton* m_retreatSelector = nullptr;
    QLabel* m_retreatLine = nullptr;
    QComboBox* m_zoneSelector = nullptr;
    QStringList m_zoneSelectorValues;
    QStringList m_zoneSelectorLabels;
    QLabel* m_zoneLockLine = nullptr;
    QLabel* m_rangeLine = nullptr;
    ui::StateStack* m_bodyStack = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_gridHost = nullptr;
    MemberGridLayout* m_grid = nullptr;
    QLabel* m_noData = nullptr;
    QPushButton* m_previous = nullptr;
    QLabel* m_pageLabel = nullptr;
    QPushButton* m_next = nullptr;

    QFrame* m_duplicateCard = nullptr;
    QLabel* m_duplicateCountLabel = nullptr;
    QPushButton* m_duplicateToggle = nullptr;
    ui::BusyButton* m_duplicateRefresh = nullptr;
    ui::BusyButton* m_mergeAll = nullptr;
    ui::BusyButton* m_deleteAll = nullptr;
    QWidget* m_duplicateList = nullptr;
    QVBoxLayout* m_duplicateTiles = nullptr;
    QLabel* m_duplicateEmpty = nullptr;
    QLabel* m_duplicateMoreNote = nullptr;
};
