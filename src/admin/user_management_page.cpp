/*
 * Runs the account administration screen: it registers accounts, lists and searches them, and
 * changes or deletes them through server scripts. _loadUsers() fills _users and _filteredUsers,
 * the search narrows only the second, and the two card lists are built from these copies. State is
 * changed first and the dirty flags set, then refresh() rebuilds what is dirty, marks the buttons
 * of accounts under change as busy and puts the keyboard focus back. Requests pass through
 * _askCandidates(), which tries one server address after another under a rule given by the caller.
 * Each operation is a coroutine that can outlive the page, so it holds a QPointer and checks it
 * after a wait before it touches a member.
 */
#include "user_management_page.h"

#include "admin/admin_widgets.h"
#include "admin/permission_catalogue.h"
#include "core/app_localizations.h"
#include "core/address_walk.h"
#include "core/dual_server_api.h"
#include "core/locale_provider.h"
#include "core/server_config.h"
#include "core/theme_provider.h"
#include "core/zone_list.h"
#include "platform/app_error.h"
#include "ui/app_icons.h"
#include "ui/labels.h"
#include "ui/menu_placement.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/tab_order.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;
using ui::FieldKind;
using ui::FieldSpec;

// These limits are handed to each single request, not to the whole walk through the candidate
// addresses, so an operation that moves on from one address to the next can take longer than
// either value.
constexpr std::chrono::seconds kAccountGetTimeout = 20s;
constexpr std::chrono::seconds kAccountPostTimeout = 25s;

// The key is read as Latin-1 and the built-in text as UTF-8, so a built-in text may hold any
// character while a key should stay plain ASCII.
QString tr_(const char* key, const char* builtIn)
{
    return AppLocalizations::text(QString::fromLatin1(key), QString::fromUtf8(builtIn));
}

// Joins with exactly one slash whether or not the base already ends in one: "root" and "root/"
// both give "root/get_users.php". The endpoint must therefore come without a leading slash.
QString accountAddress(const QString& base, const QString& endpoint)
{
    return base.endsWith(QLatin1Char('/')) ? base + endpoint : base + QLatin1Char('/') + endpoint;
}

// Shared by the registration form and the access dialog, so the scope field reads the same in
// both.
const QString kScopeLabel = QStringLiteral("Kanda ya Mtumiaji (Scope)");

// The permission keys of the catalogue serve directly as field keys. That is what lets the form's
// valueChanged handler recognise a permission by asking PermissionCatalogue::contains(), and lets
// the tab place the checks by PermissionCatalogue::keys().
QList<FieldSpec> registrationFields()
{
    QList<FieldSpec> fields{
        {QStringLiteral("name"), QStringLiteral("userMgmtFullName"), QStringLiteral("Jina Kamili"), FieldKind::Text},
        {QStringLiteral("email"), QStringLiteral("userMgmtEmail"), QStringLiteral("Email"), FieldKind::Text},
        {QStringLiteral("password"), QStringLiteral("userMgmtPassword"), QStringLiteral("Password"), FieldKind::Password},
        {QStringLiteral("zone_scope"), QString(), kScopeLabel, FieldKind::Choice, false,
         UserManagementPage::_defaultZoneScopeOptions(), zone_list::allZones()},
    };
    // One check per catalogue entry, so a permission added to the catalogue appears in the form
    // without a change here.
    for (const PermissionEntry& e : PermissionCatalogue::entries())
        fields.append({e.key, QString(), e.label, FieldKind::Check});
    return fields;
}

// The debug log never holds a password: password values of a JSON reply are hidden, and so is
// the typed password wherever the reply echoes it.
void hidePasswords(Json& value)
{
    // Walks objects and arrays to any depth; a plain value is left as it is. The match is on part
    // of the key and ignores case, so "password", "Password" and "password_hash" all qualify, and
    // the whole value under such a key is replaced, even when it is an object. Only values are
    // assigned during the loop, never keys, so the iterator stays valid.
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (QString::fromStdString(it.key()).contains(QLatin1String("password"), Qt::CaseInsensitive))
                it.value() = "[hidden]";
            else
                hidePasswords(it.value());
        }
    } else if (value.is_array()) {
        for (Json& element : value)
            hidePasswords(element);
    }
}

QString loggableReply(const QString& body, const QString& password)
{
    QString text = body;
    // Only a body that parses is rewritten, and then it is logged as dumped again rather than as
    // received. Any other body goes on as raw text to the replacement below.
    if (std::optional<Json> parsed = json::tryParse(body)) {
        hidePasswords(*parsed);
        text = json::dump(*parsed);
    }
    // The empty case must be kept out: QString::replace() with an empty search text would insert
    // the replacement around every character.
    if (!password.isEmpty())
        text.replace(password, QStringLiteral("[hidden]"));
    return text;
}

QLabel* accountLine(const QString& text, const QString& objectName)
{
    return ui::plainLabel(text, nullptr, objectName);
}

// An account's card: a row of the icon, a column that starts with the name in bold (the
// caller adds the other lines to `texts`), and room at the row's end for the card's button.
QFrame* accountCard(const QString& objectName, ui::Icon glyph, const Json& account, QHBoxLayout*& row, QVBoxLayout*& texts)
{
    // `row` and `texts` are results handed back through references. Their values on entry are
    // ignored.
    QVBoxLayout* cl = nullptr;
    QFrame* card = admin_ui::card(objectName, cl);
    cl->setContentsMargins(14, 10, 8, 10);
    row = new QHBoxLayout();
    row->setSpacing(12);
    cl->addLayout(row);
    auto* icon = new QLabel();
    icon->setPixmap(ui::icon(glyph, style::colours().brandText).pixmap(28));
    icon->setFixedSize(28, 28);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    // This column is not yet part of the row. The caller has to add it with row->addLayout(texts,
    // 1) after its own lines and before the buttons; the stretch of 1 is what pushes the buttons
    // to the card's end.
    texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(ui::boldLabel(json::text(json::field(account, "name")), nullptr, QStringLiteral("userName")));
    return card;
}

// A card's edit, change and delete buttons. While a change of the card's account runs they
// are busy: disabled (drawn greyed, no press taken) yet keeping the keyboard focus, which a
// disabled button would hand to the next control (a second Enter would press that one).
class AccountButton : public QToolButton {
public:
    // The id is kept as text, the same form in which accountById() and the sets of running changes
    // compare it.
    explicit AccountButton(const QString& accountId)
    {
        setProperty("accountId", accountId);
    }
    QString accountId() const { return property("accountId").toString(); }
    void setBusy(bool busy)
    {
        // Already in the wanted state: busy and disabled, or idle and enabled. refresh() calls
        // this for every account button each time, so the common case ends here.
        if (busy == !isEnabled())
            return;
        // The flag is up only during setEnabled(). Qt asks a focused widget to pass its focus on
        // while it is being disabled, and the override below answers that the focus has been dealt
        // with, so it neither moves nor is cleared. Normal Tab handling works again as soon as the
        // flag drops.
        m_keepFocus = true;
        setEnabled(!busy);
        m_keepFocus = false;
        setAccessibleDescription(busy ? QStringLiteral("busy") : QString());
    }

protected:
    bool focusNextPrevChild(bool next) override { return m_keepFocus || QToolButton::focusNextPrevChild(next); }

private:
    bool m_keepFocus = false;
};

// The scroll area takes ownership of the content. It is returned without a parent, so the caller
// must put it into a layout or tab.
QWidget* scrolled(QWidget* content, const QString& objectName)
{
    auto* area = new QScrollArea();
    area->setObjectName(objectName);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(content);
    return area;
}

