/*
 * Hashes and checks passwords with libsodium behind two C functions, which share one
 * initialisation and turn libsodium's results into small status codes.
 */
#include "password_hash_api.h"

#include <QtGlobal>
#include <mutex>
#include <sodium.h>

static_assert(crypto_pwhash_STRBYTES == kPasswordHashBytes, "the platform side's buffer size");

namespace {
bool sodiumReady()
{
    static std::once_flag once;
    static bool ready = false;
    // Threads arriving together wait for this one attempt, and its failure is kept, not retried.
    // sodium_init gives 1 when already initialised, hence >= 0.
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}
} // namespace

extern "C" Q_DECL_EXPORT int kelmo_password_hash(char* out, std::size_t outSize, const char* password, unsigned long long length)
{
    if (!sodiumReady())
        return -1;
    if (outSize < crypto_pwhash_STRBYTES)
        return -2;
    return crypto_pwhash_str(out, password, length, crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) == 0 ? 0 : -2;
}

extern "C" Q_DECL_EXPORT int kelmo_password_verify(const char* hash, const char* password, unsigned long long length)
{
    if (!sodiumReady())
        return -1;
    return crypto_pwhash_str_verify(hash, password, length) == 0 ? 1 : 0;
}
