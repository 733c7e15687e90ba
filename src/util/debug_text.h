// Quoting of texts for the engines' diagnostic traces: quotes, backslashes and control
// characters escaped, so a trace line stays one line. Stateless.
#pragma once

#include <string>
#include <string_view>

namespace tbn {

std::string debug_quoted(std::string_view text);

}  // namespace tbn