// takeAt() hands over the layout item but not the widget in it, so both are deleted. A stretch has
// no widget, and deleting the null pointer does nothing. The widgets go at once, not through
// deleteLater(), so this must not run inside a signal handler of a widget in the layout.
void clearLayout(QVBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// The delete dialog's confirming button: the filled red button of every deletion.
void makeDangerButton(QPushButton* button)
{
    button->setFlat(false);
    ui::setVariant(button, QStringLiteral("danger"));
}

// A tab's icon: in the muted text colour, in the brand text colour on the selected tab.
QIcon tabIcon(ui::Icon glyph)
{
    const style::Colours& c = style::colours();
    QIcon icon;
    icon.addPixmap(ui::icon(glyph, c.mutedText).pixmap(18), QIcon::Normal, QIcon::Off);
    icon.addPixmap(ui::icon(glyph, c.brandText).pixmap(18), QIcon::Normal, QIcon::On);
    return icon;
}

// Indexed by tab position in applyIcons(), so the order must match the addTab() calls of the
// constructor, and a further tab needs a further glyph or the loop would read past the end.
const ui::Icon kTabGlyphs[] = {ui::Icon::PersonAdd, ui::Icon::List, ui::Icon::Security};

} // namespace

// ---------------------------------------------------------------------------------------
// Helpers

QStringList UserManagementPage::_candidateBases()
{
    // Each primary root is tried as it stands and then with its php_api folder, before the next
    // root. Two roots A and B give A, A/php_api/, B, B/php_api/ and last the secondary base.
    QStringList bases;
    for (const QString& root : ServerConfig::primaryRoots())
        bases << root << accountAddress(root, QStringLiteral("php_api/"));
    return bases << ServerConfig::secondaryApiBase();
}

// Turns the comma-separated permissions text into a list: pieces are trimmed, empty ones dropped,
// and a repeated key keeps its first place. " a, b,,a " gives a, b. Blank text gives an empty
// list.
QStringList UserManagementPage::_extractPermissions(const Json& value)
{
    const QString text = json::text(value).trimmed();
    QStringList keys;
    if (text.isEmpty())
        return keys;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const QString key = piece.trimmed();
        if (!key.isEmpty() && !keys.contains(key))
            keys << key;
    }
    return keys;
}

// The list never comes out empty, since the all-zones and no-zone entries are there whatever
// zones() returns. refresh() depends on this when a theme change clears m_shownScopeOptions to
// force a new fill.
QStringList UserManagementPage::_defaultZoneScopeOptions()
{
    return QStringList{zone_list::allZones()} + zone_list::zones() + QStringList{zone_list::noZone()};
}

// Adds the zones the server knows to the built-in ones. Keys are trimmed and put in upper case
// first, so " north " and "NORTH" become a single option, and a blank key stands for the no-zone
// entry.
QStringList UserManagementPage::_zoneScopeOptionsFrom(const QStringList& zoneKeys)
{
    QStringList options = _defaultZoneScopeOptions();
    for (const QString& key : zoneKeys) {
        QString scope = key.trimmed().toUpper();
        if (scope.isEmpty())
            scope = zone_list::noZone();
        if (!options.contains(scope))
            options << scope;
    }
    // The all-zones entry is taken out before sorting and put back in front, so it leads the list
    // exactly once whatever its spelling sorts to. The no-zone entry gets no such place and is
    // sorted among the zones.
    options.removeAll(zone_list::allZones());
    std::sort(options.begin(), options.end()); // by character codes
    options.prepend(zone_list::allZones());
    return options;
}

// A blank scope counts as all zones. Any other text is returned untouched, neither trimmed nor put
// in upper case; _updateUserAccess() does that before sending.
QString UserManagementPage::_displayScope(const Json& account)
{
    const QString scope = json::text(json::field(account, "zone_scope"));
    return scope.trimmed().isEmpty() ? zone_list::allZones() : scope;
}

// ---------------------------------------------------------------------------------------
// Screen

UserManagementPage::UserManagementPage(QWidget* parent)
    : PageScaffold(QString(), parent)
    , _selectedZoneScope(zone_list::allZones())
    , _zoneScopeOptions(_defaultZoneScopeOptions())
{
    setObjectName(QStringLiteral("userManagementPage"));
    // The desktop's pull-to-reload of the two lists: the bar's reload button or F5.
    admin_ui::setUpPage(this, QStringLiteral("reloadUsersButton"), [this] { _loadUsers(); });

    m_tabs = new QTabWidget();
    m_tabs->setObjectName(QStringLiteral("userMgmtTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->tabBar()->setExpanding(true);
    // The order of these three calls fixes the tab indexes that refreshTexts() and kTabGlyphs use.
    // The builders also create the widgets that applyIcons() and refresh() reach through members,
    // so all three must have run before either is called.
    m_tabs->addTab(_buildRegistrationTab(), QString());
    m_tabs->addTab(_buildUserListTab(), QString());
    m_tabs->addTab(_buildPermissionsTab(), QString());
    m_tabs->setCurrentIndex(0);
    setFixedBody(m_tabs);

    // Cards take their texts when they are built, so a change of language has to rebuild both
    // lists. The form stays and only looks its labels up again, which keeps what has been typed.
    connect(&LocaleProvider::instance(), &LocaleProvider::localeChanged, this, [this] {
        m_registerForm->retranslate();
        m_listDirty = m_rolesDirty = true;
        refresh();
    });
    connect(&ThemeProvider::instance(), &ThemeProvider::themeChanged, this, [this] {
        m_listDirty = m_rolesDirty = true;
        // The scope options have not changed, but their icons carry the theme's colour. Emptying
        // the remembered list makes refresh() see a difference and fill the combo box again with
        // new icons.
        m_shownScopeOptions.clear();
        applyIcons();
        refresh();
    });

    applyIcons();
    refresh();
    // The first field is the focus the page chose for itself (the navigator gives it when the
    // page is shown); a focus proxy on the page would send Tab, once it wraps round, past the
    // app bar's buttons straight back to this field.
    m_registerForm->input(QStringLiteral("name"))->setFocus(Qt::OtherFocusReason);
    // Neither load is awaited. They run side by side, either may finish first, and each calls
    // refresh() for its own result; until then the page shows the built-in zones.
    _loadUsers();
    _loadZoneScopeOptions();
}

UserManagementPage::~UserManagementPage() = default;

// Sets the icons of widgets that live as long as the page. Icons on the cards are drawn when the
// cards are built, which is why a theme change also marks the lists as dirty.
void UserManagementPage::applyIcons()
{
    const style::Colours& c = style::colours();
    for (int i = 0; i < m_tabs->count(); ++i)
        m_tabs->setTabIcon(i, tabIcon(kTabGlyphs[i]));
    m_nameIcon->setIcon(ui::icon(ui::Icon::Person, c.brandText));
    m_emailIcon->setIcon(ui::icon(ui::Icon::Email, c.brandText));
    m_passwordIcon->setIcon(ui::icon(ui::Icon::Lock, c.brandText));
    m_searchIcon->setIcon(ui::icon(ui::Icon::Search, c.mutedText));
    m_registerButton->setIdleIcon(ui::icon(ui::Icon::PersonAdd, c.onFill));
}

QWidget* UserManagementPage::_buildRegistrationTab()
{
    m_registerForm = new ui::FormBuilder(registrationFields(), this);
    // The lookup has to be in place before retranslate() is of use. The scope and permission
    // fields carry an empty lookup key and bring a ready label instead.
    m_registerForm->setLabelLookup(AppLocalizations::text);
    // Copies form changes into _selectedZoneScope and _selectedPermissions, the values
    // _registerUser() sends. Name, email and password are not mirrored; they are read from the
    // form at the moment of sending.
    connect(m_registerForm, &ui::FormBuilder::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String("zone_scope")) {
            // An empty text is no scope, so the last real choice stays and refresh() can write it
            // back into the field.
            const QString scope = m_registerForm->text(key);
            if (!scope.isEmpty())
                _selectedZoneScope = scope;
            return;
        }
        if (!PermissionCatalogue::contains(key))
            return;
        // The ticked keys keep the order in which they were ticked.
        if (m_registerForm->checked(key)) {
            // The check keeps a key from being listed twice if its tick is reported more than
            // once.
            if (!_selectedPermissions.contains(key))
                _selectedPermissions << key;
        } else {
            _selectedPermissions.removeAll(key);
        }
    });
    // Submitting from a field takes the same path as the button. _registerUser() has its own guard
    // as well, since the button's handler calls it without asking first.
    connect(m_registerForm, &ui::FormBuilder::submitRequested, this, [this] {
        if (!_isRegistering)
            _registerUser();
    });

    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("registrationTab"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 72);
    layout->setSpacing(10);
    m_registerForm->addTo(layout, {QStringLiteral("name"), QStringLiteral("email"), QStringLiteral("password"),
                                   QStringLiteral("zone_scope")});
    // The actions start with empty icons and are kept in members, so that applyIcons() can
    // recolour them on a theme change without adding a second action to the field.
    m_nameIcon = m_registerForm->inputAs<QLineEdit>(QStringLiteral("name"))->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_emailIcon = m_registerForm->inputAs<QLineEdit>(QStringLiteral("email"))->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_passwordIcon = m_registerForm->inputAs<QLineEdit>(QStringLiteral("password"))->addAction(QIcon(), QLineEdit::LeadingPosition);

    m_permissionsHeading = admin_ui::heading(QStringLiteral("Vitu ambavyo huyu mtumiaji ataweza kuona"),
                                             QStringLiteral("permissionsHeading"));
    layout->addSpacing(6);
    layout->addWidget(m_permissionsHeading);
    auto* checks = new QVBoxLayout();
    checks->setSpacing(2);
    // The checks belong to the same form as the four fields above, though they sit in another
    // layout, so a single reset() or retranslate() reaches all of them.
    m_registerForm->addTo(checks, PermissionCatalogue::keys());
    layout->addLayout(checks);

    m_registerButton = new AdminBusyButton(QString(), QString(), ui::Icon::PersonAdd);
    m_registerButton->setObjectName(QStringLiteral("registerUserButton"));
    connect(m_registerButton, &QPushButton::clicked, this, [this] { _registerUser(); });
    layout->addSpacing(8);
    layout->addWidget(m_registerButton);
    layout->addStretch(1);
    return scrolled(content, QStringLiteral("registrationScroll"));
}

