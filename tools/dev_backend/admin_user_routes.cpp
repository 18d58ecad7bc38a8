// Account scripts and application update records of the development back-end: add_user.php,
// update_role.php and delete_user.php over the demo accounts (get_users.php, with its search,
// is served by the core routes), and get_app_updates.php / set_app_update.php over a few
// sample update records.
#include "dev_data.h"
#include "support/fake_server.h"

#include <QDateTime>
#include <algorithm>

namespace {

// Keeps demo accounts and application update records in the shared DevData and answers the scripts
// that change or list them. Each handler reads the request, checks the input before changing
// anything, edits DevData in place and returns a JSON reply. A change therefore shows in the next
// request that reads the same data. registerAdminUserRoutes ties the handlers to their script
// names and seeds the update records first, because setAppUpdate inserts into that list. The
// account handlers answer with a success flag, while setAppUpdate answers with a status text.
Json accountEnvelope(bool success, const char* message)
{
    return Json{{"success", success}, {"message", message}};
}

QString trimmedText(const Json& body, const char* key)
{
    return json::text(json::field(body, key)).trimmed();
}

// Returns a pointer into data.users itself, so the caller can edit the account in place. Adding or
// erasing accounts may move the elements, so use the pointer before any such change. It is null
// when no id matches, and ids are compared as text on both sides.
Json* accountById(DevData& data, const QString& id)
{
    for (Json& account : data.users)
        if (json::text(json::field(account, "id")) == id)
            return &account;
    return nullptr;
}

FakeReply addUser(DevData& data, const RecordedRequest& request)
{
    const Json body = request.json();
    const QString name = trimmedText(body, "name");
    const QString email = trimmedText(body, "email");
    // The password is not trimmed, unlike the other fields: spaces at its ends are kept, and one
    // made of spaces alone counts as filled in.
    const QString password = json::text(json::field(body, "password"));
    if (name.isEmpty() || email.isEmpty() || password.isEmpty())
        return FakeReply::json(accountEnvelope(false, "Jina, email na password vinahitajika"), 400);
    if (!email.contains(QLatin1Char('@')))
        return FakeReply::json(Json{{"success", false}, {"message", "Email si sahihi"}, {"error", "invalid_email"}});
    // One pass does two jobs: it looks for a duplicate email, ignoring case and outer spaces, and
    // finds the highest id plus one. Ids 1, 2 and 5 give 6, and an empty list gives 1. Once the
    // account with the highest id is deleted, its number is given out again.
    qint64 nextId = 1;
    for (const Json& account : data.users) {
        if (json::text(json::field(account, "email")).trimmed().compare(email, Qt::CaseInsensitive) == 0)
            return FakeReply::json(Json{{"success", false}, {"message", "Email tayari imesajiliwa"}, {"error", "duplicate_email"}});
        nextId = std::max(nextId, json::wholeNumber(json::field(account, "id")) + 1);
    }
    // An unknown or missing role quietly becomes "user" here, whereas updateRole refuses it.
    QString role = trimmedText(body, "role").toLower();
    if (role != QLatin1String("admin") && role != QLatin1String("editor"))
        role = QStringLiteral("user");
    data.users.push_back(Json{{"id", nextId},
                              {"name", name.toStdString()},
                              {"email", email.toStdString()},
                              {"password", password.toStdString()},
                              {"role", role.toStdString()},
                              {"zone_scope", trimmedText(body, "zone_scope").toUpper().toStdString()},
                              {"permissions", json::text(json::field(body, "permissions")).toStdString()}});
    return FakeReply::json(Json{{"success", true}, {"message", "Mtumiaji amesajiliwa"}, {"id", nextId}});
}

FakeReply updateRole(DevData& data, const RecordedRequest& request)
{
    const Json body = request.json();
    Json* account = accountById(data, trimmedText(body, "id"));
    if (!account)
        return FakeReply::json(accountEnvelope(false, "Mtumiaji hajapatikana"), 404);
    // Role, permissions and zone scope are all rewritten by a successful call, so a caller must
    // send the values it wants to keep. An empty scope is stored as "ZOTE"; addUser leaves it
    // empty.
    const QString role = trimmedText(body, "role").toLower();
    if (role != QLatin1String("admin") && role != QLatin1String("editor") && role != QLatin1String("user"))
        return FakeReply::json(accountEnvelope(false, "Role si sahihi"));
    (*account)["role"] = role.toStdString();
    (*account)["permissions"] = json::text(json::field(body, "permissions")).toStdString();
    const QString scope = trimmedText(body, "zone_scope").toUpper();
    (*account)["zone_scope"] = (scope.isEmpty() ? QStringLiteral("ZOTE") : scope).toStdString();
    return FakeReply::json(accountEnvelope(true, "Mamlaka yamesasishwa"));
}

FakeReply deleteUser(DevData& data, const RecordedRequest& request)
{
    const QString id = trimmedText(request.json(), "id");
    for (auto it = data.users.begin(); it != data.users.end(); ++it) {
        if (json::text(json::field(*it, "id")) == id) {
            // Erasing invalidates the loop's iterator, so the function has to return at once and
            // not go round again.
            data.users.erase(it);
            return FakeReply::json(accountEnvelope(true, "Mtumiaji amefutwa"));
        }
    }
    return FakeReply::json(accountEnvelope(false, "Mtumiaji hajapatikana"));
}

FakeReply getAppUpdates(DevData& data, const RecordedRequest& request)
{
    bool ok = false;
    // A missing, non-numeric, zero or negative limit falls back to 30. Records are copied from the
    // front of the list, which is where setAppUpdate puts new ones, so the newest come first.
    int limit = request.query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
    if (!ok || limit <= 0)
        limit = 30;
    Json list = Json::array();
    for (const Json& record : data.appUpdates) {
        if (int(list.size()) >= limit)
            break;
        list.push_back(record);
    }
    return FakeReply::json(Json{{"success", true}, {"data", list}});
}

FakeReply setAppUpdate(DevData& data, const RecordedRequest& request)
{
    const Json body = request.json();
    const QString version = trimmedText(body, "latest_version");
    if (!body.is_object() || version.isEmpty())
        return FakeReply::json(Json{{"status", "error"}, {"message", "latest_version inahitajika"}}, 400);
    // Only the value 1 makes the record active. In that case the others are switched off first, so
    // at most one stays active; an inactive record leaves the current active one alone.
    const qint64 active = json::wholeNumber(json::field(body, "is_active")) == 1 ? 1 : 0;
    Json& records = data.appUpdates;
    if (active)
        for (Json& record : records)
            record["is_active"] = 0;
    // The id is the highest existing one plus one, so the three seeded records are followed by 4.
    qint64 id = 1;
    for (const Json& record : records)
        id = std::max(id, json::wholeNumber(json::field(record, "id")) + 1);
    records.insert(records.begin(),
                   Json{{"id", id},
                        {"latest_version", version.toStdString()},
                        {"windows_url", trimmedText(body, "windows_url").toStdString()},
                        {"android_url", trimmedText(body, "android_url").toStdString()},
                        {"force_update", json::wholeNumber(json::field(body, "force_update")) == 1 ? 1 : 0},
                        {"notes", trimmedText(body, "notes").toStdString()},
                        {"is_active", active},
                        {"created_at", QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()}});
    return FakeReply::json(Json{{"status", "success"}, {"message", "Update imehifadhiwa"}});
}

} // namespace

