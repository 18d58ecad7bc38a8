// Sign-in, user lookup, password change and the dashboard's numbers for the development
// back-end.
//
// Demo accounts (development back-end only):
//   administrator:  admin@kelmo.example  /  Admin#2024   (role "admin", zone scope "ZOTE")
//   zone user:      juma@kelmo.example   /  Juma#2024    (role "user", zone scope "KATI",
//                                                         permissions "registration,reports_members")
//   three rights:   neema@kelmo.example  /  Neema#2024   (role "user", zone scope "ZOTE", permissions
//                                                         "registration,reports_members,reports_comprehensive")
#include "dev_data.h"
#include "support/fake_server.h"

#include <QDateTime>

namespace {

// Keeps a small in-memory set of accounts and members and answers the sign-in, user search,
// password change and dashboard requests of a fake server from it. seedCoreData fills the DevData,
// and registerCoreRoutes adds handlers that hold a reference to it, so that object has to outlive
// the server's routes. Requests share the same account entries: a password changed by one request
// is the one the next sign-in is compared with. Accounts go out through publicUser, which copies a
// fixed list of keys that leaves out the password.
Json publicUser(const Json& account)
{
    Json user = Json::object();
    for (const char* key : {"id", "name", "email", "role", "zone_scope", "permissions"})
        if (account.contains(key))
            user[key] = account[key];
    return user;
}

// Spaces around either address and letter case are ignored, and the first match wins. The result
// points into data.users, so a write through it changes the stored account; don't hold it while
// the list is being changed.
Json* findAccount(DevData& data, const QString& email)
{
    for (Json& account : data.users)
        if (json::text(json::field(account, "email")).trimmed().compare(email.trimmed(), Qt::CaseInsensitive) == 0)
            return &account;
    return nullptr;
}

Json* findAccountById(DevData& data, qint64 id)
{
    for (Json& account : data.users)
        if (json::wholeNumber(json::field(account, "id")) == id)
            return &account;
    return nullptr;
}

// Handlers may add further keys to the returned object, as login.php does with "user".
Json envelope(bool success, const QString& message)
{
    return Json{{"success", success}, {"message", message.toStdString()}};
}

// Fixed sample numbers of the asset registers and the offerings total.
constexpr qint64 kNationalAssets = 7;
constexpr qint64 kZoneAssets = 23;
constexpr qint64 kSubZoneAssets = 41;
constexpr qint64 kBranchAssets = 118;
constexpr double kOfferingsTotal = 2345678.0;

} // namespace

// Appends without looking for entries already there, so it should run once per DevData. A second
// call would add ids 1 to 3 again, and lookups would still return the first copies.
void seedCoreData(DevData& data)
{
    data.users.push_back(Json{{"id", 1},
                              {"name", "Amina Mussa"},
                              {"email", "admin@kelmo.example"},
                              {"password", "Admin#2024"},
                              {"role", "admin"},
                              {"zone_scope", "ZOTE"},
                              {"permissions", ""}});
    // The zone scope is stored in lower case here, while the sample members carry "KATI".
    // publicUser passes it on unchanged, so a client comparing the two has to ignore case.
    data.users.push_back(Json{{"id", 2},
                              {"name", "Juma Hassan"},
                              {"email", "juma@kelmo.example"},
                              {"password", "Juma#2024"},
                              {"role", "user"},
                              {"zone_scope", "kati"},
                              {"permissions", "registration,reports_members"}});
    data.users.push_back(Json{{"id", 3},
                              {"name", "Neema Said"},
                              {"email", "neema@kelmo.example"},
                              {"password", "Neema#2024"},
                              {"role", "user"},
                              {"zone_scope", "ZOTE"},
                              {"permissions", "registration,reports_members,reports_comprehensive"}});

    // A few members, two of them registered today, so the dashboard's numbers are not all zero.
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString earlier = QDateTime::currentDateTime().addDays(-12).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const struct {
        const char* first;
        const char* last;
        const char* zone;
        QString created;
    } samples[] = {
        {"Neema", "Joseph", "KATI", now},
        {"Baraka", "Mollel", "KASKAZINI", now},
        {"Rehema", "Said", "MASHARIKI", earlier},
    };
    for (const auto& s : samples) {
        // Taking the id from the shared counter leaves nextMemberId at the next free number, three
        // higher after this loop, so members added later don't reuse these ids.
        const qint64 id = data.nextMemberId++;
        // full_name starts from a std::string because two plain C strings can't be joined with +.
        data.members.push_back(Json{{"id", id},
                                    {"firstname", s.first},
                                    {"lastname", s.last},
                                    {"full_name", std::string(s.first) + " " + s.last},
                                    {"zone", s.zone},
                                    {"created_at", s.created.toStdString()}});
    }
}

