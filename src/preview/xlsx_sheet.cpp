#include "preview/xlsx_sheet.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <charconv>
#include <cmath>
#include <string_view>

#include "preview/xlsx_parts.h"
#include "util/value.h"

namespace tbn::preview {

namespace {

constexpr std::int64_t sheet_max_rows = 1'048'576;
constexpr std::int64_t sheet_max_cols = 16'384;
constexpr std::size_t npos = std::string_view::npos;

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
Result<void> read_value(const pugi::xml_node& c, std::string_view type,
                        const std::vector<std::string>& shared, SheetCell& cell) {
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
    for (; i < ref.size(); ++i) {
        char c = ref[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') break;
        out.col = std::min(out.col * 26 + (c - 'A' + 1), sheet_max_cols + 1);
    }
    if (i == 0) out.col = previous_col + 1;
    std::int64_t parsed = 0;
    auto [end, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), parsed);
    if (ec == std::errc() && end == ref.data() + ref.size() && i < ref.size()) out.row = parsed;
    return out;
}

bool on_sheet(const CellPosition& p) {
    return p.row >= 1 && p.row <= sheet_max_rows && p.col >= 1 && p.col <= sheet_max_cols;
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

// Every cell on the sheet grouped by row, with the heights the row elements give, gathered from
// the row elements as they are parsed.
class SheetScan {
  public:
    explicit SheetScan(const std::vector<std::string>& shared) : shared_(&shared) {}

    // A row without "r" follows the one before it; a cell without a reference follows its left
    // neighbour in the row.
    void add_row(const pugi::xml_node& row) {
        number_ = row.attribute("r").as_llong(number_ + 1);
        if (double ht = row.attribute("ht").as_double(0); ht > 0 && number_ >= 1)
            heights[number_] = ht;
        std::int64_t col = 0;
        for (pugi::xml_node c : row.children()) {
            if (local_name(c) != "c") continue;
            CellAttributes attrs = cell_attributes(c);
            CellPosition p = cell_position(attrs.ref, number_, col);
            col = p.col;
            if (!on_sheet(p)) continue;
            if (p.row < last_.row || (p.row == last_.row && p.col <= last_.col)) in_order = false;
            last_ = p;
            SheetCell cell{p.col, {}, std::nullopt, attrs.style ? attrs.style.as_int(-1) : -1};
            if (auto read = read_value(c, attrs.type, *shared_, cell); !read)
                bad_cells.emplace_back(p, read.error());
            if (rows.empty() || rows.back().row != p.row) {
                rows.push_back({p.row, {}});
                // Room for the row's cells at once rather than growing by doubling.
                rows.back().cells.reserve(
                    static_cast<std::size_t>(std::distance(row.begin(), row.end())));
            }
            rows.back().cells.push_back(std::move(cell));
        }
    }

    std::vector<SheetCellRow> rows;
    bool in_order = true;  // strictly ascending by row, then column
    std::map<std::int64_t, double> heights;
    // Cells whose value could not be read; only those within the preview's window count.
    std::vector<std::pair<CellPosition, Error>> bad_cells;

  private:
    const std::vector<std::string>* shared_;
    std::int64_t number_ = 0;
    CellPosition last_;
};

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

// Where the content of sheetData lies, and that content cut into pieces of about `piece` bytes,
// each ending just after a row's end tag.
struct SheetPieces {
    std::size_t content_start = 0;
    std::size_t content_end = 0;
    std::vector<std::size_t> cuts;  // piece ends, the last one content_end
};

// Just after `tag` ("row>", "sheetData") as the name of an end tag, prefixed or not.
bool ends_end_tag(std::string_view xml, std::size_t at) {
    std::size_t lt = xml.rfind('<', at);
    if (lt == std::string_view::npos || lt + 1 >= xml.size() || xml[lt + 1] != '/') return false;
    std::string_view name = xml.substr(lt + 2, at - lt - 2);
    return name.empty() || (name.back() == ':' && name.find_first_of(" \t\r\n>") == npos);
}

// Found by searching for the names alone. A search can be fooled by a comment or CDATA section
// that holds them; every such cut leaves a piece that does not parse, and the caller then reads
// the part as a whole.
std::optional<SheetPieces> cut_sheet_data(std::string_view xml, std::size_t piece) {
    SheetPieces out;
    std::size_t open = xml.find("sheetData");
    if (open == npos || open == 0 || (xml[open - 1] != '<' && xml[open - 1] != ':')) return {};
    std::size_t gt = xml.find('>', open);
    std::size_t close = xml.rfind("sheetData>");
    if (gt == npos || close == npos || close <= gt || !ends_end_tag(xml, close)) return {};
    out.content_start = gt + 1;
    out.content_end = xml.rfind('<', close);
    for (std::size_t at = out.content_start + piece; at < out.content_end; at += piece) {
        std::size_t end = xml.find("row>", at);
        while (end != npos && end < out.content_end && !ends_end_tag(xml, end))
            end = xml.find("row>", end + 4);
        if (end == npos || end >= out.content_end) break;
        at = end + 4;
        out.cuts.push_back(at);
    }
    out.cuts.push_back(out.content_end);
    return out;
}

// The rows of sheetData read piece by piece, so that only one piece's elements are in memory at
// a time; nothing when a piece or the rest of the part does not parse on its own.
std::optional<SheetScan> scan_pieces(std::string_view xml, const SheetPieces& pieces,
                                     const std::vector<std::string>& shared,
                                     pugi::xml_document& layout) {
    constexpr unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single |
                                 pugi::parse_embed_pcdata | pugi::parse_fragment;
    SheetScan scan(shared);
    pugi::xml_document doc;
    std::size_t start = pieces.content_start;
    for (std::size_t end : pieces.cuts) {
        if (!doc.load_buffer(xml.data() + start, end - start, options, pugi::encoding_utf8))
            return std::nullopt;
        for (pugi::xml_node row : doc.children())
            if (row.type() == pugi::node_element && local_name(row) == "row") scan.add_row(row);
        start = end;
    }
    std::string rest(xml.substr(0, pieces.content_start));
    rest.append(xml.substr(pieces.content_end));
    if (!parse_xml_part(rest, "", layout)) return std::nullopt;
    // The cut must have emptied the root's own sheetData and nothing else.
    pugi::xml_node data = child_named(layout.document_element(), "sheetData");
    if (!data || data.first_child()) return std::nullopt;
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
        if (local_name(row) == "row") scan.add_row(row);
    return scan;
}

void keep_window(Worksheet& sheet) {
    std::erase_if(sheet.rows, [&](const SheetCellRow& row) { return row.row > sheet.window_rows; });
    if (sheet.max_col > sheet.window_cols)
        for (auto& row : sheet.rows)
            std::erase_if(row.cells,
                          [&](const SheetCell& c) { return c.col > sheet.window_cols; });
    std::erase_if(sheet.rows, [](const SheetCellRow& row) { return row.cells.empty(); });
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

Result<Worksheet> read_worksheet(std::string_view xml, std::string_view part,
                                 const std::vector<std::string>& shared_strings,
                                 const PreviewBounds& bounds) {
    pugi::xml_document layout;
    std::optional<SheetScan> pieces_scan;
    if (auto pieces = cut_sheet_data(xml, std::max<std::size_t>(bounds.piece_bytes, 1)))
        pieces_scan = scan_pieces(xml, *pieces, shared_strings, layout);
    auto scan = pieces_scan ? Result<SheetScan>(std::move(*pieces_scan))
                            : scan_whole(xml, part, shared_strings, layout);
    if (!scan) return std::unexpected(scan.error());

    Worksheet sheet;
    read_layout(layout.document_element(), sheet);
    for (const SheetCellRow& row : scan->rows) {
        sheet.max_row = std::max(sheet.max_row, row.row);
        for (const SheetCell& cell : row.cells) sheet.max_col = std::max(sheet.max_col, cell.col);
    }
    choose_window(sheet, bounds);
    for (const auto& [p, error] : scan->bad_cells)
        if (p.row <= sheet.window_rows && p.col <= sheet.window_cols) return std::unexpected(error);
    if (!scan->in_order) sort_unique(scan->rows);
    sheet.rows = std::move(scan->rows);
    keep_window(sheet);
    for (const auto& [number, ht] : scan->heights)
        if (number <= sheet.window_rows) sheet.heights.emplace(number, ht);
    return sheet;
}

std::string value_text(SheetCell&& cell) {
    return cell.number ? fixed_text(*cell.number) : std::move(cell.text);
}

}  // namespace tbn::preview
