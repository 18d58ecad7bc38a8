#pragma once
// The user management screen in a window, with the two fake servers behind it and a log of
// the requests of both servers in the order they arrived.
#include "admin/user_management_page.h"
#include "support/app_fixture.h"
#include "support/pushed_page.h"
#include "support/test_helpers.h"
#include "ui/navigator.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

inline Json sampleAccounts()
{
    return Json::array({
        Json{{"id", 5}, {"name", "Juma Hassan"}, {"email", "juma@kelmo.example"}, {"role", "Editor"}, {"zone_scope", "kati"},
             {"permissions", " registration, hr_dashboard,,registration , server_sync, assets_zone"}},
        Json{{"id", "9"}, {"name", "Amina Mussa"}, {"email", "amina@kelmo.example"}, {"role", "admin"}, {"zone_scope", "ZOTE"},
             {"permissions", ""}},
        Json{{"id", 12}, {"name", "Neema Said"}, {"email", "NEEMA@kelmo.example"}, {"role", "superuser"},
             {"zone_scope", "   "}, {"permissions", "user_mgmt"}},
        Json{{"id", 14}, {"name", "Petro Lyimo"}, {"email", "petro@kelmo.example"}, {"zone_scope", "pwani"}},
    });
}

struct UserScreen : PushedPage<UserManagementPage> {
    QStringList log; // "P /path?query" or "S /path?query", in arrival order

    UserScreen()
        : PushedPage({1000, 900})
    {
        for (auto [server, tag] : {std::pair{&servers.primary, "P "}, std::pair{&servers.secondary, "S "}}) {
            QObject::connect(server, &FakeServer::requestReceived, &nav, [this, tag = tag](const RecordedRequest& r) {
                log << QString::fromLatin1(tag) + r.path + (r.rawQuery.isEmpty() ? QString() : QStringLiteral("?") + r.rawQuery);
            });
        }
    }
    // The usual replies: the accounts and no statistics.
    void serveAccounts(const Json& accounts = sampleAccounts())
    {
        servers.primary.route(QStringLiteral("get_users.php"), FakeReply::json(Json{{"success", true}, {"users", accounts}}));
        servers.primary.route(QStringLiteral("fetch_members.php"), FakeReply::json(Json{{"success", true}}));
    }
    // Opens the screen and waits until both loads were asked for and, when accounts are
    // expected, until they are shown.
    bool openAndWait(bool expectAccounts = true)
    {
        open();
        return servers.primary.waitForRequestsTo(QStringLiteral("get_users.php"), 1)
            && servers.primary.waitForRequestsTo(QStringLiteral("fetch_members.php"), 1)
            && (!expectAccounts || testing_support::waitUntil([&] { return cards(QStringLiteral("userRoleCard")).size() > 0; }));
    }
    QTabWidget* tabs() const { return find<QTabWidget>(QStringLiteral("userMgmtTabs")); }
    QComboBox* scope() const { return find<QComboBox>(QStringLiteral("zone_scopeField")); }
    QCheckBox* tick(const QString& key) const { return find<QCheckBox>(key + QStringLiteral("Field")); }
    QPushButton* registerButton() const { return find<QPushButton>(QStringLiteral("registerUserButton")); }
    QLineEdit* search() const { return find<QLineEdit>(QStringLiteral("userSearchField")); }
    QList<QWidget*> cards(const QString& name) const
    {
        QList<QWidget*> out;
        for (QWidget* w : page->findChildren<QWidget*>(name))
            out << w;
        std::sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        return out;
    }
    bool emptyShown(const QString& name) const
    {
        auto* l = page->findChild<QLabel*>(name);
        return l && l->text() == QLatin1String("Hakuna watumiaji");
    }
    // The lines of a card joined by " / ".
    static QString cardText(QWidget* card)
    {
        QStringList parts;
        for (const char* name : {"userName", "userEmail", "userRole", "userScope", "userPermissions"})
            if (auto* l = card->findChild<QLabel*>(QString::fromLatin1(name)))
                parts << l->text();
        return parts.join(QStringLiteral(" / "));
    }
    QStringList cardTexts(const QString& name) const
    {
        QStringList out;
        for (QWidget* c : cards(name))
            out << cardText(c);
        return out;
    }
    // Chooses an item of the role menu of the account card at `index` of the permissions tab.
    void chooseRole(int index, const char* action) const
    {
        auto* chip = cards(QStringLiteral("userRoleCard")).value(index)->findChild<QToolButton*>(QStringLiteral("changeRoleButton"));
        QAction* a = chip->findChild<QMenu*>(QStringLiteral("roleMenu"))->findChild<QAction*>(QString::fromLatin1(action));
        if (!a)
            qFatal("no action %s", action);
        a->trigger();
    }
    void fillRegistration(const QString& name, const QString& email, const QString& password)
    {
        line(QStringLiteral("name"))->setText(name);
        line(QStringLiteral("email"))->setText(email);
        line(QStringLiteral("password"))->setText(password);
    }
    // The requests to one script, in the log's form.
    QStringList logOf(const QString& script) const
    {
        QStringList out;
        for (const QString& entry : log)
            if (entry.section(QLatin1Char('?'), 0, 0).endsWith(QLatin1Char('/') + script))
                out << entry;
        return out;
    }
};
