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

// "1" -> "1", 0.25 -> "0.25", 1e20 -> "100000000000000000000": shortest digits, no exponent.
std::string number_text(std::string_view stored) {
    auto value = read_float_text(stored);
    if (!value || !std::isfinite(*value)) return std::string(stored);
    std::array<char, 400> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), *value,
                                   std::chars_format::fixed);
    if (ec != std::errc()) return std::string(stored);
    return std::string(buffer.data(), end);
}

Result<std::string> cell_text(const pugi::xml_node& c, const std::vector<std::string>& shared) {
    std::string_view type = c.attribute("t").value();
    if (type == "inlineStr") return rich_text(child_named(c, "is"));
    pugi::xml_node v = child_named(c, "v");
    if (!v) return std::string();
    std::string_view stored = v.text().get();
    if (type == "s") {
        long index = v.text().as_int(-1);
        if (index < 0 || index >= static_cast<long>(shared.size())) return std::string();
        return shared[static_cast<std::size_t>(index)];
    }
    if (type == "b") return std::string(stored == "1" || stored == "true" ? "TRUE" : "FALSE");
    if (type == "e") {
        if (std::find(error_codes.begin(), error_codes.end(), stored) == error_codes.end())
            return fail("Unsupported cell error value '" + std::string(stored) + "'");
        return std::string(stored);
    }
    if (type == "str" || type == "d") return std::string(stored);
    return number_text(stored);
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

// Calls visit(row element, row number) for every row, in file order; a row without "r" follows
// the one before it.
template <typename Visit>
Result<void> for_each_row(const pugi::xml_node& sheet_data, Visit visit) {
    std::int64_t number = 0;
    for (pugi::xml_node row : sheet_data.children()) {
        if (local_name(row) != "row") continue;
        number = row.attribute("r").as_llong(number + 1);
        if (auto done = visit(row, number); !done) return done;
    }
    return {};
}

// Calls visit(row element, cell element, position) for every cell on the sheet, in file order.
template <typename Visit>
Result<void> for_each_cell(const pugi::xml_node& sheet_data, Visit visit) {
    return for_each_row(sheet_data, [&](const pugi::xml_node& row, std::int64_t number) {
        std::int64_t col = 0;
        for (pugi::xml_node c : row.children()) {
            if (local_name(c) != "c") continue;
            CellPosition p = cell_position(c.attribute("r").value(), number, col);
            col = p.col;
            if (!on_sheet(p)) continue;
            if (auto done = visit(row, c, p); !done) return done;
        }
        return Result<void>();
    });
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

// Cells by column; a cell written twice keeps its last value.
std::vector<SheetCell> sorted_unique(std::vector<SheetCell> cells) {
    auto by_col = [](const SheetCell& a, const SheetCell& b) { return a.col < b.col; };
    std::stable_sort(cells.begin(), cells.end(), by_col);
    std::vector<SheetCell> out;
    out.reserve(cells.size());
    for (auto& cell : cells) {
        if (!out.empty() && out.back().col == cell.col)
            out.back() = std::move(cell);
        else
            out.push_back(std::move(cell));
    }
    return out;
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
    pugi::xml_node data = child_named(root, "sheetData");
    auto measured = for_each_cell(
        data,
        [&](const pugi::xml_node&, const pugi::xml_node&, const CellPosition& p) -> Result<void> {
            sheet.max_row = std::max(sheet.max_row, p.row);
            sheet.max_col = std::max(sheet.max_col, p.col);
            return {};
        });
    if (!measured) return std::unexpected(measured.error());
    choose_window(sheet, bounds);

    std::map<std::int64_t, std::vector<SheetCell>> rows;
    auto collected = for_each_cell(
        data,
        [&](const pugi::xml_node&, const pugi::xml_node& c, const CellPosition& p) -> Result<void> {
            if (p.row > sheet.window_rows || p.col > sheet.window_cols) return {};
            auto text = cell_text(c, shared_strings);
            if (!text) return std::unexpected(text.error());
            long style = c.attribute("s") ? c.attribute("s").as_int(-1) : -1;
            rows[p.row].push_back({p.col, std::move(*text), style});
            return {};
        });
    if (!collected) return std::unexpected(collected.error());
    (void)for_each_row(data, [&](const pugi::xml_node& row, std::int64_t number) {
        double ht = row.attribute("ht").as_double(0);
        if (number >= 1 && number <= sheet.window_rows && ht > 0) sheet.heights[number] = ht;
        return Result<void>();
    });
    for (auto& [number, cells] : rows) {
        sheet.rows.push_back({number, sorted_unique(std::move(cells))});
    }
    return sheet;
}

}  // namespace tbn::preview
