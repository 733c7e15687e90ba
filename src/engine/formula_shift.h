// The formula pass after rows or columns were inserted into one sheet: every formula of the
// workbook that refers into that sheet (its own unprefixed references, other sheets' prefixed
// ones, defined names) is rewritten; references to other sheets stay. Runs on the caller's
// thread over a workbook of one run.
#pragma once

#include <cstdint>
#include <string_view>

#include "ooxml/workbook.h"

namespace tbn::engine {

// `position` is the first inserted row or column, `count` how many; kind "row" or "col".
void adjust_sheet_formulas_for_insert(ooxml::Workbook& book, const ooxml::Worksheet& changed,
                                      std::int64_t position, std::int64_t count,
                                      std::string_view kind);

}  // namespace tbn::engine
