#include "preview/sheet_scan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "util/check.h"
#include "util/value.h"

namespace tbn::preview {

namespace {

constexpr std::int64_t sheet_max_rows = 1'048'576;
constexpr std::int64_t sheet_max_cols = 16'384;

constexpr std::array<std::string_view, 8> error_codes = {"#DIV/0!", "#NAME?", "#N/A",   "#NUM!",
                                                         "#VALUE!", "#REF!",  "#NULL!", "#DATA!"};

// Whether the text is already the shortest fixed form of its number: a plain decimal without
// superfluous zeros. With at most 15 digits no other decimal of as many digits or fewer reads
// as the same double.
bool is_shortest_decimal(std::string_view text) {
    std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    std::size_t digits_start = i;
    auto digit = [&](std::size_t at) {
        return at < text.size() && text[at] >= '0' && text[at] <= '9';
    };
    if (!digit(i)) return false;
    if (text[i] == '0' && digit(i + 1)) return false;
    while (digit(i)) ++i;
    std::size_t digits = i - digits_start;
    if (i < text.size()) {
        if (text[i] != '.' || !digit(i + 1)) return false;
        std::size_t fraction = ++i;
        while (digit(i)) ++i;
        if (i != text.size() || text[i - 1] == '0') return false;
        digits += i - fraction;
    }
    return digits <= 15;
}

// Fills the cell's text, and whether it is a finite number.
Result<void> read_value(CellInput& input, SheetCell& cell) {
    std::string_view type = input.type;
    if (type == "inlineStr") {
        cell.text = std::move(input.inline_text);
        return {};
    }
    if (!input.stored) return {};
    std::string_view stored = *input.stored;
    if (type == "b") {
        cell.text = stored == "1" || stored == "true" ? "TRUE" : "FALSE";
    } else if (type == "e") {
        if (std::find(error_codes.begin(), error_codes.end(), stored) == error_codes.end())
            return fail("Unsupported cell error value '" + std::string(stored) + "'");
        cell.text = stored;
    } else {
        cell.text = stored;
        if (type == "str" || type == "d") return {};
        if (is_shortest_decimal(stored)) {
            cell.is_number = true;
        } else if (auto number = read_float_text(stored); number && std::isfinite(*number)) {
            cell.is_number = true;
        }
    }
    return {};
}

bool on_sheet(const CellPosition& p) {
    return p.row >= 1 && p.row <= sheet_max_rows && p.col >= 1 && p.col <= sheet_max_cols;
}

// 0.25 -> "0.25", 1e20 -> "100000000000000000000": shortest digits, no exponent.
std::string fixed_text(double value) {
    std::array<char, 400> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                   std::chars_format::fixed);
    return std::string(buffer.data(), end);
}

}  // namespace

PreviewWindow preview_window(std::int64_t max_row, std::int64_t max_col,
                             const PreviewBounds& bounds) {
    PreviewWindow out;
    out.cols = std::min(max_col, std::max<std::int64_t>(bounds.max_cols, 1));
    std::int64_t row_budget =
        out.cols == 0 ? max_row : std::max<std::int64_t>(bounds.max_cells / out.cols, 1);
    out.rows = std::min(max_row, row_budget);
    return out;
}

void SheetScan::begin_row(std::int64_t number, double height) {
    if (height > 0 && number >= 1 && number <= row_budget_) heights[number] = height;
}

// The window only narrows as wider rows come, so what falls out of it now never shows.
void SheetScan::shrink_to(std::int64_t row_budget) {
    row_budget_ = row_budget;
    std::erase_if(rows, [&](const SheetCellRow& row) { return row.row > row_budget; });
    heights.erase(heights.upper_bound(row_budget), heights.end());
    std::erase_if(bad_cells, [&](const auto& bad) { return bad.first.row > row_budget; });
}

void SheetScan::add_cell_at(CellPosition p, CellInput&& input) {
    if (!on_sheet(p)) return;
    max_row = std::max(max_row, p.row);
    if (p.col > max_col) {
        max_col = p.col;
        // Rows up to the budget of the widest window so far may still show.
        std::int64_t budget = preview_window(sheet_max_rows, max_col, bounds_).rows;
        if (budget < row_budget_) shrink_to(budget);
    }
    if (p.row > row_budget_ || p.col > std::max<std::int64_t>(bounds_.max_cols, 1)) return;
    if (p.row < last_.row || (p.row == last_.row && p.col <= last_.col)) in_order = false;
    last_ = p;
    SheetCell cell{p.col, {}, false, input.style};
    if (auto read = read_value(input, cell); !read) bad_cells.emplace_back(p, read.error());
    if (rows.empty() || rows.back().row != p.row) {
        // Rows tend to be alike: room for as many cells as the last one had.
        std::size_t room = rows.empty() ? 0 : rows.back().cells.size();
        rows.push_back({p.row, {}});
        rows.back().cells.reserve(room);
    }
    rows.back().cells.push_back(std::move(cell));
}

std::string value_text(SheetCell&& cell) {
    if (!cell.is_number || is_shortest_decimal(cell.text)) return std::move(cell.text);
    return fixed_text(cell_number(cell));
}

double cell_number(const SheetCell& cell) {
    TBN_DCHECK(cell.is_number);
    return read_float_text(cell.text).value_or(0);
}

}  // namespace tbn::preview
