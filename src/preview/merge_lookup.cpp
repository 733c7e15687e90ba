/*
 * Answers, for a cell being drawn, whether a merged range covers it and whether a range begins
 * there. The constructor does the work: it maps first cells to ranges and turns the ranges into a
 * table of flags, one for each rendered row and column. Rows are addressed in two ways, by
 * position in the rendered rows for coverage and by sheet row number for anchors, and callers must
 * not mix them.
 */
#include "preview/merge_lookup.h"

#include <algorithm>
#include <charconv>

#include "util/check.h"

namespace tbn::preview {

namespace {

// A decimal number as the keys write it: digits, no sign, no leading zero.
std::optional<std::int64_t> key_number(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The end test refuses text after the digits, as in "3x", and a number too large for 64 bits
    // sets `ec`.
    if (ec != std::errc() || end != text.data() + text.size() || n < 0) return std::nullopt;
    return n;
}

}  // namespace

std::optional<CellKey> parse_cell_key(std::string_view key) {
    auto comma = key.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    auto row = key_number(key.substr(0, comma));
    auto col = key_number(key.substr(comma + 1));
    if (!row || !col) return std::nullopt;
    return CellKey{*row, *col};
}

// Keeps a reference to `merged`, which must outlive the lookup unchanged, since `anchor` returns
// pointers into it.
MergeLookup::MergeLookup(const std::vector<MergedRangeEntry>& merged,
                         const std::vector<SheetRow>& rows, std::int64_t total_cols)
    : merged_(merged), cols_(static_cast<std::size_t>(std::max<std::int64_t>(total_cols, 0))) {
    TBN_DCHECK(std::is_sorted(rows.begin(), rows.end(), [](const SheetRow& a, const SheetRow& b) {
        return a.number < b.number;
    }));
    for (std::size_t i = 0; i < merged.size(); ++i)
        anchors_.try_emplace(CellKey{merged[i].min_row, merged[i].min_col}, i);
    if (merged.empty() || rows.empty() || cols_ == 0) return;
    std::vector<std::int64_t> numbers;
    numbers.reserve(rows.size());
    for (const auto& row : rows) numbers.push_back(row.number);
    std::size_t width = cols_ + 1;
    // One spare row and one spare column take the marks that fall just past the last ones.
    std::vector<std::int32_t> diff((rows.size() + 1) * width, 0);
    auto at = [&](std::ptrdiff_t r, std::int64_t c) -> std::int32_t& {
        return diff[static_cast<std::size_t>(r) * width + static_cast<std::size_t>(c - 1)];
    };
    for (const auto& m : merged) {
        // Sheet rows become positions: with rows 2, 5 and 9, a range over rows 3 to 9 gives lo 1
        // and hi 3, so positions 1 and 2.
        auto lo = std::lower_bound(numbers.begin(), numbers.end(), m.min_row) - numbers.begin();
        auto hi = std::upper_bound(numbers.begin(), numbers.end(), m.max_row) - numbers.begin();
        std::int64_t c0 = std::max<std::int64_t>(m.min_col, 1);
        std::int64_t c1 = std::min<std::int64_t>(m.max_col, total_cols);
        if (lo >= hi || c0 > c1) continue;
        at(lo, c0) += 1;
        at(lo, c1 + 1) -= 1;
        at(hi, c0) -= 1;
        at(hi, c1 + 1) += 1;
    }
    covered_.assign(rows.size() * cols_, false);
    std::vector<std::int32_t> column_sum(width, 0);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::int32_t running = 0;
        for (std::size_t c = 0; c < cols_; ++c) {
            column_sum[c] += diff[r * width + c];
            running += column_sum[c];
            // The sum counts the ranges over this cell, so overlapping ranges still read as
            // covered.
            covered_[r * cols_ + c] = running > 0;
        }
    }
}

bool MergeLookup::inside(std::size_t position, std::int64_t col) const {
    if (covered_.empty() || col < 1 || col > static_cast<std::int64_t>(cols_)) return false;
    return covered_[position * cols_ + static_cast<std::size_t>(col - 1)];
}

const MergedRangeEntry* MergeLookup::anchor(std::int64_t row, std::int64_t col) const {
    auto it = anchors_.find(CellKey{row, col});
    return it == anchors_.end() ? nullptr : &merged_[it->second];
}

}  // namespace tbn::preview
