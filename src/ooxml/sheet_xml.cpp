/*
 * Reads worksheet XML into a Worksheet or a row sink, and writes a Worksheet back as XML. On
 * reading, the contents of sheetData are cut out of the text and parsed in runs by SheetReader,
 * while the rest is kept as a tree in which a placeholder comment marks where the rows belong.
 * write_worksheet refreshes columns and dimension in that tree, serializes it and puts
 * SheetWriter's rows in place of the placeholder. Shared formulas are expanded only after the last
 * run, because a cell and its master can lie in different runs.
 */
#include "ooxml/sheet_xml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "ooxml/formula_refs.h"
#include "ooxml/number_text.h"
#include "ooxml/part_order.h"
#include "ooxml/shared_strings.h"
#include "ooxml/xml_markup.h"
#include "ooxml/xml_text.h"

namespace tbn::ooxml {
namespace {

// read_sheet_part stores this text as a comment and write_worksheet searches for it, so both have
// to use the same constant.
constexpr const char* kPlaceholder = "tbn-sheet-data";

// The whole text has to be a number that fits: "12" gives 12, while "", "-1", "12a" and an
// overflowing value give the fallback.
std::uint32_t read_u32(const char* text, std::uint32_t fallback = 0) {
    std::uint32_t v = 0;
    auto len = std::strlen(text);
    auto [end, ec] = std::from_chars(text, text + len, v);
    return ec == std::errc() && end == text + len ? v : fallback;
}

// Unlike read_u32 this accepts trailing text, so "15pt" gives 15. Text without a leading number
// gives 0, which the writer treats as no height or width.
double read_double(const char* text) {
    double v = 0;
    auto len = std::strlen(text);
    auto [end, ec] = std::from_chars(text, text + len, v);
    return ec == std::errc() ? v : 0;
}

bool read_flag(const pugi::xml_attribute& a) {
    std::string_view v = a.value();
    return v == "1" || v == "true";
}

// Lets pugixml print nodes into a string owned by the caller, which has to outlive the writer.
struct StringWriter : pugi::xml_writer {
    explicit StringWriter(std::string& out) : out(out) {}
    void write(const void* data, std::size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
    std::string& out;
};

// The cell that carries a shared formula's text; its position is the origin from which the other
// cells' distances are measured.
struct SharedMaster {
    std::uint32_t row, col;
    std::string text;
};
// A cell that only names the group `si`; it waits here until expand_shared_formulas.
struct SharedUse {
    std::uint32_t row, col, si;
};

// One reader serves one sheet, because the last row number, the remaining cell allowance and the
// shared groups carry over from one read_rows call to the next. Without a sink, rows are stored in
// the sheet and checked strictly; with one, they are read leniently and handed on one at a time.
class SheetReader {
  public:
    SheetReader(Worksheet& sheet, std::string_view part, std::size_t max_cells,
                const RowSink* sink = nullptr)
        : sheet_(sheet), part_(part), cells_left_(max_cells), sink_(sink) {}

    // Called for sheetData as a whole or for consecutive runs of its rows.
    Result<void> read_rows(pugi::xml_node parent) {
        for (auto row_node : parent.children()) {
            if (local_name(row_node.name()) != "row") continue;
            // A row without a number follows the previous one, even when that one was in an
            // earlier run.
            std::uint32_t index = read_u32(row_node.attribute("r").value(), last_row_ + 1);
            if (sink_ != nullptr) {
                // A streamed sheet may have its rows in any order, and rows outside the sheet are
                // skipped; the stored path below fails on both.
                last_row_ = index;
                if (index == 0 || index > kMaxRows) continue;
                std::vector<Cell> cells = std::move(streamed_.cells);
                cells.clear();  // its room is kept for the next row
                // One Row object is refilled for each streamed row, so a sink must not hold on to
                // a reference to it. Starting from make_row keeps the previous row's attributes
                // from showing up in this one.
                streamed_ = make_row(index);
                streamed_.cells = std::move(cells);
                read_row_attributes(row_node, streamed_);
                read_cells_as_met(row_node, streamed_);
                (*sink_)(streamed_);
                continue;
            }
            if (index == 0 || index > kMaxRows)
                return fail("XmlError: " + part_ + ": row number " + std::to_string(index) +
                            " is outside the sheet (rows 1 to " + std::to_string(kMaxRows) + ")");
            // Rows have to ascend strictly, so a repeated number is refused as well.
            if (index <= last_row_)
                return fail("XmlError: " + part_ + ": row " + std::to_string(index) +
                            " out of order");
            last_row_ = index;
            // The reference holds only until the next emplace_back, so the row is completed within
            // this pass.
            Row& row = sheet_.rows().emplace_back(make_row(index));
            read_row_attributes(row_node, row);
            if (auto ok = read_cells(row_node, row); !ok) return ok;
        }
        return {};
    }

