/*
 * Each reader takes the user's JSON record and derives its answer afresh, with nothing cached. The
 * two rights tests build on role and permissions and differ only in how they compare the role; the
 * key itself is matched with its case in both.
 */
#include "signed_in_user.h"

namespace signed_in_user {

qint64 id(const Json& user)
{
    return json::strictWholeNumber(json::field(user, "id")).value_or(0);
}

QString name(const Json& user)
{
    return json::text(json::field(user, "name"));
}

QString email(const Json& user)
{
    return json::text(json::field(user, "email"));
}

QString role(const Json& user)
{
    return json::text(json::field(user, "role"));
}

QStringList permissions(const Json& user)
{
    QStringList out;
    // " a, ,b" gives "a" and "b". Splitting an empty text yields one empty piece, which is
    // dropped, so the list is then empty.
    for (const QString& piece : json::text(json::field(user, "permissions")).split(QLatin1Char(','))) {
        const QString p = piece.trimmed();
        if (!p.isEmpty())
            out << p;
    }
    return out;
}

bool hasPermission(const Json& user, const QString& key)
{
    return role(user) == QLatin1String("admin") || permissions(user).contains(key);
}

bool isAdminIgnoringCase(const Json& user)
{
    return role(user).toLower() == QLatin1String("admin");
}

bool hasRightIgnoringCase(const Json& user, const QString& key)
{
    return isAdminIgnoringCase(user) || permissions(user).contains(key);
}

QString zoneScope(const Json& user)
{
    const Json& scope = json::has(user, "zone_scope") ? json::field(user, "zone_scope") : json::field(user, "zoneScope");
    return json::text(scope).trimmed().toUpper();
}

} // namespace signed_in_user
