// A1 cell references and ranges: column letters, parsing and formatting, the sheet's limits.
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tbn::ooxml {

inline constexpr std::uint32_t kMaxRows = 1048576;
inline constexpr std::uint32_t kMaxCols = 16384;

// Bijective base 26: 1 "A", 26 "Z", 27 "AA", 16384 "XFD". 0 gives the empty text.
std::string column_letters(std::uint64_t col);
// Letters (either case) to a column number; nothing for an empty text, a non-letter or overflow.
std::optional<std::uint64_t> column_number(std::string_view letters);

struct CellPos {
    std::uint32_t row = 0;  // 1-based
    std::uint32_t col = 0;  // 1-based
    bool operator==(const CellPos&) const = default;
};

// "C10" for row 10, column 3.
std::string a1_ref(std::uint32_t row, std::uint32_t col);
// Reads "C10" or "$C$10" within the sheet's limits.
std::optional<CellPos> parse_a1(std::string_view ref);

struct CellRange {
    CellPos first, last;  // inclusive, first <= last in both directions
    bool operator==(const CellRange&) const = default;
};

// "A1:B2", or a single cell "A1" as a one-cell range.
std::optional<CellRange> parse_range(std::string_view text);
std::string format_range(const CellRange& range);

// A space-separated range list after `count` rows (or columns) were inserted before `before`:
// bounds at or after it move; ranges pushed wholly off the sheet are dropped, ranges reaching
// past its edge are cut there. Items that are not A1 ranges stay as they are.
std::string shift_range_list(std::string_view text, std::uint32_t before, std::uint32_t count,
                             bool rows);

}  // namespace tbn::ooxml