    // Call once after the last run. For a streamed sheet there is nothing to expand, since
    // read_cells_as_met collects no formulas.
    void finish() { expand_shared_formulas(); }

  private:
    void read_row_attributes(pugi::xml_node node, Row& row) {
        for (auto a : node.attributes()) {
            std::string_view name = a.name();
            // The number is written anew from row.index, and spans is an optional hint that would
            // go stale when cells move.
            if (name == "r" || name == "spans") continue;
            if (name == "ht")
                row.height = read_double(a.value());
            else if (name == "customHeight")
                row.custom_height = read_flag(a);
            else if (name == "s")
                row.style = read_u32(a.value());
            else if (name == "customFormat")
                row.custom_format = read_flag(a);
            else {
                // Other attributes are kept as ready, escaped text with a leading space, which
                // SheetWriter copies into the row tag unchanged.
                row.attrs += ' ';
                row.attrs += name;
                row.attrs += "=\"";
                append_escaped_attr(row.attrs, a.value());
                row.attrs += '"';
            }
        }
    }

    // Columns have to ascend strictly; write_dimension relies on this when it takes the first and
    // last cell as the extremes. Only the column comes from a cell's reference, the row being that
    // of the enclosing element.
    Result<void> read_cells(pugi::xml_node row_node, Row& row) {
        std::uint32_t last_col = 0;
        for (auto c : row_node.children()) {
            if (local_name(c.name()) != "c") continue;
            std::uint32_t col = last_col + 1;
            if (auto r = c.attribute("r")) {
                auto pos = parse_a1(r.value());
                if (!pos)
                    return fail("XmlError: " + part_ + ": bad cell reference '" + r.value() + "'");
                col = pos->col;
            }
            if (col <= last_col || col > kMaxCols)
                return fail("XmlError: " + part_ + ": cell " + a1_ref(row.index, col) +
                            " out of order");
            // The allowance runs across all rows of the sheet. With a limit of 2, the first two
            // cells bring it to 0 and the third one fails.
            if (cells_left_-- == 0)
                return fail("XmlError: " + part_ + ": the workbook holds more than " +
                            std::to_string(kMaxTemplateCells) + " cells");
            last_col = col;
            // `cell` points into row.cells, so value and formula are both read before the next
            // emplace_back can move it.
            Cell& cell = row.cells.emplace_back(col, read_u32(c.attribute("s").value()));
            read_value(c, cell);
            read_formula(c, row.index, cell);
        }
        return {};
    }

    // The cells in the order written; a reference's letters give the column, a cell without
    // them follows its left neighbour, and one beyond the sheet is dropped.
    void read_cells_as_met(pugi::xml_node row_node, Row& row) {
        std::uint64_t col = 0;
        for (auto c : row_node.children()) {
            if (local_name(c.name()) != "c") continue;
            std::string_view ref = c.attribute("r").value();
            std::size_t letters = 0;
            auto letter = [](char ch) {
                return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
            };
            while (letters < ref.size() && letter(ref[letters])) ++letters;
            // Letters that give no column number count as kMaxCols + 1 and are dropped below.
            // Cells without a reference that follow count on from there and are dropped too, until
            // a reference names a column inside the sheet.
            col = letters == 0 ? col + 1
                               : column_number(ref.substr(0, letters)).value_or(kMaxCols + 1);
            if (col > kMaxCols) continue;
            Cell& cell = row.cells.emplace_back(static_cast<std::uint32_t>(col),
                                                read_u32(c.attribute("s").value()));
            read_value(c, cell);
        }
    }

