// Password hashing for the `password_hash` column: Base64(salt) "$" Base64(PBKDF2-HMAC-SHA256,
// 100000 rounds, 32 bytes). Costly by design: never call these with the database lock held.
// Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tbn {

inline constexpr std::uint32_t kPasswordIterations = 100000;

// A hash of a random password nobody knows: an unknown username costs the same check as a known
// one, so answer times do not tell which usernames exist.
inline constexpr std::string_view kUnknownUserHash =
    "KNVBPl9feu8VZpJUyqVkfg==$yd0Ahh2BhXPhU3CNTNyUq7MyS/4psEXlfvHTenaRY6I=";

std::string hash_password(std::string_view password);
// False for a wrong password, for a stored text of any other shape and, without hashing, for a
// password longer than `kMaxPasswordBytes`.
bool verify_password(std::string_view password, std::string_view stored);

}  // namespace tbn
