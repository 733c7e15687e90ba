// Row and column expansion of one marker's table: room is made by inserting rows and/or
// columns, the new ones take the look of the template row or column, then the values are
// written at their positions after the insertion. Runs on the caller's thread, on a workbook
// of one run; keeps nothing between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/excel_cells.h"
#include "ooxml/workbook.h"
#include "util/dataframe.h"
#include "util/error.h"

namespace tbn::engine {

// The sheet a marker lives on, with the workbook around it (formats, other sheets' formulas).
struct SheetRef {
    ooxml::Workbook& book;
    ooxml::Worksheet& sheet;
};

// (rows added, columns added)
using ExpandCounts = std::pair<std::uint64_t, std::uint64_t>;

// A template cell as it was before the copies: value, formula and format.
struct TemplateCell {
    std::uint32_t row = 0, col = 0;
    ooxml::CellKind kind = ooxml::CellKind::Blank;
    double number = 0;
    std::uint32_t shared = 0;
    std::string value_text;              // the value as text
    std::string formula_text;            // without "="; empty without a formula
    std::optional<std::uint32_t> style;  // none when the format is the default one
};

TemplateCell snapshot_template_cell(const ooxml::Worksheet& ws, const ooxml::Cell& cell,
                                    std::uint32_t row);
// A formula moves by the offsets; a text loses its markers; other values are copied as they
// are; the template's format is derived onto the target's.
void copy_template_cell(ooxml::StyleSheet& styles, ooxml::Cell& target, const TemplateCell& tmpl,
                        std::int64_t row_offset, std::int64_t col_offset);

// Writes the records (rows of values) of the marker at its current position. Fails with a clear
// message, before changing anything, when the table would pass the sheet's last row or column.
Result<ExpandCounts> expand_marker_rows(SheetRef ref, const CellMarker& cm,
                                        const std::vector<tbn::Row>& records,
                                        std::string_view empty_text, std::string_view cell_text);

}  // namespace tbn::engine
