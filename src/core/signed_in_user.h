#pragma once
// Reading the signed-in user's record (the JSON object of the sign-in reply).
#include "platform/json_values.h"

#include <QStringList>

namespace signed_in_user {

// `id` read as a whole number: 0 when absent or not numeric.
qint64 id(const Json& user);
QString name(const Json& user);
QString email(const Json& user);
QString role(const Json& user);
// The permission keys: `permissions` split at ",", pieces trimmed, empty pieces dropped.
QStringList permissions(const Json& user);
// The dashboard's test: role "admin" compared exactly, or the key among the permissions.
bool hasPermission(const Json& user, const QString& key);
// The screens' test: role compared in lower case with "admin", or the key among the permissions.
bool isAdminIgnoringCase(const Json& user);
bool hasRightIgnoringCase(const Json& user, const QString& key);
// `zone_scope`, else `zoneScope`, trimmed and upper-cased; empty when neither is present.
QString zoneScope(const Json& user);

} // namespace signed_in_user
