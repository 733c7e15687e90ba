// Login tokens: HS256 JSON Web Tokens whose `Claims` are the user id (`sub`) and the expiry
// (`exp`), signed with the secret key's own bytes. Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tbn {

inline constexpr std::int64_t kTokenLifetimeSeconds = 28800;
inline constexpr std::int64_t kTokenLeewaySeconds = 60;

struct Claims {
    std::string sub;
    std::int64_t exp = 0;
};

// Fails only without the secret key.
Result<std::string> issue_token(std::string_view subject);
// None for every refusal, whatever the cause (a missing key included).
std::optional<Claims> verify_token(std::string_view token);

// The same under an explicit key and clock, for the two above and for tests.
std::string sign_token(std::string_view header_json, std::string_view payload_json,
                       std::string_view key);
std::string make_token(const Claims& claims, std::string_view key);
// Only "HS256" headers, a matching signature, a payload of unique keys with a string `sub` and
// an integer `exp` no more than the leeway in the past.
std::optional<Claims> check_token(std::string_view token, std::string_view key, std::int64_t now);

}  // namespace tbn
