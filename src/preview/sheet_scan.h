// The cells of a worksheet gathered row by row as the preview meets them, values read by cell
// type; only the cells the preview's window can show are kept. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Rows 1.. and columns 1.. that the preview shows of a sheet whose cells reach max_row, max_col.
struct PreviewWindow {
    std::int64_t rows = 0;
    std::int64_t cols = 0;
};
PreviewWindow preview_window(std::int64_t max_row, std::int64_t max_col,
                             const PreviewBounds& bounds);

struct SheetCell {
    std::int64_t col = 0;
    std::string text;        // the stored value as text (formulas are not evaluated)
    bool is_number = false;  // the text is a finite number, read when it is needed
    long style = -1;         // index into the cell formats; -1 when the cell names none
};

// The cell must hold a number (`is_number`); checked in debug builds.
double cell_number(const SheetCell& cell);

// The cell's value as text: a number in its shortest digits without exponent ("1", "0.25").
std::string value_text(SheetCell&& cell);

struct SheetCellRow {
    std::int64_t row = 0;
    std::vector<SheetCell> cells;  // ascending columns
};

// One cell as the sheet's writer puts it into the part.
struct CellInput {
    std::string_view type;                   // the "t" attribute, "" when absent
    long style = -1;                         // the "s" attribute
    std::optional<std::string_view> stored;  // the text of its <v>, when there is one
    std::string inline_text;                 // for type "inlineStr", the text of its <is>
};

struct CellPosition {
    std::int64_t row = 0;
    std::int64_t col = 0;
};

class SheetScan {
  public:
    explicit SheetScan(const PreviewBounds& bounds) : bounds_(bounds) {}

    void begin_row(std::int64_t number, double height);
    // Cells beyond the sheet are left out; those beyond the window only count for its size.
    void add_cell_at(CellPosition p, CellInput&& input);

    std::int64_t max_row = 0;  // highest row and column holding a cell on the sheet
    std::int64_t max_col = 0;
    std::vector<SheetCellRow> rows;  // the cells that may show, in the order met
    bool in_order = true;            // strictly ascending by row, then column
    std::map<std::int64_t, double> heights;
    // Cells whose value could not be read; only those within the preview's window count.
    std::vector<std::pair<CellPosition, Error>> bad_cells;

  private:
    void shrink_to(std::int64_t row_budget);

    PreviewBounds bounds_;
    std::int64_t row_budget_ = INT64_MAX;  // no row beyond it can show
    CellPosition last_;
};

}  // namespace tbn::preview