// The handlers hold data by reference, so it must outlive the routes registered on the server.
void registerAdminUserRoutes(FakeServer& server, DevData& data)
{
    // Sample records are added only to an empty list, so existing records survive. The step also
    // turns an unset value into an array, which the insert in setAppUpdate needs. The samples
    // stand newest first with one active, the same state setAppUpdate keeps.
    if (data.appUpdates.empty()) {
        const QDateTime now = QDateTime::currentDateTime();
        const auto at = [&now](int days) { return now.addDays(-days).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString(); };
        data.appUpdates = Json::array({
            Json{{"id", 3}, {"latest_version", "1.4.2"}, {"windows_url", "https://downloads.kelmo.example/kelmo-1.4.2.exe"},
                 {"android_url", "https://downloads.kelmo.example/kelmo-1.4.2.apk"}, {"force_update", 0},
                 {"notes", "Marekebisho ya ripoti"}, {"is_active", 1}, {"created_at", at(3)}},
            Json{{"id", 2}, {"latest_version", "1.4.0"}, {"windows_url", "https://downloads.kelmo.example/kelmo-1.4.0.exe"},
                 {"android_url", "https://downloads.kelmo.example/kelmo-1.4.0.apk"}, {"force_update", 1},
                 {"notes", "Usajili mpya"}, {"is_active", 0}, {"created_at", at(40)}},
            Json{{"id", 1}, {"latest_version", "1.3.9"}, {"windows_url", "https://downloads.kelmo.example/kelmo-1.3.9.exe"},
                 {"android_url", "https://downloads.kelmo.example/kelmo-1.3.9.apk"}, {"force_update", 0},
                 {"notes", ""}, {"is_active", 0}, {"created_at", at(95)}},
        });
    }
    server.route(QStringLiteral("add_user.php"), [&data](const RecordedRequest& r) { return addUser(data, r); });
    server.route(QStringLiteral("update_role.php"), [&data](const RecordedRequest& r) { return updateRole(data, r); });
    server.route(QStringLiteral("delete_user.php"), [&data](const RecordedRequest& r) { return deleteUser(data, r); });
    server.route(QStringLiteral("get_app_updates.php"), [&data](const RecordedRequest& r) { return getAppUpdates(data, r); });
    server.route(QStringLiteral("set_app_update.php"), [&data](const RecordedRequest& r) { return setAppUpdate(data, r); });
}
