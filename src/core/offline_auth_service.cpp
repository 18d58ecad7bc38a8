/*
 * Keeps one sign-in as three texts in the key-value store and checks later sign-ins against them.
 * Hashing and checking go through two functions resolved from the password hash module, whose
 * result codes become exceptions or a plain yes or no. An absent key reads as empty text, so the
 * code treats "nothing kept" and "kept empty" alike.
 */
#include "offline_auth_service.h"

#include "platform/app_error.h"
#include "platform/key_value_store.h"
#include "platform/module_loader.h"
#include "platform/password_hash_module/password_hash_api.h"

#include <QByteArray>

namespace {

// The module's entry point `symbol` (libsodium is loaded with it, on first use).
template <typename Fn>
Fn passwordHashFunction(const char* symbol)
{
    return reinterpret_cast<Fn>(module_loader::resolve(QString::fromLatin1(kPasswordHashModuleName), symbol));
}

PlatformError sodiumInitFailed()
{
    return PlatformError(QStringLiteral("The password hashing library could not be initialised"));
}

QString stored(const char* key)
{
    return KeyValueStore::instance().getString(QString::fromLatin1(key)).value_or(QString());
}

} // namespace

QString OfflineAuthService::hashPassword(const QString& password)
{
    // Looked up once; later calls reuse the pointer.
    static const auto hash = passwordHashFunction<PasswordHashFn>(kPasswordHashSymbol);
    const QByteArray utf8 = password.toUtf8();
    char out[kPasswordHashBytes];
    const int result = hash(out, sizeof out, utf8.constData(), quint64(utf8.size()));
    if (result == -1)
        throw sodiumInitFailed();
    if (result != 0)
        throw PlatformError(QStringLiteral("The password could not be hashed (out of memory)"));
    return QString::fromLatin1(out);
}

bool OfflineAuthService::verifyPassword(const QString& password, const QString& storedHash)
{
    if (storedHash.isEmpty())
        return false;
    const QByteArray hash = storedHash.toLatin1();
    // The text and its terminating zero must fit in kPasswordHashBytes, so an equal length is
    // already too long.
    if (hash.size() >= int(kPasswordHashBytes))
        return false;
    static const auto verify = passwordHashFunction<PasswordVerifyFn>(kPasswordVerifySymbol);
    const QByteArray utf8 = password.toUtf8();
    const int result = verify(hash.constData(), utf8.constData(), quint64(utf8.size()));
    // Thrown rather than returned as false, so a library failure is not taken for a wrong
    // password.
    if (result == -1)
        throw sodiumInitFailed();
    return result == 1;
}

QCoro::Task<void> OfflineAuthService::cacheLogin(QString email, QString password, Json user)
{
    // Hashed before the store is touched: if this throws, the earlier sign-in stays whole.
    const QString hash = hashPassword(password);
    // The three keys in one atomic write: a crash or a full disk never leaves one user's e-mail
    // and hash beside another user's record.
    KeyValueStore::instance().setStrings({{QString::fromLatin1(kEmailKey), email.trimmed()},
                                          {QString::fromLatin1(kPasswordKey), hash},
                                          {QString::fromLatin1(kUserKey), json::dump(user)}});
    co_return;
}

QCoro::Task<std::optional<Json>> OfflineAuthService::tryOfflineLogin(QString email, QString password)
{
    const QString storedEmail = stored(kEmailKey);
    const QString storedHash = stored(kPasswordKey);
    const QString storedUser = stored(kUserKey);

    // With nothing kept, a blank e-mail equals the empty stored one and passes here;
    // verifyPassword then refuses the empty hash.
    if (email.trimmed() != storedEmail)
        co_return std::nullopt;
    if (!verifyPassword(password, storedHash))
        co_return std::nullopt;
    if (storedUser.isEmpty())
        co_return std::nullopt;
    const Json user = json::parseStored(storedUser);
    // Valid JSON of another kind, such as a list, counts as no kept user.
    if (!user.is_object())
        co_return std::nullopt;
    co_return user;
}

QCoro::Task<void> OfflineAuthService::updateCachedPasswordIfEmailMatches(QString email, QString newPassword)
{
    const QString storedEmail = stored(kEmailKey).trimmed();
    // Without the first test a blank e-mail would match an empty store and leave a hash with no
    // user beside it.
    if (storedEmail.isEmpty() || newPassword.isEmpty())
        co_return;
    // Looser than tryOfflineLogin: with "Ab" kept, " ab " updates the hash here but cannot sign in
    // there.
    if (storedEmail.compare(email.trimmed(), Qt::CaseInsensitive) != 0)
        co_return;
    KeyValueStore::instance().setString(QString::fromLatin1(kPasswordKey), hashPassword(newPassword));
}