    void read_value(pugi::xml_node c, Cell& cell) {
        std::string_view type = c.attribute("t").value();
        // The plain name is tried first; child_named then finds an element written with a prefix.
        // A null node yields an empty text, so `text` can be read either way.
        auto v = c.child("v") ? c.child("v") : child_named(c, "v");
        const char* text = v.child_value();
        // Tested before the check for a missing value, because an inline string has its text under
        // "is" and needs no "v".
        if (type == "inlineStr") {
            std::string s;
            auto item = child_named(c, "is");
            append_item_text(item, s);
            cell.load_value(CellKind::String, 0, rich_runs_of(item), std::move(s));
        } else if (!v || (*text == '\0' && type != "str")) {
            return;  // blank: an empty value names no shared string, number or error
        } else if (type == "s") {
            // An index that is no number names no string; read as 0 it would show the first.
            std::uint32_t index = read_u32(text, UINT32_MAX);
            if (index != UINT32_MAX) cell.load_value(CellKind::SharedString, 0, index, {});
        } else if (type == "str") {
            // An empty text gets this far only for this type, so a formula result of "" stays a
            // string and does not turn blank.
            cell.load_value(CellKind::String, 0, 0, text);
        } else if (type == "b") {
            // "1" and "true" are true; "0" is false, and so is "false", which read_double turns
            // into 0.
            bool set = std::string_view(text) == "true" || read_double(text) != 0;
            cell.load_value(CellKind::Bool, set ? 1 : 0, 0, {});
        } else if (type == "e") {
            cell.load_value(CellKind::Error, 0, 0, text);
        } else if (type == "d") {
            cell.load_value(CellKind::IsoDate, 0, 0, text);
        } else if (auto n = parse_decimal(text)) {
            cell.load_value(CellKind::Number, *n, 0, {});
        } else if (*text != '\0') {
            // Text that is not a decimal number is kept as a string, so the cell's content is not
            // lost.
            cell.load_value(CellKind::String, 0, 0, text);
        }
    }

    // Runs of rich text are kept as written for the writer; a streamed sheet is never written.
    std::uint32_t rich_runs_of(pugi::xml_node item) {
        // 0 means no rich runs; the writer then falls back to the plain text.
        if (sink_ != nullptr || !child_named(item, "r")) return 0;
        std::string runs;
        StringWriter writer{runs};
        for (auto child : item.children()) child.print(writer, "", pugi::format_raw);
        return sheet_.add_rich_runs(std::move(runs));
    }

    void read_formula(pugi::xml_node c, std::uint32_t row, Cell& cell) {
        auto f = c.child("f") ? c.child("f") : child_named(c, "f");
        if (!f) return;
        std::string_view type = f.attribute("t").value();
        std::string text = f.child_value();
        if (type == "shared") {
            // Only the master carries text. If two cells with text claim one group, emplace keeps
            // the first.
            std::uint32_t si = read_u32(f.attribute("si").value(), UINT32_MAX);
            if (!text.empty())
                masters_.emplace(si, SharedMaster{row, cell.col(), text});
            else
                uses_.push_back({row, cell.col(), si});
        }
        if (text.empty()) return;
        // A shared master gets here too, so its own formula is stored like an ordinary one.
        CellFormula formula{std::move(text), {}};
        if (type == "array") formula.array_ref = f.attribute("ref").value();
        cell.load_formula(std::move(formula));
    }

    // A shared formula's cells hold only the group number; each gets the master's text moved
    // by its distance from the master, as the spreadsheet would show it.
    void expand_shared_formulas() {
        // Cells are looked up by position, since pointers taken while reading would not survive
        // the growth of the vectors. A use whose group has no master is left without a formula.
        for (const auto& use : uses_) {
            auto m = masters_.find(use.si);
            Cell* cell = sheet_.find_cell(use.row, use.col);
            if (m == masters_.end() || cell == nullptr) continue;
            // Signed, because a use may lie above or left of its master. With a master in B2
            // reading A2*2, a use in B5 has dr 3 and dc 0 and gets A5*2.
            auto dr = static_cast<std::int64_t>(use.row) - m->second.row;
            auto dc = static_cast<std::int64_t>(use.col) - m->second.col;
            // The "=" is added for the shift and taken off again, as formulas are stored without
            // it.
            std::string moved = shift_formula_refs("=" + m->second.text, dr, dc);
            cell->load_formula({moved.substr(1), {}});
        }
    }

