#include "preview/filled_workbook.h"

#include <cmath>
#include <string>

#include "ooxml/number_text.h"
#include "ooxml/xml_text.h"
#include "preview/xlsx_colors.h"
#include "preview/xlsx_parts.h"
#include "preview/xlsx_styles.h"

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
    input.style = cell.style() != 0 ? static_cast<long>(cell.style()) : -1;
    auto store = [&](std::string_view type, std::string text) {
        input.type = type;
        stored = std::move(text);
        input.stored = stored;
    };
    switch (cell.kind()) {
        case ooxml::CellKind::Blank:
            break;
        case ooxml::CellKind::Number:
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
        case ooxml::CellKind::Bool:
            store("b", cell.boolean() ? "1" : "0");
            break;
        case ooxml::CellKind::Error:
            store("e", written_text(cell.text()));
            break;
        case ooxml::CellKind::IsoDate:
            store("d", written_text(cell.text()));
            break;
        case ooxml::CellKind::String:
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

SheetScan scan_cells(const ooxml::Worksheet& sheet, const ooxml::SharedStrings& strings) {
    static const std::vector<std::string> no_table;
    SheetScan scan(no_table);
    std::string stored;
    for (const ooxml::Row& row : sheet.rows()) {
        scan.begin_row(row.index, row.height);
        for (const ooxml::Cell& cell : row.cells)
            scan.add_cell_at({row.index, cell.col()}, cell_input(cell, strings, stored));
    }
    return scan;
}

// The <col> elements as the writer writes them.
std::vector<ColumnDefinition> column_definitions(const ooxml::Worksheet& sheet) {
    std::vector<ColumnDefinition> out;
    for (const ooxml::ColumnSpec& spec : sheet.columns()) {
        ColumnDefinition col{std::to_string(spec.min), std::to_string(spec.max), {}, {}};
        if (spec.width > 0) col.width = ooxml::number_text(spec.width);
        for (const auto& [name, value] : spec.attrs)
            if (name == "hidden" && !col.hidden) col.hidden = value;
        out.push_back(std::move(col));
    }
    return out;
}

Result<std::vector<SheetCellStyle>> cell_formats(const ooxml::Workbook& book) {
    auto theme_text = book.related_part_text("theme");
    if (!theme_text) return std::unexpected(theme_text.error());
    pugi::xml_document theme;
    if (*theme_text)
        if (auto loaded = load_xml_text((*theme_text)->text, (*theme_text)->name, theme); !loaded)
            return std::unexpected(loaded.error());
    return read_cell_formats(book.styles().document(), read_theme_colors(theme));
}

}  // namespace

Result<PreviewWorkbook> read_filled_workbook(const ooxml::Workbook& book,
                                             const PreviewBounds& bounds) {
    const ooxml::Worksheet* sheet = book.sheet(0);
    if (sheet == nullptr) return fail("No worksheet");
    auto formats = cell_formats(book);
    if (!formats) return std::unexpected(formats.error());
    PreviewSheet layout;
    read_sheet_layout(sheet->rest().document_element(), layout);
    layout.columns = column_definitions(*sheet);
    auto read = finish_preview_sheet(scan_cells(*sheet, book.shared_strings()), std::move(layout),
                                     bounds);
    if (!read) return std::unexpected(read.error());
    return PreviewWorkbook{*std::move(formats), *std::move(read)};
}

}  // namespace tbn::preview
