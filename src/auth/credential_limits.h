// The longest user name and password the server takes, far above real use, so that no request
// buys seconds of hashing or a huge row, and the texts that refuse longer ones. Constants only.
#pragma once

#include <cstddef>
#include <string_view>

namespace tbn {

inline constexpr std::size_t kMaxUsernameBytes = 150;
inline constexpr std::size_t kMaxPasswordBytes = 1024;

// The refusals of a new name or password past its cap.
inline constexpr std::string_view kUsernameTooLong = "Username is too long (at most 150 bytes)";
inline constexpr std::string_view kPasswordTooLong = "Password is too long (at most 1024 bytes)";

}  // namespace tbn
