#pragma once
// The last successful online sign-in, kept so that the same user can sign in while the servers
// cannot be reached. Exactly one sign-in is kept: each online sign-in replaces the previous one.
// The password is kept only as an Argon2id hash string (salt and parameters included); the store
// never holds the password or anything it could be read back from.
#include "platform/json_values.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class OfflineAuthService {
public:
    OfflineAuthService() = delete;

    static constexpr const char* kEmailKey = "offline_login_email";
    static constexpr const char* kPasswordKey = "offline_login_password";
    static constexpr const char* kUserKey = "offline_login_user_data";

    // Keeps the trimmed e-mail, the password's hash and the user record. Store failures reach
    // the caller.
    static QCoro::Task<void> cacheLogin(QString email, QString password, Json user);
    // The kept user record when the trimmed e-mail equals the kept one exactly and the password,
    // untrimmed, matches the kept hash; none otherwise. A kept user text that is not JSON
    // throws the decoding error.
    static QCoro::Task<std::optional<Json>> tryOfflineLogin(QString email, QString password);
    // Replaces the kept hash when the kept e-mail equals the given one (both trimmed, letter
    // case ignored) and the new password is not empty.
    static QCoro::Task<void> updateCachedPasswordIfEmailMatches(QString email, QString newPassword);

    // The hash string of a password (a fresh random salt every call), and its check.
    static QString hashPassword(const QString& password);
    static bool verifyPassword(const QString& password, const QString& stored);
};
