#pragma once
// The password hash module's two C entry points (libsodium's Argon2id password hashing, in a
// module so that start-up does not map libsodium: it is needed only once sign-in is pressed).
#include <cstddef>

// Writes the hash of `password` (`length` bytes of UTF-8) into `out` as a NUL-terminated string
// of at most `outSize` bytes. 0 when done; -1 when libsodium cannot be initialised, -2 when the
// hash cannot be made (out of memory, `out` too small).
using PasswordHashFn = int (*)(char* out, std::size_t outSize, const char* password, unsigned long long length);
inline constexpr const char* kPasswordHashSymbol = "kelmo_password_hash";

// 1 when `hash` (NUL-terminated) is a hash of `password`, 0 when it is not, -1 when libsodium
// cannot be initialised.
using PasswordVerifyFn = int (*)(const char* hash, const char* password, unsigned long long length);
inline constexpr const char* kPasswordVerifySymbol = "kelmo_password_verify";

// The largest hash with its NUL (libsodium's crypto_pwhash_STRBYTES).
inline constexpr std::size_t kPasswordHashBytes = 128;

inline constexpr const char* kPasswordHashModuleName = "kelmo_password_hash";