    Worksheet& sheet_;
    std::string part_;
    std::size_t cells_left_;
    const RowSink* sink_;
    Row streamed_;
    std::uint32_t last_row_ = 0;
    // Keyed by the group number `si`, which is scoped to one sheet.
    std::unordered_map<std::uint32_t, SharedMaster> masters_;
    std::vector<SharedUse> uses_;
};

// Attributes without a field of their own go into spec.attrs, from which write_columns restores
// them.
std::vector<ColumnSpec> read_columns(pugi::xml_node cols) {
    std::vector<ColumnSpec> out;
    for (auto col : cols.children()) {
        if (local_name(col.name()) != "col") continue;
        ColumnSpec spec;
        for (auto a : col.attributes()) {
            std::string_view name = a.name();
            if (name == "min")
                spec.min = read_u32(a.value());
            else if (name == "max")
                spec.max = read_u32(a.value());
            else if (name == "width")
                spec.width = read_double(a.value());
            else if (name == "customWidth")
                spec.custom_width = read_flag(a);
            else if (name == "style")
                spec.style = read_u32(a.value());
            else
                spec.attrs.emplace_back(a.name(), a.value());
        }
        // Columns are 1-based and inclusive: min 3 and max 5 cover C to E. A reversed range, or
        // one beyond the sheet, is dropped.
        if (spec.min >= 1 && spec.max >= spec.min && spec.max <= kMaxCols)
            out.push_back(std::move(spec));
    }
    return out;
}

// Rows are parsed in runs of about this much text, so the tree of a whole sheet never exists.
constexpr std::size_t kRunBytes = 1 << 20;
// A run is one row when the row alone is longer; a row holds at most 16384 cells.
constexpr std::size_t kMaxRunTags = 1'000'000;

// `rows` starts at byte `offset` of the part.
Result<void> read_row_runs(std::string_view rows, std::size_t offset, std::string_view part,
                           SheetReader& reader, std::size_t run_bytes) {
    // Refilled for each run, so only one run's tree is alive at a time.
    pugi::xml_document run;
    auto read_run = [&](std::size_t from, std::size_t to) -> Result<void> {
        auto ok =
            parse_xml_fragment(run, rows.substr(from, to - from), part, kMaxRunTags, offset + from);
        if (!ok) return ok;
        return reader.read_rows(run);
    };
    // A run may end only where the depth is back at 0, that is between rows, so that each piece
    // can be parsed by itself.
    MarkupScanner scan(rows);
    int depth = 0;
    std::size_t from = 0;
    while (scan.next()) {
        if (scan.kind() == TagKind::Start) ++depth;
        // Lowered before the test below, so the closing tag of a row is seen at depth 0. A
        // self-closed row never changes the depth.
        if (scan.kind() == TagKind::End) --depth;
        bool closed = scan.kind() == TagKind::End || scan.kind() == TagKind::Empty;
        // run_bytes is a minimum, not a cap: with 100 and rows of 60 bytes, the first row (60) is
        // held back and the second (120) completes the run.
        if (depth == 0 && closed && scan.end() - from >= run_bytes) {
            if (auto ok = read_run(from, scan.end()); !ok) return ok;
            from = scan.end();
        }
    }
    // The remainder, usually shorter than run_bytes, including whatever the scanner did not get
    // past.
    return read_run(from, rows.size());
}

}  // namespace

namespace {

Result<std::unique_ptr<Worksheet>> read_sheet_part(std::string_view xml, std::string name,
                                                   std::string part, const SharedStrings* strings,
                                                   std::size_t max_cells, const RowSink* sink,
                                                   std::size_t run_bytes) {
    auto sheet = std::make_unique<Worksheet>(std::move(name), part, strings);
    auto& doc = sheet->rest();
    // The rows are cut out of the text and read run by run; the rest is parsed as a tree.
    ChildSpan rows_at;
    // For a self-closed sheetData both ends coincide and there is nothing to cut, so the text is
    // parsed whole.
    bool cut = find_root_child(xml, "sheetData", rows_at) && rows_at.open_end != rows_at.end;
    std::string rest;
    if (cut) {
        // Only the content goes; both sheetData tags stay, so the element keeps its place in the
        // tree.
        rest.reserve(xml.size() - (rows_at.close_start - rows_at.open_end));
        rest.append(xml.substr(0, rows_at.open_end)).append(xml.substr(rows_at.close_start));
    }
    if (auto ok = parse_xml(doc, cut ? std::string_view(rest) : xml, part); !ok)
        return std::unexpected(ok.error());
    // The swap gives the buffer back before the rows are read, whereas clear() may keep it
    // allocated.
    std::string().swap(rest);
    auto root = doc.document_element();
    if (local_name(root.name()) != "worksheet")
        return fail("XmlError: " + part + ": not a worksheet");
    // Columns move from the tree into the sheet, and write_columns builds the element again. A
    // streamed sheet leaves them in its tree.
    if (auto cols = child_named(root, "cols"); cols && sink == nullptr) {
        sheet->set_columns(read_columns(cols));
        root.remove_child(cols);
    }
    // Creates the element when the part lacks it, so that the placeholder has somewhere to go.
    auto data = insert_in_order(root, "sheetData", kWorksheetOrder);
    SheetReader reader(*sheet, part, max_cells, sink);
    auto ok =
        cut ? read_row_runs(xml.substr(rows_at.open_end, rows_at.close_start - rows_at.open_end),
                            rows_at.open_end, part, reader, std::max<std::size_t>(run_bytes, 1))
            : reader.read_rows(data);
    if (!ok) return std::unexpected(ok.error());
    // Has to wait for the last run, when every master and every cell is known.
    reader.finish();
    while (data.first_child()) data.remove_child(data.first_child());
    // Now the only child of sheetData, which write_worksheet replaces with the rows.
    data.append_child(pugi::node_comment).set_value(kPlaceholder);
    // Comes after the loading steps, so that filling the sheet does not count as an edit.
    sheet->mark_unchanged();
    return sheet;
}

}  // namespace

Result<std::unique_ptr<Worksheet>> read_worksheet(std::string_view xml, std::string name,
                                                  std::string part, const SharedStrings* strings,
                                                  std::size_t max_cells) {
    return read_sheet_part(xml, std::move(name), std::move(part), strings, max_cells, nullptr,
                           kRunBytes);
}

// The returned sheet holds the tree around the rows but no rows; these have gone to `sink`, which
// is used only during the call. No cell limit applies.
Result<std::unique_ptr<Worksheet>> stream_worksheet(std::string_view xml, std::string part,
                                                    const SharedStrings* strings,
                                                    const RowSink& sink, std::size_t run_bytes) {
    return read_sheet_part(xml, {}, std::move(part), strings, SIZE_MAX, &sink, run_bytes);
}

namespace {

// The sheet's own elements carry the prefix its root element was written with, so that they stay
// in the spreadsheet namespace whatever prefix the producer chose.
struct SheetTags {
    // `p` includes its colon, so "x:" gives tags such as x:row. The strings value_end, inline_end
    // and item_end also close the cell, while formula and inline_open lack their closing bracket
    // so that attributes can follow.
    explicit SheetTags(std::string_view p)
        : row("<" + std::string(p) + "row r=\""),
          row_end("</" + std::string(p) + "row>"),
          cell("<" + std::string(p) + "c r=\""),
          cell_end("</" + std::string(p) + "c>"),
          value("<" + std::string(p) + "v>"),
          value_end("</" + std::string(p) + "v>" + cell_end),
          formula("<" + std::string(p) + "f"),
          formula_end("</" + std::string(p) + "f>"),
          inline_open("<" + std::string(p) + "is><" + std::string(p) + "t"),
          inline_end("</" + std::string(p) + "t></" + std::string(p) + "is>" + cell_end),
          item_open("<" + std::string(p) + "is>"),
          item_end("</" + std::string(p) + "is>" + cell_end) {}
    // Members are initialized in the order declared here, so cell_end has to come before the
    // strings built from it.
    std::string row, row_end, cell, cell_end, value, value_end, formula, formula_end, inline_open,
        inline_end, item_open, item_end;
};

// Appends rows to a string owned by the caller. row() sets row_text_ and cell() sets formula_, and
// the helpers below read them, so they make sense only within those calls.
class SheetWriter {
  public:
    SheetWriter(std::string& out, const Worksheet& sheet, std::string_view prefix)
        : out_(out), sheet_(sheet), tags_(prefix) {}

