// One worksheet held in memory: its rows of cells (compact, sorted), row heights, column
// widths and the rest of its XML, in which merged ranges and other range lists live.
// Not thread-safe; a worksheet belongs to one report run.
#pragma once

#include <cstdint>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "ooxml/cell.h"
#include "ooxml/cell_ref.h"
#include "util/error.h"

namespace tbn::ooxml {

class SharedStrings;

struct Row {
    std::uint32_t index = 0;  // 1-based
    double height = 0;        // 0: no height of its own
    bool custom_height = false;
    std::uint32_t style = 0;  // applies to new cells when custom_format is set
    bool custom_format = false;
    std::string attrs;        // further attributes, as escaped XML text
    std::vector<Cell> cells;  // sorted by column
};

inline Row make_row(std::uint32_t index) {
    Row r;
    r.index = index;
    return r;
}

struct ColumnSpec {
    std::uint32_t min = 0, max = 0;  // inclusive, 1-based
    double width = 0;                // 0: none
    bool custom_width = false;
    std::uint32_t style = 0;
    std::vector<std::pair<std::string, std::string>> attrs;  // further attributes
};

class Worksheet {
  public:
    Worksheet(std::string name, std::string part, const SharedStrings* strings);
    Worksheet(Worksheet&&) noexcept;
    ~Worksheet();

    const std::string& name() const { return name_; }
    const std::string& part() const { return part_; }

    // Highest row and column that hold a cell; 0 for a sheet without cells.
    std::uint32_t max_row() const;
    std::uint32_t max_col() const;

    const Cell* find_cell(std::uint32_t row, std::uint32_t col) const;
    // For changing the cell: marks the sheet changed.
    Cell* find_cell(std::uint32_t row, std::uint32_t col);
    // Creates the cell when absent, with the row's or column's style.
    // REQUIRES: 1 <= row <= kMaxRows and 1 <= col <= kMaxCols.
    Cell& cell(std::uint32_t row, std::uint32_t col);

    const std::vector<Row>& rows() const { return rows_; }
    // Changes made through this reference must be followed by mark_changed().
    std::vector<Row>& rows() { return rows_; }
    const std::vector<ColumnSpec>& columns() const { return columns_; }

    // The value as text: strings as they are, numbers in their shortest form ("4", "2.5"),
    // booleans "TRUE"/"FALSE", errors by their code; a formula cell gives its cached value.
    std::string value_text(const Cell& cell) const;

    double row_height(std::uint32_t row) const;  // 0 when none
    void set_row_height(std::uint32_t row, double height, bool custom);
    double column_width(std::uint32_t col) const;  // 0 when none
    void set_column_width(std::uint32_t col, double width);

    std::vector<CellRange> merged_ranges() const;
    void add_merged_range(const CellRange& range);

    // Moves everything at or below `before` (at or right of it) by `count`: cells, row heights
    // or column widths, merged ranges and the other range lists of the sheet. Formula texts are
    // left to the caller. Fails, changing nothing, when anything would leave the sheet.
    Result<void> insert_rows(std::uint32_t before, std::uint32_t count);
    Result<void> insert_cols(std::uint32_t before, std::uint32_t count);

    // Set by every change through this interface; a clean sheet is saved as it was read.
    bool changed() const { return changed_; }
    void mark_changed() { changed_ = true; }
    void mark_unchanged() { changed_ = false; }  // for the reader, once the sheet is built

    // The inline rich text the template's cells held: the children of each `is` as written,
    // numbered from 1 for Cell::rich_runs. Cells the fill writes drop theirs.
    std::uint32_t add_rich_runs(std::string runs_xml);
    const std::string* rich_runs(std::uint32_t id) const;

    // The sheet XML outside sheetData and cols, for the reader and the writer.
    pugi::xml_document& rest() { return rest_; }
    const pugi::xml_document& rest() const { return rest_; }
    void set_columns(std::vector<ColumnSpec> cols) { columns_ = std::move(cols); }

  private:
    Row& row_entry(std::uint32_t row);
    std::uint32_t new_cell_style(const Row& row, std::uint32_t col) const;
    void shift_range_lists(std::uint32_t before, std::uint32_t count, bool rows);

    std::string name_;
    std::string part_;
    const SharedStrings* strings_;
    std::vector<Row> rows_;  // sorted by index
    std::vector<ColumnSpec> columns_;
    pugi::xml_document rest_;
    std::vector<std::string> rich_runs_;
    bool changed_ = false;
};

}  // namespace tbn::ooxml
