#include "preview/xlsx_sheet.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>

#include "preview/xlsx_parts.h"
#include "util/value.h"

namespace tbn::preview {

namespace {

constexpr std::int64_t sheet_max_rows = 1'048'576;
constexpr std::int64_t sheet_max_cols = 16'384;

constexpr std::array<std::string_view, 8> error_codes = {"#DIV/0!", "#NAME?", "#N/A",   "#NUM!",
                                                         "#VALUE!", "#REF!",  "#NULL!", "#DATA!"};

// Text of <t> children, or of the <t> in each <r> run; phonetic runs are left out.
std::string rich_text(const pugi::xml_node& node) {
    std::string out;
    for (pugi::xml_node child : node.children()) {
        std::string_view name = local_name(child);
        if (name == "t") out += child.text().get();
        if (name == "r") out += child_named(child, "t").text().get();
    }
    return out;
}

// 0.25 -> "0.25", 1e20 -> "100000000000000000000": shortest digits, no exponent.
std::string fixed_text(double value) {
    std::array<char, 400> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                   std::chars_format::fixed);
    return std::string(buffer.data(), end);
}

// Fills the cell's text, or its number when it stores a finite one.
Result<void> read_value(const pugi::xml_node& c, const std::vector<std::string>& shared,
                        SheetCell& cell) {
    std::string_view type = c.attribute("t").value();
    if (type == "inlineStr") {
        cell.text = rich_text(child_named(c, "is"));
        return {};
    }
    pugi::xml_node v = child_named(c, "v");
    if (!v) return {};
    std::string_view stored = v.text().get();
    if (type == "s") {
        long index = v.text().as_int(-1);
        if (index >= 0 && index < static_cast<long>(shared.size()))
            cell.text = shared[static_cast<std::size_t>(index)];
    } else if (type == "b") {
        cell.text = stored == "1" || stored == "true" ? "TRUE" : "FALSE";
    } else if (type == "e") {
        if (std::find(error_codes.begin(), error_codes.end(), stored) == error_codes.end())
            return fail("Unsupported cell error value '" + std::string(stored) + "'");
        cell.text = stored;
    } else if (type == "str" || type == "d") {
        cell.text = stored;
    } else if (auto number = read_float_text(stored); number && std::isfinite(*number)) {
        cell.number = *number;
    } else {
        cell.text = stored;
    }
    return {};
}

struct CellPosition {
    std::int64_t row = 0;
    std::int64_t col = 0;
};

// "B12" gives column 2, row 12; a reference without a row keeps `row`, one without letters
// takes the column after `previous_col`.
CellPosition cell_position(std::string_view ref, std::int64_t row, std::int64_t previous_col) {
    CellPosition out{row, 0};
    std::size_t i = 0;
    for (; i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])); ++i)
        out.col = std::min(out.col * 26 + (std::toupper(ref[i]) - 'A' + 1), sheet_max_cols + 1);
    if (i == 0) out.col = previous_col + 1;
    std::int64_t parsed = 0;
    auto [end, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), parsed);
    if (ec == std::errc() && end == ref.data() + ref.size() && i < ref.size()) out.row = parsed;
    return out;
}

bool on_sheet(const CellPosition& p) {
    return p.row >= 1 && p.row <= sheet_max_rows && p.col >= 1 && p.col <= sheet_max_cols;
}

struct CellNode {
    std::int64_t row = 0;
    std::int64_t col = 0;
    pugi::xml_node node;
};

// Every cell on the sheet in file order, and the heights the row elements give.
struct SheetScan {
    std::vector<CellNode> cells;
    bool in_order = true;  // strictly ascending by row, then column
    std::map<std::int64_t, double> heights;
};

// A row without "r" follows the one before it; a cell without a reference follows its left
// neighbour in the row.
SheetScan scan_cells(const pugi::xml_node& sheet_data) {
    SheetScan scan;
    std::int64_t number = 0;
    for (pugi::xml_node row : sheet_data.children()) {
        if (local_name(row) != "row") continue;
        number = row.attribute("r").as_llong(number + 1);
        if (double ht = row.attribute("ht").as_double(0); ht > 0 && number >= 1)
            scan.heights[number] = ht;
        std::int64_t col = 0;
        for (pugi::xml_node c : row.children()) {
            if (local_name(c) != "c") continue;
            CellPosition p = cell_position(c.attribute("r").value(), number, col);
            col = p.col;
            if (!on_sheet(p)) continue;
            if (!scan.cells.empty()) {
                const CellNode& last = scan.cells.back();
                if (p.row < last.row || (p.row == last.row && p.col <= last.col))
                    scan.in_order = false;
            }
            scan.cells.push_back({p.row, p.col, c});
        }
    }
    return scan;
}

