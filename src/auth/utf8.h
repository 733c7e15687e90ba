// The UTF-8 validity check of secrets and keys (the lossy reading is `utf8_lossy` of
// util/value.h). Stateless and thread-safe.
#pragma once

#include <string_view>

namespace tbn {

bool is_valid_utf8(std::string_view bytes);

}  // namespace tbn
