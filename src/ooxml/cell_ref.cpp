/*
 * Converts between A1 text and 1-based row and column numbers, and moves ranges when rows or
 * columns are inserted. parse_range splits at the colon and reads each corner with parse_a1;
 * format_range goes back through a1_ref and column_letters. shift_range_list makes that round trip
 * for each item it can parse, so even an unmoved range comes out normalised, without "$" and with
 * its corners sorted.
 */
#include "ooxml/cell_ref.h"

#include <algorithm>
#include <charconv>

#include "util/ascii_text.h"

namespace tbn::ooxml {

namespace {

// Moves one bound at or after the insertion point; limit + 1 when it leaves the sheet.
std::uint32_t moved_bound(std::uint32_t v, std::uint32_t before, std::uint32_t count,
                          std::uint32_t limit) {
    if (v < before) return v;
    // The sum is taken in 64 bits because a large count could wrap a 32-bit one and look like a
    // valid bound.
    return static_cast<std::uint64_t>(v) + count > limit ? limit + 1 : v + count;
}

}  // namespace

std::string shift_range_list(std::string_view text, std::uint32_t before, std::uint32_t count,
                             bool rows) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        auto item = text.substr(pos, end - pos);
        pos = end + 1;
        if (item.empty()) continue;
        std::string piece(item);
        if (auto r = parse_range(item)) {
            std::uint32_t limit = rows ? kMaxRows : kMaxCols;
            auto& a = rows ? r->first.row : r->first.col;
            auto& b = rows ? r->last.row : r->last.col;
            a = moved_bound(a, before, count, limit);
            // Only the end is cut to the edge; a start past it means nothing is left. Three rows
            // before row 5 turn A1048570:A1048576 into A1048573:A1048576.
            b = std::min(moved_bound(b, before, count, limit), limit);
            if (a > limit) continue;
            piece = format_range(*r);
        }
        if (!out.empty()) out.push_back(' ');
        out += piece;
    }
    return out;
}

std::string column_letters(std::uint64_t col) {
    std::string out;
    while (col > 0) {
        // There is no zero digit, so one is taken off before each division: 28 gives 27, hence "B"
        // and a carry of 1, which gives "A"; reversed, "AB".
        std::uint64_t d = col - 1;
        out.push_back(static_cast<char>('A' + d % 26));
        col = d / 26;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::optional<std::uint64_t> column_number(std::string_view letters) {
    // Twelve letters stay below 10^17, so the 64-bit sum cannot overflow.
    if (letters.empty() || letters.size() > 12) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : letters) {
        const char u = ascii_upper(c);
        if (u < 'A' || u > 'Z') return std::nullopt;
        n = n * 26 + static_cast<std::uint64_t>(u - 'A' + 1);
    }
    return n;
}

std::string a1_ref(std::uint32_t row, std::uint32_t col) {
    return column_letters(col) + std::to_string(row);
}

std::optional<CellPos> parse_a1(std::string_view ref) {
    std::size_t i = 0;
    if (i < ref.size() && ref[i] == '$') ++i;
    std::size_t letters_start = i;
    while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z')))
        ++i;
    auto col = column_number(ref.substr(letters_start, i - letters_start));
    if (i < ref.size() && ref[i] == '$') ++i;
    std::uint64_t row = 0;
    auto digits = ref.substr(i);
    if (!col || digits.empty() || digits.front() == '+') return std::nullopt;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), row);
    // The digits must reach the end of the text, so "A1B" fails, as does a second colon in a
    // range.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (row < 1 || row > kMaxRows || *col > kMaxCols) return std::nullopt;
    return CellPos{static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(*col)};
}

std::optional<CellRange> parse_range(std::string_view text) {
    auto colon = text.find(':');
    auto first = parse_a1(text.substr(0, colon));
    if (!first) return std::nullopt;
    auto last = colon == std::string_view::npos ? first : parse_a1(text.substr(colon + 1));
    if (!last) return std::nullopt;
    // Rows and columns are sorted separately: "B5:A7" becomes A5:B7.
    CellRange r{{std::min(first->row, last->row), std::min(first->col, last->col)},
                {std::max(first->row, last->row), std::max(first->col, last->col)}};
    return r;
}

std::string format_range(const CellRange& range) {
    if (range.first == range.last) return a1_ref(range.first.row, range.first.col);
    return a1_ref(range.first.row, range.first.col) + ":" + a1_ref(range.last.row, range.last.col);
}

}  // namespace tbn::ooxml
