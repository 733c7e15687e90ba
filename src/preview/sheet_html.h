// The HTML fragment of a worksheet preview: a scrollable table with column widths, hidden
// columns, row heights, merged cells, cell styles and text spilling into empty neighbours. Pure.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "preview/sheet_records.h"
#include "util/text_spool.h"

namespace tbn::preview {

// One kept row: its sheet row number and the display texts of columns 1 to total_cols.
struct SheetRow {
    std::int64_t number = 0;
    std::vector<std::string> texts;
};

// Pixel widths of columns 1 to total_cols (index 0 is column 1).
std::vector<std::int64_t> collect_column_widths(const std::vector<ColumnWidthEntry>& col_widths,
                                                std::int64_t total_cols, double base_width);

// Sheet row number to height in points; a later entry for a row replaces an earlier one.
std::map<std::int64_t, double> collect_row_heights(const std::vector<RowHeightEntry>& row_heights);

// The CSS declarations of the cell at a sheet row and column, as cell_css_attribute writes them:
// nothing in them needs escaping in an attribute or a JSON string. "" for a cell without a
// style. The text must stay valid until the rendering ends.
class CellCssSource {
  public:
    virtual std::string_view css(std::int64_t row, std::int64_t col) const = 0;

  protected:
    ~CellCssSource() = default;
};

// REQUIRES: rows in ascending sheet-row order. Styles, heights and merged ranges are looked up by
// sheet row and column; the first row is the header row. Every text and attribute is escaped.
std::string render_sheet_html(const std::vector<SheetRow>& rows, const CellCssSource& styles,
                              const std::vector<MergedRangeEntry>& merged,
                              const std::vector<ColumnWidthEntry>& col_widths,
                              std::int64_t total_cols, double base_width,
                              const std::vector<RowHeightEntry>& row_heights);

// The same, appended to `out` as the inside of a JSON string (as the answers escape strings);
// `out` should have room for it.
void append_sheet_html_json(std::string& out, const std::vector<SheetRow>& rows,
                            const CellCssSource& styles,
                            const std::vector<MergedRangeEntry>& merged,
                            const std::vector<ColumnWidthEntry>& col_widths,
                            std::int64_t total_cols, double base_width,
                            const std::vector<RowHeightEntry>& row_heights);

// The same into a spool, settled after every row.
void append_sheet_html_json(TextSpool& out, const std::vector<SheetRow>& rows,
                            const CellCssSource& styles,
                            const std::vector<MergedRangeEntry>& merged,
                            const std::vector<ColumnWidthEntry>& col_widths,
                            std::int64_t total_cols, double base_width,
                            const std::vector<RowHeightEntry>& row_heights);

// The same with the styles as a `cellStyles` object keyed "row,col".
std::string render_sheet_html(const std::vector<SheetRow>& rows, const Json& cell_styles,
                              const std::vector<MergedRangeEntry>& merged,
                              const std::vector<ColumnWidthEntry>& col_widths,
                              std::int64_t total_cols, double base_width,
                              const std::vector<RowHeightEntry>& row_heights);

}  // namespace tbn::preview