    void row(const Row& row) {
        // A row with nothing to record is left out. Rows carry their own numbers, so the gap does
        // not renumber those that follow.
        if (row.cells.empty() && row.height == 0 && !row.custom_format && row.attrs.empty() &&
            !row.custom_height)
            return;
        // The digits are kept for the references of the cells in this row.
        row_text_.clear();
        append_uint(row_text_, row.index);
        out_ += tags_.row;
        out_ += row_text_;
        out_ += '"';
        if (row.height > 0) {
            out_ += " ht=\"" + number_text(row.height) + "\"";
            if (row.custom_height) out_ += " customHeight=\"1\"";
        }
        // The style is written only together with customFormat; a style number alone is dropped.
        if (row.custom_format) {
            out_ += " s=\"";
            append_uint(out_, row.style);
            out_ += "\" customFormat=\"1\"";
        }
        out_ += row.attrs;
        if (row.cells.empty()) {
            out_ += "/>";
            return;
        }
        out_ += '>';
        for (const auto& c : row.cells) cell(c);
        out_ += tags_.row_end;
    }

  private:
    static void append_uint(std::string& out, std::uint64_t v) {
        // A 64-bit number has at most 20 digits, so to_chars always has room.
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, end);
    }

    const std::string& letters(std::uint32_t col) {
        // Caches the letters by 1-based column, so each is computed once per sheet. The returned
        // reference is good only until the next call, which may resize the vector.
        if (col >= letters_.size()) letters_.resize(col + 1);
        if (letters_[col].empty()) letters_[col] = column_letters(col);
        return letters_[col];
    }

