// The stored-secret cipher for data-source passwords: Fernet-layout tokens (version 0x80, time,
// IV, AES-128-CBC ciphertext, HMAC-SHA256) in padded URL-safe Base64 under the derived keys.
// Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tbn {

// The empty text stays empty; without the secret key a non-empty text fails.
Result<std::string> encrypt_secret(std::string_view plaintext);
// None for anything that is not a token made under the current key.
std::optional<std::string> decrypt_secret(std::string_view token);
// The plaintext, or the stored text itself when it does not decipher (plain-text passwords).
std::string decrypt_stored_password(std::string_view stored);

// The cipher under explicit keys (the 32 derived bytes), time and IV; what the two above use.
std::string seal_secret_token(std::string_view plaintext, std::string_view derived_keys,
                              std::uint64_t time, std::string_view iv);
std::optional<std::string> open_secret_token(std::string_view token, std::string_view derived_keys);

}  // namespace tbn
