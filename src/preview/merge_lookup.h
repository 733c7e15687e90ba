// Lookups the sheet renderer makes per cell: which positions merged ranges cover, which cells
// anchor a range, and the "row,col" keys of the cell styles. Immutable once built.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "preview/sheet_html.h"
#include "preview/sheet_records.h"

namespace tbn::preview {

// A sheet row and column.
using CellKey = std::pair<std::int64_t, std::int64_t>;

struct CellKeyHash {
    std::size_t operator()(const CellKey& k) const {
        return std::hash<std::int64_t>()(k.first) * 1'000'003 ^ std::hash<std::int64_t>()(k.second);
    }
};

// "3,12" gives (3, 12); keys in any other form (signs, leading zeros, blanks) give nothing.
std::optional<CellKey> parse_cell_key(std::string_view key);

// Coverage is a 2-D prefix sum over the rendered rows, so building costs rows x columns plus
// the number of ranges, and each question is answered in constant time.
class MergeLookup {
  public:
    // REQUIRES: rows in ascending sheet-row order.
    MergeLookup(const std::vector<MergedRangeEntry>& merged, const std::vector<SheetRow>& rows,
                std::int64_t total_cols);

    bool any() const { return !covered_.empty() || !anchors_.empty(); }

    // `position` is the index in the rendered rows; `col` counts from 1.
    bool inside(std::size_t position, std::int64_t col) const;

    // The first range whose first cell is (row, col), or null.
    const MergedRangeEntry* anchor(std::int64_t row, std::int64_t col) const;

  private:
    const std::vector<MergedRangeEntry>& merged_;
    std::size_t cols_;
    std::vector<bool> covered_;
    std::unordered_map<CellKey, std::size_t, CellKeyHash> anchors_;
};

}  // namespace tbn::preview