    void safe_text(std::string_view text, bool attribute) {
        // The usual case is escaped straight into the output; only text that fails the check costs
        // a cleaned copy.
        if (is_xml_safe(text)) {
            attribute ? append_escaped_attr(out_, text) : append_escaped_text(out_, text);
            return;
        }
        std::string clean = make_xml_safe(text);
        attribute ? append_escaped_attr(out_, clean) : append_escaped_text(out_, clean);
    }

    // `type` is a complete attribute with its leading space, or null for a number. This ends the
    // cell's start tag and writes the formula before the value, the order the schema asks for.
    void value(const char* type, std::string_view v) {
        if (type) out_ += type;
        out_ += '>';
        formula();
        if (has_edge_space(v)) {
            // Leaves off the closing bracket of the value tag so that xml:space can be added;
            // without that attribute, readers may trim the spaces.
            out_.append(tags_.value, 0, tags_.value.size() - 1);
            out_ += " xml:space=\"preserve\">";
        } else {
            out_ += tags_.value;
        }
        safe_text(v, false);
        out_ += tags_.value_end;
    }

    void formula() {
        if (!formula_) return;
        out_ += tags_.formula;
        if (!formula_->array_ref.empty()) {
            out_ += " t=\"array\" ref=\"";
            safe_text(formula_->array_ref, true);
            out_ += '"';
        }
        out_ += '>';
        safe_text(formula_->text, false);
        out_ += tags_.formula_end;
    }

    void cell(const Cell& c) {
        // Borrowed from the cell and set anew each time, null included, so that no formula carries
        // over to the next cell.
        formula_ = c.formula();
        out_ += tags_.cell;
        out_ += letters(c.col());
        // Letters and row digits form the reference: column 28 in row 12 gives AB12.
        out_ += row_text_;
        out_ += '"';
        if (c.style() != 0) {
            out_ += " s=\"";
            append_uint(out_, c.style());
            out_ += '"';
        }
        switch (c.kind()) {
            // A formula without a result is written without a value element; a cell with neither
            // keeps just its reference and style.
            case CellKind::Blank:
                if (!formula_) {
                    out_ += "/>";
                    return;
                }
                out_ += '>';
                formula();
                out_ += tags_.cell_end;
                return;
            case CellKind::Number:
                // The format has no number text for infinity or NaN, so such a value is written as
                // an error.
                if (std::isfinite(c.number())) return value(nullptr, number_text(c.number()));
                return value(" t=\"e\"", "#NUM!");
            case CellKind::SharedString:
                num_.clear();
                append_uint(num_, c.shared_index());
                return value(" t=\"s\"", num_);
            case CellKind::Bool: return value(" t=\"b\"", c.boolean() ? "1" : "0");
            case CellKind::Error: return value(" t=\"e\"", c.text());
            case CellKind::IsoDate: return value(" t=\"d\"", c.text());
            case CellKind::String:
                // Tested before the rich runs, because a formula's text result belongs in the
                // value element and not in an inline string.
                if (formula_) return value(" t=\"str\"", c.text());
                if (const std::string* runs = sheet_.rich_runs(c.rich_runs())) {
                    out_ += " t=\"inlineStr\">";
                    out_ += tags_.item_open;
                    // Copied as is: the reader stored these runs as serialized XML, and escaping
                    // them again would spoil their markup.
                    out_ += *runs;
                    out_ += tags_.item_end;
                    return;
                }
                inline_string(c.text());
                return;
        }
    }