// Sorted by row and column; a cell written twice keeps its last value.
void sort_unique(std::vector<CellNode>& cells) {
    auto by_position = [](const CellNode& a, const CellNode& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    };
    std::stable_sort(cells.begin(), cells.end(), by_position);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (kept > 0 && cells[kept - 1].row == cells[i].row && cells[kept - 1].col == cells[i].col)
            cells[kept - 1] = cells[i];
        else
            cells[kept++] = cells[i];
    }
    cells.resize(kept);
}

std::optional<std::string> attribute_text(const pugi::xml_node& node, const char* name) {
    auto attr = node.attribute(name);
    if (!attr) return std::nullopt;
    return std::string(attr.value());
}

void read_layout(const pugi::xml_node& root, Worksheet& sheet) {
    if (pugi::xml_node format = child_named(root, "sheetFormatPr"))
        sheet.base_col_width = attribute_text(format, "baseColWidth");
    for (pugi::xml_node col : child_named(root, "cols").children()) {
        if (local_name(col) != "col") continue;
        sheet.columns.push_back({attribute_text(col, "min"), attribute_text(col, "max"),
                                 attribute_text(col, "width"), attribute_text(col, "hidden")});
    }
    for (pugi::xml_node merge : child_named(root, "mergeCells").children())
        if (local_name(merge) == "mergeCell")
            sheet.merge_refs.push_back(merge.attribute("ref").value());
}

void choose_window(Worksheet& sheet, const PreviewBounds& bounds) {
    sheet.window_cols = std::min(sheet.max_col, std::max<std::int64_t>(bounds.max_cols, 1));
    std::int64_t row_budget = sheet.window_cols == 0
                                  ? sheet.max_row
                                  : std::max<std::int64_t>(bounds.max_cells / sheet.window_cols, 1);
    sheet.window_rows = std::min(sheet.max_row, row_budget);
}

}  // namespace

std::vector<std::string> read_shared_strings(const pugi::xml_document& doc) {
    std::vector<std::string> out;
    for (pugi::xml_node si : doc.document_element().children())
        if (local_name(si) == "si") out.push_back(rich_text(si));
    return out;
}

Result<Worksheet> read_worksheet(const pugi::xml_document& doc,
                                 const std::vector<std::string>& shared_strings,
                                 const PreviewBounds& bounds) {
    Worksheet sheet;
    pugi::xml_node root = doc.document_element();
    read_layout(root, sheet);
    SheetScan scan = scan_cells(child_named(root, "sheetData"));
    for (const CellNode& cell : scan.cells) {
        sheet.max_row = std::max(sheet.max_row, cell.row);
        sheet.max_col = std::max(sheet.max_col, cell.col);
    }
    choose_window(sheet, bounds);
    if (!scan.in_order) sort_unique(scan.cells);

    for (std::size_t i = 0; i < scan.cells.size(); ++i) {
        const CellNode& cell = scan.cells[i];
        if (cell.row > sheet.window_rows || cell.col > sheet.window_cols) continue;
        SheetCell out{cell.col, {}, std::nullopt, -1};
        if (auto read = read_value(cell.node, shared_strings, out); !read)
            return std::unexpected(read.error());
        if (pugi::xml_attribute s = cell.node.attribute("s")) out.style = s.as_int(-1);
        if (sheet.rows.empty() || sheet.rows.back().row != cell.row) {
            auto& row = sheet.rows.emplace_back(SheetCellRow{cell.row, {}});
            std::size_t end = i;
            while (end < scan.cells.size() && scan.cells[end].row == cell.row) ++end;
            row.cells.reserve(end - i);
        }
        sheet.rows.back().cells.push_back(std::move(out));
    }
    for (const auto& [number, ht] : scan.heights)
        if (number <= sheet.window_rows) sheet.heights.emplace(number, ht);
    return sheet;
}

std::string value_text(SheetCell&& cell) {
    return cell.number ? fixed_text(*cell.number) : std::move(cell.text);
}

}  // namespace tbn::preview
