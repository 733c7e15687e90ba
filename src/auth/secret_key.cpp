#include "auth/secret_key.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <string_view>

#include "auth/crypto.h"
#include "util/utf8.h"

namespace tbn {

std::string missing_secret_key_message() {
    return std::string(kSecretKeyVariable) +
           " is not set: login tokens and stored secrets cannot be used";
}

std::optional<std::string> secret_key_setting() {
    const char* value = std::getenv(kSecretKeyVariable);
    if (value != nullptr && *value != '\0' && is_valid_utf8(value)) return std::string(value);
    spdlog::error("{}", missing_secret_key_message());
    return std::nullopt;
}

std::optional<std::string> derive_secret_keys() {
    auto key = secret_key_setting();
    if (!key) return std::nullopt;
    return sha256(*key);
}

}  // namespace tbn
