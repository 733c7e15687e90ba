// Column aliases: ASCII names for the columns of a query result, "p_" and the pinyin reading
// for names with other characters («销售» gives «p_xiaoshou»). Pure; safe on any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tbn::engine {

// Column name as the query gave it to its alias.
using ColumnAliasMap = std::map<std::string, std::string, std::less<>>;

ColumnAliasMap build_column_aliases(const std::vector<std::string>& column_names);

// The alias of `name`, or `name` itself when the map lacks it.
std::string map_column_alias(std::string_view name, const ColumnAliasMap& aliases);

// The toneless lower-case pinyin of one character, or nullopt (every ASCII character).
std::optional<std::string_view> pinyin_of(char32_t ch);

}  // namespace tbn::engine
