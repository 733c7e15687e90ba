// How one value text enters SQL at a given reading state: escaped inside a literal or quoted
// name, dropped in a comment, and elsewhere a number, a list or a literal. Pure.
#pragma once

#include <string>
#include <string_view>

#include "engine/sql_reader.h"

namespace tbn::engine {

// `before` is the SQL written before the value (used to keep a PostgreSQL literal from being
// read with a prefix such as E, and a number from completing a dollar-quote tag).
std::string sql_value_form(std::string_view value, const SqlReadState& state, bool bare_numbers,
                           SqlDialect dialect, std::string_view before);

}  // namespace tbn::engine
