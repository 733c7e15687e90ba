// The longest user name and password the server takes, far above real use, so that no request
// buys seconds of hashing or a huge row. Constants only.
#pragma once

#include <cstddef>

namespace tbn {

inline constexpr std::size_t kMaxUsernameBytes = 150;
inline constexpr std::size_t kMaxPasswordBytes = 1024;

}  // namespace tbn
