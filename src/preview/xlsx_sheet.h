// The cells, merged ranges, row heights and column definitions of one worksheet part, read for
// the preview within a bounded window of rows and columns. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "preview/sheet_scan.h"
#include "util/error.h"

namespace tbn::preview {

// The window the preview reads: columns up to max_cols, and rows while rows x columns stays
// within max_cells, so a single far-away cell cannot blow up the work.
struct PreviewBounds {
    std::int64_t max_cols = 1024;
    std::int64_t max_cells = 2'000'000;
    // The rows are parsed this many bytes of XML at a time, so a large sheet is never held as
    // one document.
    std::size_t piece_bytes = 64 * 1024;
};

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

// One entry per <si> of a shared-strings part: its text, rich runs joined.
std::vector<std::string> read_shared_strings(const pugi::xml_document& doc);

// The base column width and the merged ranges of a worksheet's elements outside its rows.
void read_sheet_layout(const pugi::xml_node& root, PreviewSheet& sheet);

// The sheet of `layout` (base width, merges, columns) with the scanned cells: the window chosen
// by `bounds`, what lies outside it dropped. Fails with the first unreadable cell in the window.
Result<PreviewSheet> finish_preview_sheet(SheetScan&& scan, PreviewSheet layout,
                                          const PreviewBounds& bounds);

// Reads the worksheet part `part` from its text. Errors: "XmlError: ..." and "Unsupported cell
// error value '...'" for an unknown error code within the window.
Result<PreviewSheet> read_worksheet(std::string_view xml, std::string_view part,
                                   const std::vector<std::string>& shared_strings,
                                 const PreviewBounds& bounds);

}  // namespace tbn::preview
