// Every occurrence of a piece of text replaced, left to right and never rescanned. Pure; any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace tbn {

// An empty `token` leaves `text` as it is.
void replace_all(std::string& text, std::string_view token, std::string_view replacement);

}  // namespace tbn
