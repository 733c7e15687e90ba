// The secret-key setting: read from the environment at every use, never cached or logged, and
// the 32 bytes derived from it for the stored-secret cipher. Thread-safe (reads the environment).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "util/error.h"

namespace tbn {

inline constexpr const char* kSecretKeyVariable = "TBN_SECRET_KEY";

// None when the variable is unset, empty or not valid UTF-8; each such miss logs one error line.
std::optional<std::string> secret_key_setting();

// SHA-256 of the key text: bytes 0–15 the MAC key, 16–31 the cipher key.
std::optional<std::string> derive_secret_keys();

// At start-up, before any thread: without a usable TBN_SECRET_KEY, the key of `key_file` (made
// once from 32 random bytes, mode 0600) is put into the environment.
Result<> ensure_secret_key(const std::filesystem::path& key_file);

// The error text of every operation that cannot work without the key.
std::string missing_secret_key_message();

}  // namespace tbn
