// UTF-8 checks on byte strings: validity, and the lossy reading that replaces each invalid
// sequence by U+FFFD. Stateless and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace tbn {

bool is_valid_utf8(std::string_view bytes);
std::string utf8_lossy(std::string_view bytes);

}  // namespace tbn
