// The sheet records of a workbook preview (merged ranges, column widths, row heights) and their
// JSON forms. Plain data.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "util/json.h"

namespace tbn::preview {

// First and last cell of a merged range, in sheet rows and columns.
struct MergedRangeEntry {
    std::int64_t min_row = 0;
    std::int64_t min_col = 0;
    std::int64_t max_row = 0;
    std::int64_t max_col = 0;
};

// A width in the xlsx column-width unit, as the worksheet stores it.
struct ColumnWidthEntry {
    std::int64_t col = 0;
    double width = 0;
    bool hidden = false;
};

// A height in points, as the worksheet stores it.
struct RowHeightEntry {
    std::int64_t row = 0;
    double height = 0;
};

Json to_json(const MergedRangeEntry& entry);
Json to_json(const ColumnWidthEntry& entry);
Json to_json(const RowHeightEntry& entry);

}  // namespace tbn::preview
