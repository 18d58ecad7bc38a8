#pragma once
// The table of screens with stand-ins for every screen, and users with given rights.
#include "app/screen_catalogue.h"
#include "core/dashboard_navigation.h"
#include "dashboard_fixture.h"

// The real table with every screen stood in for by an empty page named after its entry, so the
// rules are checked whatever screens this version already has. The real table comes back
// when the scope ends.
struct EveryScreenBuilt {
    QStringList created;
    QList<Json> users;
    explicit EveryScreenBuilt(const QStringList& notBuilt = {})
    {
        QList<ScreenEntry> entries = app_catalogue::entries();
        for (ScreenEntry& e : entries) {
            if (notBuilt.contains(e.id)) {
                e.factory = {};
                continue;
            }
            const QString id = e.id;
            e.factory = [this, id](const ScreenArgs& args) -> QWidget* {
                created << id;
                users << args.currentUser;
                auto* page = new QWidget();
                page->setObjectName(QStringLiteral("page") + id);
                return page;
            };
        }
        installScreenCatalogue(entries);
    }
    ~EveryScreenBuilt() { app_catalogue::install(); }
};

inline Json userWith(const char* role, const char* permissions)
{
    return Json{{"id", 5}, {"name", "Baraka Juma"}, {"email", "baraka@kelmo.example"}, {"role", role}, {"permissions", permissions}};
}

