// FILTER conditions over a marker's rows: OR of ANDs of comparisons, IN/NOT IN and LIKE/NOT LIKE,
// with |name| parameter references substituted first. Pure and thread-safe; a condition never
// fails: a part that cannot be read, or names no column, places no restriction on the rows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/alias_util.h"
#include "engine/expression_eval.h"
#include "util/dataframe.h"

namespace tbn::engine {

// The rows of `df` that satisfy `condition` after its parameter references are substituted, in
// their input order, with the same columns.
DataFrame apply_filter_option(const DataFrame& df, std::string_view condition,
                              const ParamValues& params, const ColumnAliasMap& aliases);

// Splits on `separator` (" OR " or " AND ", any letter case) outside parentheses; pieces trimmed.
std::vector<std::string> split_top_level(std::string_view condition, std::string_view separator);

}  // namespace tbn::engine
