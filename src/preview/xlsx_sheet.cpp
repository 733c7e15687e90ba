/*
 * Turns a worksheet into the bounded set of cells, sizes and merged ranges that the preview shows.
 * Rows pass one at a time through scan_row into a SheetScan, where cell_input first recasts each
 * cell as a type and a text; the layout comes separately, from the parsed sheet.
 * finish_preview_sheet joins the two: it picks the window from the highest row and column scanned,
 * fails on a bad cell inside it, sorts where needed and drops the rest. The scan must be complete
 * before that step, which uses it up.
 */
#include "preview/xlsx_sheet.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

#include "ooxml/number_text.h"
#include "ooxml/sheet_xml.h"
#include "ooxml/xml_text.h"
#include "preview/xlsx_parts.h"

namespace tbn::preview {

namespace {

// Text as the writer puts it into the part: what XML forbids left out.
std::string written_text(const std::string& text) {
    return ooxml::is_xml_safe(text) ? text : ooxml::make_xml_safe(text);
}

// The cell as the writer writes it and the sheet reader meets it: the value's type and text.
// `stored` keeps the value text alive while the input refers to it.
CellInput cell_input(const ooxml::Cell& cell, const ooxml::SharedStrings& strings,
                     std::string& stored) {
    CellInput input;
    // Style 0 goes to the scan as -1 rather than as an index; other indexes pass unchanged.
    input.style = cell.style() != 0 ? static_cast<long>(cell.style()) : -1;
    // The text is moved into `stored` before the input refers to it, so the input is good only
    // until `stored` is next written.
    auto store = [&](std::string_view type, std::string text) {
        input.type = type;
        stored = std::move(text);
        input.stored = stored;
    };
    switch (cell.kind()) {
        case ooxml::CellKind::Blank: break;
        case ooxml::CellKind::Number:
            // NaN and the infinities cannot be written as a number in a sheet, so they become the
            // error value #NUM!.
            if (std::isfinite(cell.number()))
                store("", ooxml::number_text(cell.number()));
            else
                store("e", "#NUM!");
            break;
        case ooxml::CellKind::SharedString:
            // The table is copied into the output as it is, so its text is the cell's.
            input.type = "inlineStr";
            input.inline_text = strings.at(cell.shared_index());
            break;
        case ooxml::CellKind::Bool: store("b", cell.boolean() ? "1" : "0"); break;
        case ooxml::CellKind::Error: store("e", written_text(cell.text())); break;
        case ooxml::CellKind::IsoDate: store("d", written_text(cell.text())); break;
        case ooxml::CellKind::String:
            // A formula's text result is a stored value of type "str"; text without a formula goes
            // in as an inline string.
            if (cell.has_formula()) {
                store("str", written_text(cell.text()));
            } else {
                input.type = "inlineStr";
                input.inline_text = written_text(cell.text());
            }
            break;
    }
    return input;
}

// Rows and cells sorted; a cell written twice keeps its last value.
void sort_unique(std::vector<SheetCellRow>& rows) {
    // The sort must be stable: rows of the same number stay in the order they were met, and the
    // rule that the last value wins depends on it.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const SheetCellRow& a, const SheetCellRow& b) { return a.row < b.row; });
    std::vector<SheetCellRow> merged;
    for (auto& row : rows) {
        // Equal row numbers are neighbours after the sort, so a look at the last merged row is
        // enough: rows 3, 5, 3 become 3, 3, 5 and end as two rows.
        if (!merged.empty() && merged.back().row == row.row)
            std::move(row.cells.begin(), row.cells.end(), std::back_inserter(merged.back().cells));
        else
            merged.push_back(std::move(row));
    }
    for (auto& row : merged) {
        // Stable again: if column 2 was written as 1 and later as 2, the later cell still comes
        // second and replaces the first in `kept`.
        std::stable_sort(row.cells.begin(), row.cells.end(),
                         [](const SheetCell& a, const SheetCell& b) { return a.col < b.col; });
        std::vector<SheetCell> kept;
        kept.reserve(row.cells.size());
        for (auto& cell : row.cells) {
            if (!kept.empty() && kept.back().col == cell.col)
                kept.back() = std::move(cell);
            else
                kept.push_back(std::move(cell));
        }
        row.cells = std::move(kept);
    }
    rows = std::move(merged);
}

// Needs window_rows, window_cols and max_col already set. Rows without cells are removed last
// because cutting columns can empty a row: with a window of 10 columns, a row whose only cell is
// in column 12 goes too.
void keep_window(PreviewSheet& sheet) {
    std::erase_if(sheet.rows, [&](const SheetCellRow& row) { return row.row > sheet.window_rows; });
    if (sheet.max_col > sheet.window_cols)
        for (auto& row : sheet.rows)
            std::erase_if(row.cells, [&](const SheetCell& c) { return c.col > sheet.window_cols; });
    std::erase_if(sheet.rows, [](const SheetCellRow& row) { return row.cells.empty(); });
}

// Tells a missing attribute (nullopt) from an empty one (an empty string); pugixml's value() gives
// "" for both.
std::optional<std::string> attribute_text(const pugi::xml_node& node, const char* name) {
    auto attr = node.attribute(name);
    if (!attr) return std::nullopt;
    return std::string(attr.value());
}

// The <col> elements as the part has them.
void read_columns(const pugi::xml_node& root, PreviewSheet& sheet) {
    for (pugi::xml_node col : child_named(root, "cols").children()) {
        if (local_name(col) != "col") continue;
        sheet.columns.push_back({attribute_text(col, "min"), attribute_text(col, "max"),
                                 attribute_text(col, "width"), attribute_text(col, "hidden")});
    }
}

// Without a mergeCells element the loop has nothing to walk. The ranges are kept as text, neither
// parsed nor cut to the window.
void read_sheet_layout(const pugi::xml_node& root, PreviewSheet& sheet) {
    if (pugi::xml_node format = child_named(root, "sheetFormatPr"))
        sheet.base_col_width = attribute_text(format, "baseColWidth");
    for (pugi::xml_node merge : child_named(root, "mergeCells").children())
        if (local_name(merge) == "mergeCell")
            sheet.merge_refs.push_back(merge.attribute("ref").value());
}

// The <col> elements as the writer writes them.
std::vector<ColumnDefinition> column_definitions(const ooxml::Worksheet& sheet) {
    std::vector<ColumnDefinition> out;
    for (const ooxml::ColumnSpec& spec : sheet.columns()) {
        ColumnDefinition col{std::to_string(spec.min), std::to_string(spec.max), {}, {}};
        // A width of zero or less is left unset. If "hidden" is listed more than once, the first
        // one counts.
        if (spec.width > 0) col.width = ooxml::number_text(spec.width);
        for (const auto& [name, value] : spec.attrs)
            if (name == "hidden" && !col.hidden) col.hidden = value;
        out.push_back(std::move(col));
    }
    return out;
}

}  // namespace

void scan_row(SheetScan& scan, const ooxml::Row& row, const ooxml::SharedStrings& strings) {
    // One buffer serves the whole row, so the scan has to take what it needs from a cell's input
    // before the next cell overwrites it.
    std::string stored;
    scan.begin_row(row.index, row.height);
    for (const ooxml::Cell& cell : row.cells)
        scan.add_cell_at({row.index, cell.col()}, cell_input(cell, strings, stored));
}

PreviewSheet sheet_layout(const ooxml::Worksheet& sheet) {
    PreviewSheet out;
    pugi::xml_node root = sheet.rest().document_element();
    read_sheet_layout(root, out);
    // A <cols> element in the sheet's XML takes precedence; only without one is the worksheet's
    // own column list turned into the same text form.
    if (child_named(root, "cols"))
        read_columns(root, out);
    else
        out.columns = column_definitions(sheet);
    return out;
}

Result<PreviewSheet> finish_preview_sheet(SheetScan&& scan, PreviewSheet sheet,
                                          const PreviewBounds& bounds) {
    sheet.max_row = scan.max_row;
    sheet.max_col = scan.max_col;
    PreviewWindow window = preview_window(sheet.max_row, sheet.max_col, bounds);
    sheet.window_rows = window.rows;
    sheet.window_cols = window.cols;
    // Runs before anything is dropped, and only errors inside the window count: with a window of
    // 50 rows, a bad cell in row 60 does not fail the preview.
    for (const auto& [p, error] : scan.bad_cells)
        if (p.row <= sheet.window_rows && p.col <= sheet.window_cols) return std::unexpected(error);
    // Skipping this skips the removal of duplicates too, so `in_order` has to be false for a
    // repeated cell as well.
    if (!scan.in_order) sort_unique(scan.rows);
    sheet.rows = std::move(scan.rows);
    keep_window(sheet);
    // emplace does not overwrite, so the first height met for a row is the one that stays.
    for (const auto& [number, ht] : scan.heights)
        if (number <= sheet.window_rows) sheet.heights.emplace(number, ht);
    return sheet;
}

Result<PreviewSheet> read_worksheet(std::string_view xml, std::string_view part,
                                    const ooxml::SharedStrings& shared_strings,
                                    const PreviewBounds& bounds) {
    SheetScan scan(bounds);
    // The cells reach the scan through the callback and the returned sheet supplies the layout, so
    // the scan is finished only once the stream has succeeded.
    auto sheet = ooxml::stream_worksheet(
        xml, std::string(part), &shared_strings,
        [&](ooxml::Row& row) { scan_row(scan, row, shared_strings); }, bounds.piece_bytes);
    if (!sheet) return std::unexpected(sheet.error());
    return finish_preview_sheet(std::move(scan), sheet_layout(**sheet), bounds);
}

}  // namespace tbn::preview