void registerCoreRoutes(FakeServer& server, DevData& data)
{
    server.route(QStringLiteral("login.php"), [&data](const RecordedRequest& request) {
        const Json body = request.json();
        const QString email = json::text(json::field(body, "email"));
        const QString password = json::text(json::field(body, "password"));
        const Json* account = findAccount(data, email);
        if (!account || json::text(json::field(*account, "password")) != password)
            return FakeReply::json(envelope(false, QStringLiteral("Email au password si sahihi")));
        Json reply = envelope(true, QStringLiteral("Login successful"));
        reply["user"] = publicUser(*account);
        return FakeReply::json(reply);
    });

    server.route(QStringLiteral("get_users.php"), [&data](const RecordedRequest& request) {
        const QString q = request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).trimmed();
        bool ok = false;
        int limit = request.query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
        // A limit that is missing, not a number, zero or negative becomes 100, so "abc" and "-5"
        // both give up to 100 users.
        if (!ok || limit <= 0)
            limit = 100;
        Json users = Json::array();
        for (const Json& account : data.users) {
            const QString text = json::text(json::field(account, "name")) + QLatin1Char(' ') + json::text(json::field(account, "email"));
            if (!q.isEmpty() && !text.contains(q, Qt::CaseInsensitive))
                continue;
            // The limit is tested after the filter, so it counts matching users and not the
            // accounts looked at.
            if (int(users.size()) >= limit)
                break;
            users.push_back(publicUser(account));
        }
        return FakeReply::json(Json{{"success", true}, {"users", users}});
    });

    server.route(QStringLiteral("change_password.php"), [&data](const RecordedRequest& request) {
        const Json body = request.json();
        const qint64 id = json::wholeNumber(json::field(body, "user_id"));
        // A positive id is tried first. If it is not positive or belongs to no account, the
        // address in the body decides instead.
        Json* account = id > 0 ? findAccountById(data, id) : nullptr;
        if (!account)
            account = findAccount(data, json::text(json::field(body, "email")));
        if (!account)
            return FakeReply::json(envelope(false, QStringLiteral("Mtumiaji hajapatikana")), 404);
        if (json::text(json::field(*account, "password")) != json::text(json::field(body, "current_password")))
            return FakeReply::json(envelope(false, QStringLiteral("Password ya sasa si sahihi")));
        // The length is taken without trimming, so spaces count: three characters are refused and
        // four accepted. The new value is written through the account pointer into data.users,
        // where login.php reads it.
        const QString next = json::text(json::field(body, "new_password"));
        if (next.size() < 4)
            return FakeReply::json(envelope(false, QStringLiteral("Password mpya ni fupi mno")));
        (*account)["password"] = next.toStdString();
        return FakeReply::json(envelope(true, QStringLiteral("Password imebadilishwa kikamilifu.")));
    });

    // The member list and count (the members area may answer this script more fully).
    server.route(QStringLiteral("fetch_members.php"), [&data](const RecordedRequest& request) {
        // Just the exact value "1" asks for the count; "true" or an absent parameter returns the
        // whole list.
        if (request.query.queryItemValue(QStringLiteral("count_only")) == QLatin1String("1"))
            return FakeReply::json(Json{{"success", true}, {"count", qint64(data.members.size())}});
        return FakeReply::json(Json{{"success", true}, {"data", data.members}});
    });

    // Asset counts per level and the offerings total.
    const QList<QPair<QString, qint64>> counts{{QStringLiteral("get_mali_kitaifa.php"), kNationalAssets},
                                               {QStringLiteral("get_mali_kanda.php"), kZoneAssets},
                                               {QStringLiteral("get_mali_kanda_ndogo.php"), kSubZoneAssets},
                                               {QStringLiteral("get_mali_tawi.php"), kBranchAssets}};
    for (const auto& [script, count] : counts) {
        // The handler runs after this loop and its list are gone, so it needs its own copy of the
        // number. The plain variable is there because C++17 doesn't let a lambda capture a
        // structured binding by name.
        const qint64 n = count;
        server.route(script, [n](const RecordedRequest&) { return FakeReply::json(Json{{"success", true}, {"count", n}}); });
    }
    // This total is sent under "jumla_kiasi", unlike the asset scripts above, which use "count".
    server.route(QStringLiteral("pata_jumla_sadaka.php"), [](const RecordedRequest&) {
        return FakeReply::json(Json{{"success", true}, {"jumla_kiasi", kOfferingsTotal}});
    });
}
