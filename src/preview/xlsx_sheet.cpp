#include "preview/xlsx_sheet.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "preview/sheet_rows_reader.h"
#include "preview/xlsx_parts.h"

namespace tbn::preview {

namespace {

constexpr std::size_t npos = std::string_view::npos;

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

// The attributes of a <c> that the preview reads, found in one walk over them.
struct CellAttributes {
    std::string_view ref, type;
    pugi::xml_attribute style;
};

CellAttributes cell_attributes(const pugi::xml_node& c) {
    CellAttributes out;
    for (pugi::xml_attribute attr : c.attributes()) {
        const char* name = attr.name();
        if (name[0] == '\0' || name[1] != '\0') continue;
        if (name[0] == 'r') out.ref = attr.value();
        if (name[0] == 't') out.type = attr.value();
        if (name[0] == 's') out.style = attr;
    }
    return out;
}

// The row as the cells and height it gives the scan.
void add_row(SheetScan& scan, const pugi::xml_node& row) {
    pugi::xml_attribute number = row.attribute("r");
    scan.begin_row(number ? std::optional(number.as_llong()) : std::nullopt,
                   row.attribute("ht").as_double(0));
    for (pugi::xml_node c : row.children()) {
        if (local_name(c) != "c") continue;
        CellAttributes attrs = cell_attributes(c);
        CellInput input;
        input.ref = attrs.ref;
        input.type = attrs.type;
        input.style = attrs.style ? attrs.style.as_int(-1) : -1;
        if (attrs.type == "inlineStr") {
            input.inline_text = rich_text(child_named(c, "is"));
        } else if (pugi::xml_node v = child_named(c, "v")) {
            input.stored = v.text().get();
            if (attrs.type == "s") input.shared_index = v.text().as_int(-1);
        }
        scan.add_cell(std::move(input));
    }
}

// Rows and cells sorted; a cell written twice keeps its last value.
void sort_unique(std::vector<SheetCellRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const SheetCellRow& a, const SheetCellRow& b) { return a.row < b.row; });
    std::vector<SheetCellRow> merged;
    for (auto& row : rows) {
        if (!merged.empty() && merged.back().row == row.row)
            std::move(row.cells.begin(), row.cells.end(), std::back_inserter(merged.back().cells));
        else
            merged.push_back(std::move(row));
    }
    for (auto& row : merged) {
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

// Where the content of sheetData lies in the part's text.
struct SheetDataSpan {
    std::size_t start = 0;
    std::size_t end = 0;
};

// Just after `tag` ("row>", "sheetData") as the name of an end tag, prefixed or not.
bool ends_end_tag(std::string_view xml, std::size_t at) {
    std::size_t lt = xml.rfind('<', at);
    if (lt == std::string_view::npos || lt + 1 >= xml.size() || xml[lt + 1] != '/') return false;
    std::string_view name = xml.substr(lt + 2, at - lt - 2);
    return name.empty() || (name.back() == ':' && name.find_first_of(" \t\r\n>") == npos);
}

// Found by searching for the names alone. A search can be fooled by a comment or CDATA section
// that holds them; the rest of the part then does not parse as a sheet with an empty sheetData
// (see parse_layout), and the caller reads the part as a whole.
std::optional<SheetDataSpan> find_sheet_data(std::string_view xml) {
    std::size_t open = xml.find("sheetData");
    if (open == npos || open == 0 || (xml[open - 1] != '<' && xml[open - 1] != ':')) return {};
    std::size_t gt = xml.find('>', open);
    std::size_t close = xml.rfind("sheetData>");
    if (gt == npos || close == npos || close <= gt || !ends_end_tag(xml, close)) return {};
    return SheetDataSpan{gt + 1, xml.rfind('<', close)};
}

// The part without the content of sheetData, parsed; false unless that content was exactly
// what the root's own sheetData holds.
bool parse_layout(std::string_view xml, SheetDataSpan span, pugi::xml_document& layout) {
    std::string rest(xml.substr(0, span.start));
    rest.append(xml.substr(span.end));
    if (!parse_xml_part(rest, "", layout)) return false;
    pugi::xml_node data = child_named(layout.document_element(), "sheetData");
    return data && !data.first_child();
}

// The rows parsed about `piece` bytes at a time, each piece ending just after a row's end tag,
// so that only one piece's elements are in memory at a time; nothing when a piece does not
// parse on its own.
std::optional<SheetScan> scan_pieces(std::string_view xml, SheetDataSpan span, std::size_t piece,
                                     const std::vector<std::string>& shared) {
    SheetScan scan(shared);
    pugi::xml_document doc;
    for (std::size_t start = span.start; start < span.end;) {
        std::size_t end = span.end;
        if (span.end - start > piece) {
            std::size_t cut = xml.find("row>", start + piece);
            while (cut != npos && cut < span.end && !ends_end_tag(xml, cut))
                cut = xml.find("row>", cut + 4);
            if (cut != npos && cut < span.end) end = cut + 4;
        }
        if (!ooxml::load_xml(doc, xml.substr(start, end - start), ooxml::XmlKeep::ElementText,
                             true))
            return std::nullopt;
        for (pugi::xml_node row : doc.children())
            if (row.type() == pugi::node_element && local_name(row) == "row") add_row(scan, row);
        start = end;
    }
    return scan;
}

// The part parsed whole: for sheets the pieces cannot be cut from, and for the message of a
// fault.
Result<SheetScan> scan_whole(std::string_view xml, std::string_view part,
                             const std::vector<std::string>& shared, pugi::xml_document& layout) {
    if (auto parsed = parse_xml_part(xml, part, layout); !parsed)
        return std::unexpected(parsed.error());
    SheetScan scan(shared);
    for (pugi::xml_node row : child_named(layout.document_element(), "sheetData").children())
        if (local_name(row) == "row") add_row(scan, row);
    return scan;
}

void keep_window(PreviewSheet& sheet) {
    std::erase_if(sheet.rows, [&](const SheetCellRow& row) { return row.row > sheet.window_rows; });
    if (sheet.max_col > sheet.window_cols)
        for (auto& row : sheet.rows)
            std::erase_if(row.cells, [&](const SheetCell& c) { return c.col > sheet.window_cols; });
    std::erase_if(sheet.rows, [](const SheetCellRow& row) { return row.cells.empty(); });
}

std::optional<std::string> attribute_text(const pugi::xml_node& node, const char* name) {
    auto attr = node.attribute(name);
    if (!attr) return std::nullopt;
    return std::string(attr.value());
}

void read_columns(const pugi::xml_node& root, PreviewSheet& sheet) {
    for (pugi::xml_node col : child_named(root, "cols").children()) {
        if (local_name(col) != "col") continue;
        sheet.columns.push_back({attribute_text(col, "min"), attribute_text(col, "max"),
                                 attribute_text(col, "width"), attribute_text(col, "hidden")});
    }
}

void choose_window(PreviewSheet& sheet, const PreviewBounds& bounds) {
    sheet.window_cols = std::min(sheet.max_col, std::max<std::int64_t>(bounds.max_cols, 1));
    std::int64_t row_budget = sheet.window_cols == 0
                                  ? sheet.max_row
                                  : std::max<std::int64_t>(bounds.max_cells / sheet.window_cols, 1);
    sheet.window_rows = std::min(sheet.max_row, row_budget);
}

}  // namespace

void read_sheet_layout(const pugi::xml_node& root, PreviewSheet& sheet) {
    if (pugi::xml_node format = child_named(root, "sheetFormatPr"))
        sheet.base_col_width = attribute_text(format, "baseColWidth");
    for (pugi::xml_node merge : child_named(root, "mergeCells").children())
        if (local_name(merge) == "mergeCell")
            sheet.merge_refs.push_back(merge.attribute("ref").value());
}

Result<PreviewSheet> finish_preview_sheet(SheetScan&& scan, PreviewSheet sheet,
                                          const PreviewBounds& bounds) {
    for (const SheetCellRow& row : scan.rows) {
        sheet.max_row = std::max(sheet.max_row, row.row);
        for (const SheetCell& cell : row.cells) sheet.max_col = std::max(sheet.max_col, cell.col);
    }
    choose_window(sheet, bounds);
    for (const auto& [p, error] : scan.bad_cells)
        if (p.row <= sheet.window_rows && p.col <= sheet.window_cols) return std::unexpected(error);
    if (!scan.in_order) sort_unique(scan.rows);
    sheet.rows = std::move(scan.rows);
    keep_window(sheet);
    for (const auto& [number, ht] : scan.heights)
        if (number <= sheet.window_rows) sheet.heights.emplace(number, ht);
    return sheet;
}

std::vector<std::string> read_shared_strings(const pugi::xml_document& doc) {
    std::vector<std::string> out;
    for (pugi::xml_node si : doc.document_element().children())
        if (local_name(si) == "si") out.push_back(rich_text(si));
    return out;
}

Result<PreviewSheet> read_worksheet(std::string_view xml, std::string_view part,
                                   const std::vector<std::string>& shared_strings,
                                   const PreviewBounds& bounds) {
    pugi::xml_document layout;
    // Read straight from the text where it can be, else by the parser a piece at a time, else
    // by the parser as a whole.
    std::optional<SheetScan> fast_scan;
    if (auto span = find_sheet_data(xml); span && parse_layout(xml, *span, layout)) {
        SheetScan direct(shared_strings);
        if (read_sheet_rows(xml.substr(span->start, span->end - span->start), direct))
            fast_scan = std::move(direct);
        else
            fast_scan = scan_pieces(xml, *span, std::max<std::size_t>(bounds.piece_bytes, 1),
                                    shared_strings);
    }
    auto scan = fast_scan ? Result<SheetScan>(std::move(*fast_scan))
                          : scan_whole(xml, part, shared_strings, layout);
    if (!scan) return std::unexpected(scan.error());

    PreviewSheet sheet;
    read_sheet_layout(layout.document_element(), sheet);
    read_columns(layout.document_element(), sheet);
    return finish_preview_sheet(*std::move(scan), std::move(sheet), bounds);
}

}  // namespace tbn::preview