QWidget* UserManagementPage::_buildUserListTab()
{
    auto* tab = new QWidget();
    tab->setObjectName(QStringLiteral("userListTab"));
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(16, 16, 16, 0);
    layout->setSpacing(10);
    m_search = new QLineEdit();
    m_search->setObjectName(QStringLiteral("userSearchField"));
    m_search->setMinimumHeight(34);
    m_search->setClearButtonEnabled(true);
    m_searchIcon = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    // Filtering works on the accounts already loaded and sends no request, so it can run on each
    // keystroke.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) { _filterUsers(text); });
    layout->addWidget(m_search);

    m_listHost = new QWidget();
    m_listHost->setObjectName(QStringLiteral("userListHost"));
    // The layout survives while its cards are replaced. AccountFocus keeps a pointer to it, and
    // that pointer stays good across a rebuild.
    m_listLayout = new QVBoxLayout(m_listHost);
    m_listLayout->setContentsMargins(0, 0, 0, 72);
    m_listLayout->setSpacing(8);
    layout->addWidget(scrolled(m_listHost, QStringLiteral("userListScroll")), 1);
    return tab;
}

QWidget* UserManagementPage::_buildPermissionsTab()
{
    m_rolesHost = new QWidget();
    m_rolesHost->setObjectName(QStringLiteral("permissionsTab"));
    m_rolesLayout = new QVBoxLayout(m_rolesHost);
    m_rolesLayout->setContentsMargins(16, 16, 16, 72);
    m_rolesLayout->setSpacing(8);
    return scrolled(m_rolesHost, QStringLiteral("permissionsScroll"));
}

QWidget* UserManagementPage::listCard(const Json& account)
{
    QHBoxLayout* row = nullptr;
    QVBoxLayout* texts = nullptr;
    QFrame* card = accountCard(QStringLiteral("userListCard"), ui::Icon::Person, account, row, texts);
    texts->addWidget(accountLine(json::text(json::field(account, "email")), QStringLiteral("userEmail")));
    texts->addWidget(accountLine(QStringLiteral("Kanda Scope: ") + _displayScope(account), QStringLiteral("userScope")));
    row->addLayout(texts, 1);

    // The handler captures the id alone, and accountById() looks the account up when the button is
    // pressed. If a reload has removed the account meanwhile, the press does nothing.
    const QString id = json::text(json::field(account, "id"));
    auto* remove = new AccountButton(id);
    remove->setObjectName(QStringLiteral("deleteUserButton"));
    remove->setIcon(ui::icon(ui::Icon::Delete, style::colours().error));
    remove->setIconSize(QSize(22, 22));
    remove->setAutoRaise(true);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setToolTip(tr_("userMgmtDeleteTitle", "Futa Mtumiaji"));
    // Each button reads the account as it now stands when pressed, not as this card was built.
    connect(remove, &QToolButton::clicked, this, [this, id] {
        if (const std::optional<Json> current = accountById(id))
            _showDeleteDialog(id, json::text(json::field(*current, "name")));
    });
    row->addWidget(remove, 0, Qt::AlignVCenter);
    return card;
}