    void inline_string(std::string_view text) {
        out_ += " t=\"inlineStr\">";
        out_ += tags_.inline_open;
        if (has_edge_space(text)) out_ += " xml:space=\"preserve\"";
        out_ += '>';
        safe_text(text, false);
        out_ += tags_.inline_end;
    }

    std::string& out_;
    const Worksheet& sheet_;
    const SheetTags tags_;
    std::string row_text_;
    std::string num_;
    std::vector<std::string> letters_;
    const CellFormula* formula_ = nullptr;
};

void write_columns(Worksheet& sheet, pugi::xml_node root) {
    // Removing the old element first keeps a second write from adding the columns twice. With no
    // columns none is created, as the schema wants at least one col inside.
    if (auto old = child_named(root, "cols")) root.remove_child(old);
    if (sheet.columns().empty()) return;
    auto cols = insert_in_order(root, "cols", kWorksheetOrder);
    std::string col_name = std::string(name_prefix(root.name())) + "col";
    for (const auto& spec : sheet.columns()) {
        auto col = cols.append_child(col_name.c_str());
        col.append_attribute("min") = spec.min;
        col.append_attribute("max") = spec.max;
        if (spec.width > 0) col.append_attribute("width") = number_text(spec.width).c_str();
        if (spec.style != 0) col.append_attribute("style") = spec.style;
        // Written only along with a width, since the flag says nothing without one.
        if (spec.custom_width && spec.width > 0) col.append_attribute("customWidth") = 1;
        for (const auto& [k, v] : spec.attrs) col.append_attribute(k.c_str()) = v.c_str();
    }
}

void write_dimension(Worksheet& sheet, pugi::xml_node root) {
    // Only an existing dimension is brought up to date; none is added.
    auto dim = child_named(root, "dimension");
    if (!dim) return;
    // Starts inside out, so the first row with cells sets all four bounds. Row 2 with B to D and
    // row 5 with A to C give A2:D5.
    CellRange used{{kMaxRows, kMaxCols}, {0, 0}};
    for (const auto& r : sheet.rows()) {
        if (r.cells.empty()) continue;
        used.first.row = std::min(used.first.row, r.index);
        used.last.row = std::max(used.last.row, r.index);
        used.first.col = std::min(used.first.col, r.cells.front().col());
        used.last.col = std::max(used.last.col, r.cells.back().col());
    }
    // A last row of 0 means that no row had cells.
    std::string ref = used.last.row == 0 ? "A1" : format_range(used);
    auto attr = dim.attribute("ref") ? dim.attribute("ref") : dim.append_attribute("ref");
    attr.set_value(ref.c_str());
}

}  // namespace

std::string write_worksheet(Worksheet& sheet) {
    auto root = sheet.rest().document_element();
    // Both changes go into the tree and so have to precede serialize_xml below.
    write_columns(sheet, root);
    write_dimension(sheet, root);
    std::string rest = serialize_xml(sheet.rest());
    std::string marker = std::string("<!--") + kPlaceholder + "-->";
    auto at = rest.find(marker);
    std::string out;
    std::size_t cells = 0;
    for (const auto& r : sheet.rows()) cells += r.cells.size();
    // An estimate that only saves reallocations; the result does not depend on it.
    out.reserve(rest.size() + cells * 56 + sheet.rows().size() * 24);
    out.append(rest, 0, at);
    // The rows take the root's prefix and land between the sheetData tags that are already in
    // `rest`.
    SheetWriter writer(out, sheet, name_prefix(root.name()));
    for (const auto& r : sheet.rows()) writer.row(r);
    out.append(rest, at + marker.size());
    return out;
}

}  // namespace tbn::ooxml
