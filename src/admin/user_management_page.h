#pragma once
// User accounts: register a new account with its zone scope and permission keys, list and
// search the accounts and delete one, and change an account's role, zone scope and keys. The
// accounts live on the servers; every request goes through five candidate base addresses,
// each tried with the fail-over of DualServerApi.
#include "core/address_walk.h"
#include "platform/http_client.h"
#include "platform/json_values.h"
#include "ui/app_bar.h"
#include "ui/form_builder.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class AdminBusyButton;
class QAction;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTabWidget;
class QVBoxLayout;

class UserManagementPage : public PageScaffold {
    Q_OBJECT
public:
    explicit UserManagementPage(QWidget* parent = nullptr);
    ~UserManagementPage() override;

    // The five candidate bases of the account scripts, in the order they are tried.
    static QStringList _candidateBases();
    // A `permissions` value as its distinct keys, in the order of their first occurrence.
    static QStringList _extractPermissions(const Json& value);
    // The zone-scope options before (or without) the statistics.
    static QStringList _defaultZoneScopeOptions();
    // The options built from a statistics reply's `zone_counts` keys.
    static QStringList _zoneScopeOptionsFrom(const QStringList& zoneKeys);
    // An account's scope as the cards show it: its text when not blank, else "ZOTE".
    static QString _displayScope(const Json& account);

private:
    // Sends to the endpoint under each candidate base in turn: the first reply `accepted` takes
    // is the answer; when none is, the last reply, else the last failure.
    // Each through the one address walk, with the fail-over to the secondary; after an outcome
    // unknown of a request with a body, throws OutcomeUnknownError.
    QCoro::Task<HttpResponse> _askCandidates(QString endpoint, AddressWalk::MakeRequest request, AddressWalk::Rule rule);
    QCoro::Task<HttpResponse> _getFromCandidates(QString endpoint);
    QCoro::Task<HttpResponse> _postJsonToCandidates(QString endpoint, Json body);
    QCoro::Task<> _loadUsers();
    QCoro::Task<> _loadZoneScopeOptions();
    QCoro::Task<> _registerUser();
    QCoro::Task<> _updateUserAccess(QString id, QStringList keys, QString role, QString scope);
    QCoro::Task<> _deleteUser(QString id);
    QCoro::Task<> _showEditAccessDialog(Json account);
    QCoro::Task<> _showDeleteDialog(QString id, QString name);
    void _filterUsers(const QString& query);
    // The loaded account with this id, as it now stands.
    std::optional<Json> accountById(const QString& id) const;
    // Whether a change or deletion of the account runs (its card's buttons are busy).
    bool isChanging(const QString& id) const;
    // Writes a change the server accepted into the loaded accounts.
    void applyAccepted(const QString& id, const QString& role, const QStringList& keys, const QString& scope);

    QWidget* _buildRegistrationTab();
    QWidget* _buildUserListTab();
    QWidget* _buildPermissionsTab();
    QWidget* listCard(const Json& account);
    QWidget* rolesCard(const Json& account);
    void refresh();
    void refreshTexts();
    // Draws the tabs' and fields' icons in the current theme's colours.
    void applyIcons();
    void rebuildList();
    void rebuildRoles();
    // The card button that has the focus, when its list is about to be rebuilt: which button
    // of which account, and the card's place in the list.
    struct AccountFocus {
        QVBoxLayout* list = nullptr;
        QString button;
        QString accountId;
        int place = 0;
    };
    std::optional<AccountFocus> placeOf(const QWidget* widget) const;
    std::optional<AccountFocus> focusedAccountButton() const;
    // Gives the focus to that button of the rebuilt card of the same account, or of the card
    // now in its place, and scrolls it into view.
    void restoreAccountFocus(const AccountFocus& focus);

    // State
    QList<Json> _users;
    QList<Json> _filteredUsers;
    QStringList _selectedPermissions; // in the order they were ticked
    QString _selectedZoneScope;
    QStringList _zoneScopeOptions;
    bool _isRegistering = false;
    // The accounts whose access change, or whose deletion, is under way: their cards' buttons
    // are busy meanwhile.
    QSet<QString> m_updatingIds;
    QSet<QString> m_deletingIds;

    // Widgets
    QTabWidget* m_tabs = nullptr;
    ui::FormBuilder* m_registerForm = nullptr;
    QLabel* m_permissionsHeading = nullptr;
    AdminBusyButton* m_registerButton = nullptr;
    QLineEdit* m_search = nullptr;
    QAction* m_nameIcon = nullptr;
    QAction* m_emailIcon = nullptr;
    QAction* m_passwordIcon = nullptr;
    QAction* m_searchIcon = nullptr;
    QWidget* m_listHost = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QWidget* m_rolesHost = nullptr;
    QVBoxLayout* m_rolesLayout = nullptr;
    QStringList m_shownScopeOptions;
    // The lists as last built, so a change of language or theme rebuilds only what is shown.
    bool m_listDirty = true;
    bool m_rolesDirty = true;
    // The card button (a role menu's chip, the edit button of the access dialog) that started
    // the change under way.
    std::optional<AccountFocus> m_changeOrigin;
};