QWidget* UserManagementPage::rolesCard(const Json& account)
{
    QHBoxLayout* row = nullptr;
    QVBoxLayout* texts = nullptr;
    QFrame* card = accountCard(QStringLiteral("userRoleCard"), ui::Icon::Security, account, row, texts);
    // A missing role is shown as USER, the same default the access dialog starts from.
    const Json& role = json::field(account, "role");
    texts->addWidget(accountLine(QStringLiteral("Role: ") + (role.is_null() ? QStringLiteral("USER") : json::text(role).toUpper()),
                                 QStringLiteral("userRole")));
    texts->addWidget(accountLine(QStringLiteral("Kanda Scope: ") + _displayScope(account), QStringLiteral("userScope")));
    // At most three keys are spelled out. Five keys a to e give "Permissions: 5 (a, b, c, ...)",
    // exactly three give "Permissions: 3 (a, b, c)", and none gives "Permissions: 0" without
    // brackets.
    const QStringList keys = _extractPermissions(json::field(account, "permissions"));
    QString permissions = QStringLiteral("Permissions: ") + QString::number(keys.size());
    if (!keys.isEmpty())
        permissions += QStringLiteral(" (") + keys.mid(0, 3).join(QStringLiteral(", "))
            + (keys.size() > 3 ? QStringLiteral(", ...") : QString()) + QStringLiteral(")");
    texts->addWidget(accountLine(permissions, QStringLiteral("userPermissions")));
    row->addLayout(texts, 1);

    const QString id = json::text(json::field(account, "id"));
    auto* edit = new AccountButton(id);
    edit->setObjectName(QStringLiteral("editAccessButton"));
    edit->setIcon(ui::icon(ui::Icon::Edit, style::colours().brandText));
    edit->setIconSize(QSize(22, 22));
    edit->setAutoRaise(true);
    edit->setCursor(Qt::PointingHandCursor);
    edit->setToolTip(QStringLiteral("Edit role na permissions"));
    // Each button reads the account as it now stands when pressed, not as this card was built.
    connect(edit, &QToolButton::clicked, this, [this, id] {
        if (const std::optional<Json> current = accountById(id))
            _showEditAccessDialog(*current);
    });
    row->addWidget(edit, 0, Qt::AlignVCenter);

    auto* chip = new AccountButton(id);
    chip->setObjectName(QStringLiteral("changeRoleButton"));
    chip->setText(tr_("userMgmtChangeLabel", "Badili"));
    chip->setCursor(Qt::PointingHandCursor);
    chip->setProperty("chip", true);
    // Tall enough for the chip's rounded ends: a corner radius over half the height is drawn square.
    chip->setMinimumHeight(30);
    // The menu is a child of the chip and goes with it when the card is rebuilt. An action can
    // therefore fire only while the chip captured by its handler still exists.
    auto* menu = new QMenu(chip);
    menu->setObjectName(QStringLiteral("roleMenu"));
    // Each row holds the text's lookup key, its built-in wording, the role value sent to the
    // server and the action's object name. The role must be one of the values that the access
    // dialog knows, or that dialog would open it as "user".
    const struct {
        const char* key;
        const char* builtIn;
        const char* role;
        const char* objectName;
    } items[] = {
        {"userMgmtMakeAdmin", "Fanya Admin", "admin", "makeAdminAction"},
        {"userMgmtMakeEditor", "Fanya Editor", "editor", "makeEditorAction"},
        {"userMgmtMakeUser", "Fanya User", "user", "makeUserAction"},
    };
    for (const auto& item : items) {
        QAction* action = menu->addAction(tr_(item.key, item.builtIn));
        action->setObjectName(QString::fromLatin1(item.objectName));
        const QString newRole = QString::fromLatin1(item.role);
        connect(action, &QAction::triggered, this, [this, id, newRole, chip] {
            // The request always carries role, permissions and scope together, so a change of role
            // alone has to send the other two as they now stand. Values caught when the card was
            // built could undo a later change.
            const std::optional<Json> current = accountById(id);
            // _updateUserAccess() refuses a busy account too, but the test is needed here already:
            // without it the next line would overwrite the focus origin of a change that is still
            // running.
            if (!current || isChanging(id))
                return;
            // The place is recorded before the call, because the call refreshes the page at once
            // and refresh() may read m_changeOrigin.
            m_changeOrigin = placeOf(chip);
            _updateUserAccess(id, _extractPermissions(json::field(*current, "permissions")), newRole, _displayScope(*current));
        });
    }
    // The chip opens its menu below itself, inside the window, when pressed (by mouse, Space or
    // Enter); a menu set on the button would draw a menu arrow and a square frame in place of
    // the chip.
    connect(chip, &QToolButton::clicked, menu, [chip, menu] { ui::popupBelow(menu, chip); });
    row->addWidget(chip, 0, Qt::AlignVCenter);
    return card;
}

