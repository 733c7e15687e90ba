// The cells of a worksheet gathered row by row as a reader meets them in the XML: positions
// worked out from references, values read by cell type. The readers of the XML feed it. Pure.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"

namespace tbn::preview {

struct SheetCell {
    std::int64_t col = 0;
    std::string text;        // the stored value as text (formulas are not evaluated)
    bool is_number = false;  // the text is a finite number, read when it is needed
    long style = -1;         // index into the cell formats; -1 when the cell names none
};

// REQUIRES: cell.is_number.
double cell_number(const SheetCell& cell);

// The cell's value as text: a number in its shortest digits without exponent ("1", "0.25").
std::string value_text(SheetCell&& cell);

struct SheetCellRow {
    std::int64_t row = 0;
    std::vector<SheetCell> cells;  // ascending columns
};

// One <c> element as a reader found it.
struct CellInput {
    std::string_view ref, type;              // the "r" and "t" attributes, "" when absent
    long style = -1;                         // the "s" attribute
    std::optional<std::string_view> stored;  // the text of the first <v>, when there is one
    long shared_index = -1;                  // for type "s", the stored text as an index
    std::string inline_text;                 // for type "inlineStr", the text of the first <is>
};

struct CellPosition {
    std::int64_t row = 0;
    std::int64_t col = 0;
};

class SheetScan {
  public:
    explicit SheetScan(const std::vector<std::string>& shared) : shared_(&shared) {}

    // A row without a number follows the one before it.
    void begin_row(std::optional<std::int64_t> number, double height);
    // A cell without a reference follows its left neighbour in the row.
    void add_cell(CellInput&& input);
    // A cell whose position is known; its reference is not read.
    void add_cell_at(CellPosition p, CellInput&& input);

    std::vector<SheetCellRow> rows;  // in the order met
    bool in_order = true;            // strictly ascending by row, then column
    std::map<std::int64_t, double> heights;
    // Cells whose value could not be read; only those within the preview's window count.
    std::vector<std::pair<CellPosition, Error>> bad_cells;

  private:
    const std::vector<std::string>* shared_;
    std::int64_t number_ = 0;
    std::int64_t col_ = 0;
    CellPosition last_;
};

}  // namespace tbn::preview
