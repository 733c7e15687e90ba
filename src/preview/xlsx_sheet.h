// The cells, merged ranges, row heights and column definitions of one worksheet, read for the
// preview within a bounded window of rows and columns, from the workbook layer's reading of the
// part or of a sheet it holds. Pure.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml/shared_strings.h"
#include "ooxml/worksheet.h"
#include "preview/sheet_scan.h"
#include "util/error.h"

namespace tbn::preview {

// Attribute texts of one <col> element, as written.
struct ColumnDefinition {
    std::optional<std::string> min, max, width, hidden;
};

struct PreviewSheet {
    std::int64_t max_row = 0;  // highest row and column holding a cell, 0 when none
    std::int64_t max_col = 0;
    std::int64_t window_rows = 0;  // rows 1.. and columns 1.. that the preview shows
    std::int64_t window_cols = 0;
    std::vector<SheetCellRow> rows;          // the window's rows that hold cells, ascending
    std::vector<std::string> merge_refs;     // as written, such as "B2:D4"
    std::map<std::int64_t, double> heights;  // window rows with a height
    std::vector<ColumnDefinition> columns;
    std::optional<std::string> base_col_width;
};

// Hands a row of the workbook layer to the scan, each cell as the sheet's writer puts it into
// the part; shared strings are looked up in `strings`.
void scan_row(SheetScan& scan, const ooxml::Row& row, const ooxml::SharedStrings& strings);

// The sheet's base column width, merged ranges and columns (its cells are not read).
PreviewSheet sheet_layout(const ooxml::Worksheet& sheet);

// The sheet of `layout` with the scanned cells: the window chosen by `bounds`, what lies outside
// it dropped. Fails with the first unreadable cell in the window.
Result<PreviewSheet> finish_preview_sheet(SheetScan&& scan, PreviewSheet layout,
                                          const PreviewBounds& bounds);

// Reads the worksheet part `part` from its text, keeping only the cells the window can show.
// Errors: "XmlError: ..." and "Unsupported cell error value '...'" for an unknown error code
// within the window.
Result<PreviewSheet> read_worksheet(std::string_view xml, std::string_view part,
                                    const ooxml::SharedStrings& shared_strings,
                                    const PreviewBounds& bounds);

}  // namespace tbn::preview