// Shows the filtered accounts, so the empty text appears for a search without a match as well as
// for an empty server list.
void UserManagementPage::rebuildList()
{
    clearLayout(m_listLayout);
    if (_filteredUsers.isEmpty()) {
        QLabel* empty = ui::plainLabel(tr_("noUsers", "Hakuna watumiaji"), nullptr, QStringLiteral("listEmptyText"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(200);
        m_listLayout->addWidget(empty);
    } else {
        for (const Json& account : std::as_const(_filteredUsers))
            m_listLayout->addWidget(listCard(account));
    }
    // The stretch holds the cards at the top. It is an item without a widget, which is why code
    // that walks the layout has to test widget() for null.
    m_listLayout->addStretch(1);
}

// Built from _users and not from _filteredUsers: the search field belongs to the list tab and
// leaves this one alone.
void UserManagementPage::rebuildRoles()
{
    clearLayout(m_rolesLayout);
    if (_users.isEmpty()) {
        QLabel* empty = ui::plainLabel(tr_("noUsers", "Hakuna watumiaji"), nullptr, QStringLiteral("rolesEmptyText"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(200);
        m_rolesLayout->addWidget(empty);
    } else {
        for (const Json& account : std::as_const(_users))
            m_rolesLayout->addWidget(rolesCard(account));
    }
    m_rolesLayout->addStretch(1);
}

// Covers the texts that stay on the page for good. Card texts are not touched here; they change
// only when the cards are rebuilt.
void UserManagementPage::refreshTexts()
{
    appBar()->setTitle(tr_("userMgmtTitle", "User Management"));
    m_tabs->setTabText(0, tr_("userMgmtTabRegister", "Sajili"));
    m_tabs->setTabText(1, tr_("userMgmtTabList", "Orodha"));
    m_tabs->setTabText(2, tr_("userMgmtTabRoles", "Mamlaka"));
    m_registerButton->setTexts(tr_("userMgmtRegisterButton", "Sajili"), QString());
    m_search->setPlaceholderText(tr_("userMgmtSearchHint", "Tafuta mtumiaji..."));
}

// Brings the widgets in line with the state and may be called at any time, as the dirty flags and
// comparisons skip what has not changed. The order matters: note the focus, rebuild, mark the busy
// buttons, then restore the focus.
void UserManagementPage::refresh()
{
    refreshTexts();
    m_registerButton->setBusy(_isRegistering);
    // The choices are set again only when the list differs from the one last shown, so an ordinary
    // refresh does not disturb the combo box.
    if (m_shownScopeOptions != _zoneScopeOptions) {
        m_registerForm->setChoices(QStringLiteral("zone_scope"), _zoneScopeOptions);
        m_shownScopeOptions = _zoneScopeOptions;
        // Each option carries the map icon.
        if (auto* combo = m_registerForm->inputAs<QComboBox>(QStringLiteral("zone_scope")))
            for (int i = 0; i < combo->count(); ++i)
                combo->setItemIcon(i, ui::icon(ui::Icon::Map, style::colours().brandText));
    }
    // Here the state rules the widget: after new choices or a fallback to all zones, the field
    // follows _selectedZoneScope. Code that resets the form must therefore reset this member too,
    // or the old scope would come back.
    if (m_registerForm->text(QStringLiteral("zone_scope")) != _selectedZoneScope)
        m_registerForm->setText(QStringLiteral("zone_scope"), _selectedZoneScope);
    // This has to be read before the rebuild, which deletes the focused button along with its
    // card.
    std::optional<AccountFocus> focus = focusedAccountButton();
    // If the list holding that button is not being rebuilt, the button survives and there is
    // nothing to restore.
    if (focus && !(focus->list == m_listLayout ? m_listDirty : m_rolesDirty))
        focus.reset();
    if (m_listDirty) {
        rebuildList();
        m_listDirty = false;
    }
    if (m_rolesDirty) {
        rebuildRoles();
        m_rolesDirty = false;
    }
    // Runs after the rebuild because new buttons start out enabled, even for an account whose
    // change is still under way. AccountButton has no Q_OBJECT of its own, so findChildren() can
    // narrow only to QToolButton and the dynamic_cast picks out the account buttons.
    for (QWidget* host : {m_listHost, m_rolesHost})
        for (QToolButton* child : host->findChildren<QToolButton*>())
            if (auto* button = dynamic_cast<AccountButton*>(child))
                button->setBusy(isChanging(button->accountId()));
    // Last, because a busy button is disabled and takes no focus; its state must be settled before
    // the focus is offered to it.
    if (focus)
        restoreAccountFocus(*focus);
}

// Describes a button by list, kind, account and card position instead of by pointer, so the
// description still means something after the button has been deleted. Null, or a widget that is
// not an account button inside one of the two lists, gives nothing.
std::optional<UserManagementPage::AccountFocus> UserManagementPage::placeOf(const QWidget* widget) const
{
    auto* button = dynamic_cast<const AccountButton*>(widget);
    if (!button)
        return std::nullopt;
    for (QVBoxLayout* list : {m_listLayout, m_rolesLayout})
        for (int i = 0; i < list->count(); ++i)
            if (QWidget* card = list->itemAt(i)->widget(); card && card->isAncestorOf(button))
                return AccountFocus{list, button->objectName(), button->accountId(), i};
    return std::nullopt;
}

std::optional<UserManagementPage::AccountFocus> UserManagementPage::focusedAccountButton() const
{
    QWidget* focus = QApplication::focusWidget();
    // A role menu or the access dialog closing hands the focus back to the button that opened
    // it, which the change has made busy meanwhile: a disabled button takes no focus, so the
    // focus is nowhere (or left in the closed dialog) until that button, rebuilt, gets it here.
    if (m_changeOrigin && (!focus || !focus->isVisible() || !isAncestorOf(focus)))
        return m_changeOrigin;
    // In the usual case the focused widget itself is looked up. Focus in the search field or on a
    // tab yields nothing, so a rebuild does not pull it away from there.
    return placeOf(focus);
}

void UserManagementPage::restoreAccountFocus(const AccountFocus& focus)
{
    // The same account's card, else the one in its place (the last when the list got shorter).
    AccountButton* target = nullptr;
    // Collects the matching buttons at or before the old position, in list order, so the last one
    // is the nearest. With cards 0 to 3 and card 2 deleted, the card that moved up to position 2
    // is taken; had card 3 been deleted, card 2 would be taken.
    QList<AccountButton*> inPlace;
    for (int i = 0; i < focus.list->count(); ++i) {
        QWidget* card = focus.list->itemAt(i)->widget();
        // Searching by object name finds the same kind of button as before, so focus on a change
        // chip does not jump to the edit button beside it. The stretch and the empty-list label
        // hold no such button and are passed over.
        auto* button = card ? dynamic_cast<AccountButton*>(card->findChild<QToolButton*>(focus.button)) : nullptr;
        if (!button)
            continue;
        if (button->accountId() == focus.accountId)
            target = button;
        if (i <= focus.place)
            inPlace << button;
    }
    if (!target && !inPlace.isEmpty())
        target = inPlace.last();
    if (!target)
        return;
    ui::focusWhenShown(target);
    // Once the rebuilt cards are laid out.
    QPointer<AccountButton> shown = target;
    // Looks upward for the nearest scroll area and stops there. The zero timer runs once control
    // is back in the event loop, and having the scroll area as its context cancels it if that area
    // is destroyed first.
    for (QWidget* w = focus.list->parentWidget(); w; w = w->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            QTimer::singleShot(0, scroll, [scroll, shown] {
                if (shown)
                    scroll->ensureWidgetVisible(shown);
            });
            break;
        }
    }
}

// Returns a copy, so the caller's account stays whole if a reload replaces _users meanwhile. The
// search covers all loaded accounts, not just the filtered ones.
std::optional<Json> UserManagementPage::accountById(const QString& id) const
{
    for (const Json& account : _users)
        if (json::text(json::field(account, "id")) == id)
            return account;
    return std::nullopt;
}

// One test over both sets makes a role change and a deletion of the same account exclude each
// other, while different accounts can be changed at the same time.
bool UserManagementPage::isChanging(const QString& id) const
{
    return m_updatingIds.contains(id) || m_deletingIds.contains(id);
}

// _users and _filteredUsers hold separate copies of an account, so both are updated or one tab
// would show old values. The keys are stored as comma-separated text, the form
// _extractPermissions() reads. This only marks the lists as dirty; the caller has to call
// refresh().
void UserManagementPage::applyAccepted(const QString& id, const QString& role, const QStringList& keys, const QString& scope)
{
    for (QList<Json>* list : {&_users, &_filteredUsers}) {
        for (Json& account : *list) {
            if (json::text(json::field(account, "id")) != id)
                continue;
            account["role"] = json::str(role);
            account["permissions"] = json::str(keys.join(QLatin1Char(',')));
            account["zone_scope"] = json::str(scope);
        }
    }
    m_listDirty = m_rolesDirty = true;
}

void UserManagementPage::_filterUsers(const QString& query)
{
    // Compares name and email without regard to case. It starts from _users each time, so
    // shortening the query brings accounts back, and an empty query matches every account because
    // any text contains the empty one.
    const QString q = query.toLower();
    _filteredUsers.clear();
    for (const Json& account : std::as_const(_users)) {
        if (json::text(json::field(account, "name")).toLower().contains(q)
            || json::text(json::field(account, "email")).toLower().contains(q))
            _filteredUsers.append(account);
    }
    // Only the list tab depends on the filter, so the role cards keep their widgets.
    m_listDirty = true;
    refresh();
}

// ---------------------------------------------------------------------------------------
// Requests through the candidates

QCoro::Task<HttpResponse> UserManagementPage::_askCandidates(QString endpoint, AddressWalk::MakeRequest request,
                                                             AddressWalk::Rule rule)
{
    // The parameters are taken by value because the coroutine goes on after the caller's own
    // objects may be gone. For the same reason the page is watched through `self`, and after the
    // wait below no member is used.
    QPointer<UserManagementPage> self = this;
    AddressWalk::Plan walk;
    walk.name = QStringLiteral("User management ") + endpoint;
    QStringList addresses;
    for (const QString& base : _candidateBases())
        addresses << accountAddress(base, endpoint);
    walk.steps = AddressWalk::withFailOver(addresses);
    walk.request = std::move(request);
    walk.rule = std::move(rule);
    // A closed screen tries no further address.
    walk.stillWanted = [self] { return !self.isNull(); };
    const AddressWalk::Outcome outcome = co_await AddressWalk::run(std::move(walk));
    // The possible results are tried in a fixed order: an accepted reply, an unknown outcome, the
    // last reply received, the last error, and finally an AppError of its own.
    if (outcome.accepted)
        co_return outcome.acceptedReply();
    // Comes before the ordinary replies, so that an outcome the walk counts as unknown is raised
    // as such and not covered by the last reply.
    AddressWalk::throwIfUnknown(outcome);
    // A reply that no rule accepted is returned all the same. Callers must therefore check status
    // and body themselves and may not take a normal return for success.
    if (const AddressWalk::Attempt* last = outcome.lastReply())
        co_return *last->reply;
    if (const std::exception_ptr error = outcome.lastError())
        std::rethrow_exception(error);
    // Reached when there is neither a reply nor an error to pass on, for example with no address
    // to try. The text depends on whether the page still exists.
    throw AppError(self ? QStringLiteral("no candidate address") : QStringLiteral("screen closed"));
}

QCoro::Task<HttpResponse> UserManagementPage::_getFromCandidates(QString endpoint)
{
    // Named: GCC 12 destroys a temporary passed by value to a coroutine one time too many.
    const AddressWalk::MakeRequest request = [](const QUrl& u) { return HttpRequest::get(u, kAccountGetTimeout); };
    // Only status 200 ends the walk. If the first address answers 404 and the second 200, the
    // second reply is returned; if all answer 404, the caller receives the last 404.
    const AddressWalk::Rule rule = [](const HttpResponse& reply) {
        return reply.status == 200 ? AddressWalk::Verdict::Accept : AddressWalk::Verdict::MoveOn;
    };
    co_return co_await _askCandidates(std::move(endpoint), request, rule);
}

QCoro::Task<HttpResponse> UserManagementPage::_postJsonToCandidates(QString endpoint, Json body)
{
    // The body is turned into bytes once and captured by value, so every address is sent the same
    // data.
    const QByteArray data = json::dumpUtf8(body);
    const AddressWalk::MakeRequest request = [data](const QUrl& u) { return HttpRequest::postJson(u, data, kAccountPostTimeout); };
    // Sorts replies in three. Status 200 with something like JSON is accepted; a JSON object under
    // another status, such as 409 with a message, is a refusal; the rest moves on, such as 200
    // with an HTML page or a 404 of any kind.
    const AddressWalk::Rule rule = [](const HttpResponse& reply) {
            const QString trimmed = reply.body.trimmed();
            // A JSON content type or an opening bracket is enough here; the body is not parsed for
            // this test. A reply can thus be accepted and still prove unreadable, which the
            // callers deal with.
            const bool looksJson = QString::fromLatin1(reply.header("content-type")).toLower().contains(QLatin1String("application/json"))
                || trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('['));
            if (reply.status == 200 && looksJson)
                return AddressWalk::Verdict::Accept;
            // A JSON answer of the script ("Email tayari imesajiliwa") is that server's word.
            const auto decoded = json::tryParse(reply.body);
            // A 404 is left out even when its body is JSON, because it can mean that the script is
            // not at this address while the next one has it.
            if (reply.status != 404 && decoded && decoded->is_object())
                return AddressWalk::Verdict::Refusal;
            return AddressWalk::Verdict::MoveOn;
        };
    co_return co_await _askCandidates(std::move(endpoint), request, rule);
}

namespace {
// The answer of a role change or a deletion, a JSON object with a boolean `success`. A 2xx
// answer that is not one is a change the script ran whose answer cannot be read: its outcome is
// unknown. Any other answer that is not one cannot be read.
Json accountChangeAnswer(const HttpResponse& reply)
{
    std::optional<Json> decoded = json::tryParse(reply.body);
    // Past this point `success` is known to be a boolean, so callers can use get<bool>() on it
    // without a further check.
    if (decoded && decoded->is_object() && json::field(*decoded, "success").is_boolean())
        return std::move(*decoded);
    const QString detail = QStringLiteral("The answer (status %1) has no boolean success: %2")
                               .arg(QString::number(reply.status), reply.body.left(200));
    if (reply.status >= 200 && reply.status <= 299)
        throw OutcomeUnknownError(detail, true);
    throw UnreadableReplyError(detail);
}

// What the screen shows when a change may have reached the server without its answer.
void showAccountMayHaveChanged(QWidget* page, const QString& what)
{
    // `what` is set into the middle of the sentence, after "huenda ", so it has to be a clause
    // without a capital letter or a full stop.
    SnackBar::showFor(page,
                      QStringLiteral("Hatukupata jibu kamili la server: huenda ") + what
                          + QStringLiteral(". Angalia orodha ya watumiaji kabla ya kujaribu tena."),
                      SnackBar::Kind::Error, 8000);
}
} // namespace

// ---------------------------------------------------------------------------------------
// Operations

QCoro::Task<> UserManagementPage::_loadUsers()
{
    QPointer<UserManagementPage> self = this;
    try {
        const HttpResponse reply = co_await _getFromCandidates(QStringLiteral("get_users.php"));
        // _askCandidates() may return a rejected reply, hence the test. Leaving here keeps the
        // accounts already shown.
        if (reply.status != 200)
            co_return;
        const Json decoded = json::parse(reply.body);
        if (!decoded.is_object() || !json::isTrue(json::field(decoded, "success")))
            co_return;
        const Json& list = json::field(decoded, "users");
        // A missing list counts as no accounts, but a value of another type is an error, so that a
        // malformed answer does not empty the screen.
        if (!list.is_null() && !list.is_array())
            throw UnreadableReplyError(QStringLiteral("FormatException: users is not a list"));
        // Collected in a local list first, so the members change in one step and only once the
        // whole answer has been read. Entries that are not objects are skipped.
        QList<Json> users;
        if (list.is_array())
            for (const Json& account : list)
                if (account.is_object())
                    users.append(account);
        // The page may have been closed during the wait. Everything below uses members, so this
        // test has to stay ahead of them.
        if (!self)
            co_return;
        _users = users;
        _filteredUsers = users;
        m_listDirty = m_rolesDirty = true;
        refresh();
    } catch (const std::exception& e) {
        // A failed load goes to the debug log only, with no message on screen, and the previous
        // lists stay in place.
        if (self)
            qDebug().noquote() << QStringLiteral("Error loading users: ") + errorText(e);
    }
}

QCoro::Task<> UserManagementPage::_loadZoneScopeOptions()
{
    QPointer<UserManagementPage> self = this;
    try {
        const HttpResponse reply = co_await _getFromCandidates(QStringLiteral("fetch_members.php?stats_only=1"));
        if (reply.status != 200)
            co_return;
        const Json decoded = json::parse(reply.body);
        QStringList keys;
        // Only the names of the zones are used, not their counts. Without this object the key list
        // stays empty and the built-in zones are offered in sorted order.
        const Json& counts = json::field(decoded, "zone_counts");
        if (counts.is_object())
            for (auto it = counts.begin(); it != counts.end(); ++it)
                keys << QString::fromStdString(it.key());
        const QStringList options = _zoneScopeOptionsFrom(keys);
        if (!self)
            co_return;
        _zoneScopeOptions = options;
        // A scope chosen earlier may be absent from the new options; refresh() would then try to
        // show a value the field does not offer, so the choice falls back to all zones.
        if (!_zoneScopeOptions.contains(_selectedZoneScope))
            _selectedZoneScope = zone_list::allZones();
        refresh();
    } catch (...) {
        // The built-in options stay.
    }
}

QCoro::Task<> UserManagementPage::_registerUser()
{
    // The flag is raised before the first wait, so a second press or Enter during the request ends
    // here and does not register the account twice.
    if (_isRegistering)
        co_return;
    const QString name = m_registerForm->text(QStringLiteral("name"));
    const QString email = m_registerForm->text(QStringLiteral("email"));
    const QString password = m_registerForm->text(QStringLiteral("password"));
    // Blanks are content here: only a field without any character is empty.
    if (name.isEmpty() || email.isEmpty() || password.isEmpty()) {
        SnackBar::showFor(this, QStringLiteral("Jaza nafasi zote"), SnackBar::Kind::Warning, 4000);
        co_return;
    }
    QPointer<UserManagementPage> self = this;
    _isRegistering = true;
    refresh();

    Json body = Json::object();
    body["name"] = json::str(name);
    body["email"] = json::str(email);
    body["password"] = json::str(password);
    // New accounts always start with the plain role. A higher one is given afterwards through the
    // role cards.
    body["role"] = "user";
    body["permissions"] = json::str(_selectedPermissions.join(QLatin1Char(',')));
    body["zone_scope"] = json::str(_selectedZoneScope);
    try {
        const HttpResponse reply = co_await _postJsonToCandidates(QStringLiteral("add_user.php"), body);
        std::optional<Json> object = json::tryParse(reply.body);
        // JSON that is not an object, such as a bare number, is treated like text that did not
        // parse: it has no fields to read a message from.
        if (object && !object->is_object())
            object.reset();
        qDebug().noquote() << QStringLiteral("User Registration API Response Status: ") + QString::number(reply.status);
        qDebug().noquote() << QStringLiteral("User Registration API Response Body: ") + loggableReply(reply.body, password);
        if (self) {
            if (reply.status == 200 && object && json::isTrue(json::field(*object, "success"))) {
                SnackBar::showFor(this, QStringLiteral("Amefanikiwa kusajiliwa!"), SnackBar::Kind::Success, 4000);
                // The page's own copies are cleared together with the form. Without that,
                // refresh() would write the old scope back into the field and the next account
                // would be sent the old permissions.
                _selectedZoneScope = zone_list::allZones();
                m_registerForm->reset();
                _selectedPermissions.clear();
                _loadUsers();
            } else {
                // Builds the failure text from what the reply offers. Message "M" with error "E"
                // gives "M | E"; an object without a message gives the general text with the
                // status; a body that is no JSON object, say "oops" under 500, gives the general
                // text with (500) followed by " | Response: oops".
                const QString message = object ? json::text(json::field(*object, "message")).trimmed() : QString();
                QString text = !message.isEmpty() ? json::text(json::field(*object, "message"))
                                                  : QStringLiteral("Imeshindikana kusajili mtumiaji (") + QString::number(reply.status)
                                                        + QStringLiteral(")");
                const QString trimmedBody = reply.body.trimmed();
                const QString error = object ? json::text(json::field(*object, "error")).trimmed() : QString();
                // Raw text is cut to 140 characters to keep the message short. An empty body adds
                // nothing.
                if (!object && !trimmedBody.isEmpty())
                    text += QStringLiteral(" | Response: ")
                        + (trimmedBody.size() > 140 ? trimmedBody.left(140) + QStringLiteral("...") : trimmedBody);
                else if (object && !error.isEmpty())
                    text += QStringLiteral(" | ") + json::text(json::field(*object, "error"));
                SnackBar::showFor(this, text, SnackBar::Kind::Error, 4000);
            }
        }
    } catch (const OutcomeUnknownError& e) {
        qWarning().noquote() << QStringLiteral("User registration, outcome unknown:") << e.message();
        if (self) {
            showAccountMayHaveChanged(this, QStringLiteral("mtumiaji tayari amesajiliwa"));
            // A 2xx the script answered: the account was most likely made, so the form is not
            // left filled for a second one; the reloaded list shows it.
            if (e.doneUnreadable()) {
                _selectedZoneScope = zone_list::allZones();
                m_registerForm->reset();
                _selectedPermissions.clear();
            }
            // Reloaded in either case, as only the server's list can tell whether the account now
            // exists.
            _loadUsers();
        }
    } catch (const std::exception& e) {
        if (self)
            SnackBar::showFor(this, QStringLiteral("Tatizo la mtandao: ") + errorText(e), SnackBar::Kind::Error, 4000);
    }
    // Success and the errors caught above all meet here, so the flag is lowered and the button
    // freed on each path, unless the page is gone.
    if (!self)
        co_return;
    _isRegistering = false;
    refresh();
}

QCoro::Task<> UserManagementPage::_updateUserAccess(QString id, QStringList keys, QString role, QString scope)
{
    if (isChanging(id))
        co_return;
    // Entered before the first wait, so the refresh that follows already shows the account's
    // buttons as busy and a further press finds isChanging() true.
    m_updatingIds.insert(id);
    refresh();
    QPointer<UserManagementPage> self = this;
    // Role in lower case and scope in upper case are the forms the access dialog compares with,
    // and the same forms are sent and then stored by applyAccepted().
    const QString newRole = role.trimmed().toLower();
    Json body = Json::object();
    body["id"] = json::str(id);
    body["role"] = json::str(newRole);
    body["permissions"] = json::str(keys.join(QLatin1Char(',')));
    body["zone_scope"] = json::str(scope.trimmed().toUpper());
    try {
        const HttpResponse reply = co_await _postJsonToCandidates(QStringLiteral("update_role.php"), body);
        // Throws unless the reply is an object with a boolean success, so the lines below deal
        // only with a clear yes or no. The two kinds of exception are told apart in the handlers
        // further down.
        const Json decoded = accountChangeAnswer(reply);
        const Json& success = json::field(decoded, "success");
        if (!self)
            co_return;
        if (success.get<bool>()) {
            // The account as it now stands, until the reload brings the server's copy.
            applyAccepted(id, newRole, keys, scope.trimmed().toUpper());
            SnackBar::showFor(this, QStringLiteral("Mamlaka yamesasishwa kuwa ") + newRole.toUpper(), SnackBar::Kind::Info, 4000);
            _loadUsers();
        } else {
            // The server's message is preferred, and the general text stands in only when the
            // message is null.
            const Json& message = json::field(decoded, "message");
            SnackBar::showFor(this,
                              QStringLiteral("Kosa: ")
                                  + (message.is_null() ? QStringLiteral("Imeshindikana kusasisha mamlaka") : json::text(message)),
                              SnackBar::Kind::Error, 4000);
        }
    } catch (const OutcomeUnknownError& e) {
        qWarning().noquote() << QStringLiteral("Role change, outcome unknown:") << e.message();
        if (self) {
            showAccountMayHaveChanged(this, QStringLiteral("mamlaka tayari yamebadilishwa"));
            // The lists are fetched again because the local copy may no longer match the server.
            // applyAccepted() is not called, since nothing confirmed the change.
            _loadUsers();
        }
    } catch (const UnreadableReplyError& e) {
        qWarning().noquote() << e.message();
        if (self)
            SnackBar::showFor(this, unreadableReplyText(), SnackBar::Kind::Error, 4000);
    } catch (...) {
        if (self)
            SnackBar::showFor(this, QStringLiteral("Kosa la mtandao"), SnackBar::Kind::Error, 4000);
    }
    if (self) {
        // The order matters: the id leaves the set first so that refresh() enables the buttons,
        // and m_changeOrigin is dropped only afterwards because refresh() reads it to find where
        // the focus belongs.
        m_updatingIds.remove(id);
        refresh();
        m_changeOrigin.reset();
    }
}

QCoro::Task<> UserManagementPage::_deleteUser(QString id)
{
    if (isChanging(id))
        co_return;
    // Shares the isChanging() guard with role changes, so while this id is in the set the account
    // can be neither edited nor deleted again.
    m_deletingIds.insert(id);
    refresh();
    QPointer<UserManagementPage> self = this;
    Json body = Json::object();
    body["id"] = json::str(id);
    try {
        const HttpResponse reply = co_await _postJsonToCandidates(QStringLiteral("delete_user.php"), body);
        const Json decoded = accountChangeAnswer(reply);
        const Json& success = json::field(decoded, "success");
        if (!self)
            co_return;
        if (success.get<bool>()) {
            SnackBar::showFor(this, QStringLiteral("Mtumiaji amefutwa"), SnackBar::Kind::Success, 4000);
            // The account is not removed from the local lists; its card disappears when the
            // reloaded list arrives.
            _loadUsers();
        } else {
            const Json& message = json::field(decoded, "message");
            SnackBar::showFor(this, message.is_null() ? QStringLiteral("Imeshindikana kufuta mtumiaji") : json::text(message),
                              SnackBar::Kind::Error, 4000);
        }
    } catch (const OutcomeUnknownError& e) {
        qWarning().noquote() << QStringLiteral("Account deletion, outcome unknown:") << e.message();
        if (self) {
            showAccountMayHaveChanged(this, QStringLiteral("mtumiaji tayari amefutwa"));
            // The reload shows whether the account is still there, which the unreadable or absent
            // answer could not.
            _loadUsers();
        }
    } catch (const UnreadableReplyError& e) {
        qWarning().noquote() << e.message();
        if (self)
            SnackBar::showFor(this, unreadableReplyText(), SnackBar::Kind::Error, 4000);
    } catch (...) {
        if (self)
            SnackBar::showFor(this, QStringLiteral("Kosa la mtandao"), SnackBar::Kind::Error, 4000);
    }
    if (self) {
        // Frees the buttons after a refusal or an error as well, so the user can try again.
        m_deletingIds.remove(id);
        refresh();
    }
}

// ---------------------------------------------------------------------------------------
// Dialogs

QCoro::Task<> UserManagementPage::_showDeleteDialog(QString id, QString name)
{
    // Without a navigator there is nothing to show the dialog in, so the press has no effect.
    Navigator* nav = Navigator::of(this);
    if (!nav)
        co_return;
    // The name is put in after the lookup, so a translation can place {name} wherever its grammar
    // needs it.
    const QString question = tr_("userMgmtDeleteQuestion", "Je, una uhakika unataka kumfuta {name}?").replace(QStringLiteral("{name}"), name);
    QLabel* text = ui::plainLabel(question, nullptr, QStringLiteral("dialogText"));
    QWidget* dialog = nav->makeDialog(tr_("userMgmtDeleteTitle", "Futa Mtumiaji"), text,
                                      {{tr_("no", "Hapana"), QStringLiteral("deleteNoButton")},
                                       {tr_("yes", "Ndiyo"), QStringLiteral("deleteYesButton")}},
                                      QStringLiteral("deleteUserDialog"));
    if (auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("deleteYesButton"))) {
        makeDangerButton(yes);
        // The deletion starts with the press itself: the card's buttons are busy before any
        // further key or click arrives.
        connect(yes, &QPushButton::clicked, this, [this, id] { _deleteUser(id); });
    }
    dialog->setMinimumWidth(420);
    Navigator::OverlayOptions options;
    options.dismissible = true;
    // The overlay's result is not used: "yes" has already started the deletion in its own handler,
    // and every other way of closing the dialog does nothing.
    co_await nav->showOverlay(dialog, options);
}

QCoro::Task<> UserManagementPage::_showEditAccessDialog(Json account)
{
    Navigator* nav = Navigator::of(this);
    if (!nav)
        co_return;

    // What the dialog edits, kept outside its widgets so it outlives them.
    struct Access {
        QString role;
        QString scope;
        QStringList keys;
    };
    // The handlers of the fields and of the save button share ownership of this record, so
    // whichever runs last still finds it. Nothing reaches the account lists before saving, so
    // cancelling simply drops it.
    auto access = std::make_shared<Access>();
    const Json& role = json::field(account, "role");
    access->role = role.is_null() ? QStringLiteral("user") : json::text(role).toLower();
    // The choice offers three roles only. An unknown one is turned into "user", so the value shown
    // and the value that would be saved agree.
    if (access->role != QLatin1String("admin") && access->role != QLatin1String("editor") && access->role != QLatin1String("user"))
        access->role = QStringLiteral("user");
    access->scope = json::text(json::field(account, "zone_scope")).trimmed().toUpper();
    if (access->scope.isEmpty())
        access->scope = zone_list::allZones();
    access->keys = _extractPermissions(json::field(account, "permissions"));
    // A scope outside the options is kept as it is (offered at the end), not widened to all zones.
    QStringList scopes = _zoneScopeOptions;
    if (!scopes.contains(access->scope))
        scopes << access->scope;

    // The two lists run in parallel and are joined by index: "Editor" stands at 1 in the labels
    // and "editor" at 1 in the values. A new role must be added at the same position in both.
    const QStringList roleLabels{QStringLiteral("Admin"), QStringLiteral("Editor"), QStringLiteral("User")};
    const QStringList roleValues{QStringLiteral("admin"), QStringLiteral("editor"), QStringLiteral("user")};

    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("editAccessContent"));
    auto* form = new ui::FormBuilder(
        {{QStringLiteral("role"), QString(), QStringLiteral("Role"), FieldKind::Choice, false, roleLabels,
          roleLabels.value(roleValues.indexOf(access->role))},
         {QStringLiteral("zone_scope"), QString(), kScopeLabel, FieldKind::Choice, false, scopes, access->scope}},
        content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(8);
    form->addTo(layout);
    // With `content` as the context, the connection ends together with the dialog's widgets.
    connect(form, &ui::FormBuilder::valueChanged, content, [form, access, roleLabels, roleValues](const QString& key) {
        const QString value = form->text(key);
        if (key == QLatin1String("role") && roleLabels.contains(value))
            access->role = roleValues.value(roleLabels.indexOf(value));
        else if (key == QLatin1String("zone_scope") && !value.isEmpty())
            access->scope = value;
    });
    layout->addWidget(admin_ui::heading(QStringLiteral("Permissions"), QStringLiteral("dialogPermissionsHeading")));
    // Boxes exist only for catalogue entries. A key that the account holds but the catalogue lacks
    // has no box, stays in access->keys untouched and is sent back when saving, so it is not lost.
    for (const PermissionEntry& e : PermissionCatalogue::entries()) {
        auto* row = new QWidget();
        row->setObjectName(QStringLiteral("permissionRow"));
        auto* rl = new QVBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 2);
        rl->setSpacing(0);
        auto* check = new QCheckBox(e.label);
        check->setObjectName(e.key + QStringLiteral("Check"));
        // Set before toggled is connected, so the initial ticks do not run the handler and the
        // keys keep the order in which the account had them.
        check->setChecked(access->keys.contains(e.key));
        rl->addWidget(check);
        QLabel* key = ui::toneLabel(e.key, QStringLiteral("caption"), nullptr, QStringLiteral("permissionKey"));
        key->setWordWrap(false);
        key->setContentsMargins(28, 0, 0, 0);
        rl->addWidget(key);
        const QString k = e.key;
        connect(check, &QCheckBox::toggled, content, [access, k](bool on) {
            if (on) {
                if (!access->keys.contains(k))
                    access->keys << k;
            } else {
                access->keys.removeAll(k);
            }
        });
        layout->addWidget(row);
    }
    auto* area = new QScrollArea();
    area->setObjectName(QStringLiteral("editAccessScroll"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(content);
    // The height follows the window at 60 percent, within limits: a navigator 800 high gives 480,
    // one of 300 gives 180 and is raised to 240, one of 1200 gives 720 and is cut to 620.
    area->setMinimumSize(520, qBound(240, int(nav->height() * 0.6), 620));

    const QString title = QStringLiteral("Edit Mamlaka: ") + json::text(json::field(account, "name"));
    QWidget* dialog = nav->makeDialog(title, area,
                                      {{QStringLiteral("Ghairi"), QStringLiteral("cancelAccessButton")},
                                       {QStringLiteral("Hifadhi Mabadiliko"), QStringLiteral("saveAccessButton"), true}},
                                      QStringLiteral("editAccessDialog"));
    // The change starts with the press itself (as the deletion's does).
    if (auto* save = dialog->findChild<QPushButton*>(QStringLiteral("saveAccessButton"))) {
        const QString id = json::text(json::field(account, "id"));
        // `opener` is evaluated now, while the dialog is not yet shown and the focus is still
        // where it was on the page, normally on the edit button. Read at the press, it would be a
        // widget of the dialog. It is a QPointer because a reload can rebuild the cards while the
        // dialog is open.
        connect(save, &QPushButton::clicked, this, [this, id, access, opener = QPointer<QWidget>(QApplication::focusWidget())] {
            // If a change of this account is already running, its focus origin must be left alone;
            // the call below then returns without sending anything.
            if (!isChanging(id))
                m_changeOrigin = placeOf(opener);
            _updateUserAccess(id, access->keys, access->role, access->scope);
        });
    }
    Navigator::OverlayOptions options;
    options.dismissible = true;
    // Asked for before the dialog is shown, so the role field is the one that has the focus when
    // it appears.
    form->input(QStringLiteral("role"))->setFocus(Qt::OtherFocusReason);
    co_await nav->showOverlay(dialog, options);
}
