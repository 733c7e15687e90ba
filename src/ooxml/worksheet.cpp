/*
 * Keeps a sheet's rows and cells in sorted vectors, so lookups are binary searches and filling in
 * order is a series of appends. Merged ranges and similar lists stay as XML nodes in rest_ and are
 * edited there. Inserting rows or columns checks the limits first, then shifts the cells, array
 * formula ranges, column specs and range lists together. Row and Cell references point into the
 * vectors, so adding a row or cell can invalidate those obtained earlier.
 */
#include "ooxml/worksheet.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <sstream>

#include "ooxml/number_text.h"
#include "ooxml/part_order.h"
#include "ooxml/shared_strings.h"
#include "ooxml/xml_text.h"
#include "util/check.h"

namespace tbn::ooxml {
namespace {

// Elements of the sheet whose attributes hold range lists that move with inserted cells.
struct RangeListAttr {
    const char* parent;  // nullptr: a direct child of the worksheet
    const char* element;
    const char* attr;
};
constexpr RangeListAttr kRangeLists[] = {
    {"mergeCells", "mergeCell", "ref"}, {"dataValidations", "dataValidation", "sqref"},
    {"hyperlinks", "hyperlink", "ref"}, {nullptr, "conditionalFormatting", "sqref"},
    {nullptr, "autoFilter", "ref"},
};

// Keeps a "count" attribute, where the element has one, equal to its number of children.
void update_count(pugi::xml_node parent) {
    if (auto count = parent.attribute("count")) {
        // Text and comment nodes are left out of the count, because the tree may hold the
        // whitespace between elements. An element without the attribute does not gain one.
        std::size_t n = 0;
        for (auto c : parent.children())
            if (c.type() == pugi::node_element) ++n;
        count.set_value(static_cast<unsigned long long>(n));
    }
}

// An array formula's range moves with the cell that holds it.
void move_array_ranges(Row& row, std::uint32_t before, std::uint32_t count, bool rows) {
    for (auto& cell : row.cells)
        if (auto* f = cell.formula(); f && !f->array_ref.empty())
            f->array_ref = shift_range_list(f->array_ref, before, count, rows);
}

}  // namespace

Worksheet::Worksheet(std::string name, std::string part, const SharedStrings* strings)
    : name_(std::move(name)), part_(std::move(part)), strings_(strings) {}
Worksheet::Worksheet(Worksheet&&) noexcept = default;
Worksheet::~Worksheet() = default;

std::uint32_t Worksheet::max_row() const {
    // Trailing rows without cells are passed over: set_row_height and insert_rows both create such
    // rows.
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it)
        if (!it->cells.empty()) return it->index;
    return 0;
}

std::uint32_t Worksheet::max_col() const {
    std::uint32_t m = 0;
    // Cells are sorted by column, so the last one of a row is its rightmost and no other needs a
    // look.
    for (const auto& r : rows_)
        if (!r.cells.empty()) m = std::max(m, r.cells.back().col());
    return m;
}

const Cell* Worksheet::find_cell(std::uint32_t row, std::uint32_t col) const {
    // lower_bound gives the first row at or after the wanted one, so the index still has to be
    // compared: with rows 2 and 5, a search for 3 lands on 5 and yields nullptr.
    auto r = std::lower_bound(rows_.begin(), rows_.end(), row,
                              [](const Row& x, std::uint32_t v) { return x.index < v; });
    if (r == rows_.end() || r->index != row) return nullptr;
    auto c = std::lower_bound(r->cells.begin(), r->cells.end(), col,
                              [](const Cell& x, std::uint32_t v) { return x.col() < v; });
    return c == r->cells.end() || c->col() != col ? nullptr : &*c;
}

Cell* Worksheet::find_cell(std::uint32_t row, std::uint32_t col) {
    // The flag is set even when no cell is found, so code that only reads should go through a
    // const Worksheet. Without as_const below, this overload would call itself.
    changed_ = true;
    return const_cast<Cell*>(std::as_const(*this).find_cell(row, col));
}

Row& Worksheet::row_entry(std::uint32_t row) {
    // Rows written from top to bottom take this path, which needs no search and moves no later
    // row. The insert at the end keeps the order when a row arrives late.
    if (!rows_.empty() && rows_.back().index < row) return rows_.emplace_back(make_row(row));
    auto r = std::lower_bound(rows_.begin(), rows_.end(), row,
                              [](const Row& x, std::uint32_t v) { return x.index < v; });
    if (r != rows_.end() && r->index == row) return *r;
    return *rows_.insert(r, make_row(row));
}

std::uint32_t Worksheet::new_cell_style(const Row& row, std::uint32_t col) const {
    // The row's style wins over the column's, even when it is 0. A column outside every spec falls
    // back to style 0.
    if (row.custom_format) return row.style;
    for (const auto& c : columns_)
        if (col >= c.min && col <= c.max) return c.style;
    return 0;
}

Cell& Worksheet::cell(std::uint32_t row, std::uint32_t col) {
    TBN_DCHECK(row >= 1 && row <= kMaxRows && col >= 1 && col <= kMaxCols);
    changed_ = true;
    Row& r = row_entry(row);
    auto& cells = r.cells;
    // A cell to the right of the last one, or the first in its row, is appended. The others go
    // through the search, so that `cells` stays sorted and holds one cell per column.
    if (cells.empty() || cells.back().col() < col)
        return cells.emplace_back(col, new_cell_style(r, col));
    auto c = std::lower_bound(cells.begin(), cells.end(), col,
                              [](const Cell& x, std::uint32_t v) { return x.col() < v; });
    if (c != cells.end() && c->col() == col) return *c;
    return *cells.insert(c, Cell(col, new_cell_style(r, col)));
}

std::uint32_t Worksheet::add_rich_runs(std::string runs_xml) {
    rich_runs_.push_back(std::move(runs_xml));
    // The size after the push is the 1-based id of the new entry, which leaves 0 free: rich_runs
    // answers nullptr for it. A pointer from rich_runs holds only until the next add.
    return static_cast<std::uint32_t>(rich_runs_.size());
}

const std::string* Worksheet::rich_runs(std::uint32_t id) const {
    return id >= 1 && id <= rich_runs_.size() ? &rich_runs_[id - 1] : nullptr;
}

std::string Worksheet::value_text(const Cell& cell) const {
    switch (cell.kind()) {
        case CellKind::Blank: return {};
        case CellKind::Number: return number_text(cell.number());
        // A sheet built without a string table gives empty text for its shared strings.
        case CellKind::SharedString: return strings_ ? strings_->at(cell.shared_index()) : "";
        case CellKind::Bool: return cell.boolean() ? "TRUE" : "FALSE";
        case CellKind::String:
        case CellKind::Error:
        case CellKind::IsoDate: return cell.text();
    }
    return {};
}

double Worksheet::row_height(std::uint32_t row) const {
    auto r = std::lower_bound(rows_.begin(), rows_.end(), row,
                              [](const Row& x, std::uint32_t v) { return x.index < v; });
    return r != rows_.end() && r->index == row ? r->height : 0;
}

void Worksheet::set_row_height(std::uint32_t row, double height, bool custom) {
    changed_ = true;
    // This creates the row when it is absent, so a row can carry a height and no cells.
    Row& r = row_entry(row);
    r.height = height;
    r.custom_height = custom;
}

double Worksheet::column_width(std::uint32_t col) const {
    for (const auto& c : columns_)
        if (col >= c.min && col <= c.max) return c.width;
    return 0;
}

void Worksheet::set_column_width(std::uint32_t col, double width) {
    changed_ = true;
    auto it = std::find_if(columns_.begin(), columns_.end(),
                           [&](const ColumnSpec& c) { return col >= c.min && col <= c.max; });
    if (it == columns_.end()) {
        // Placing the new spec before the first range that starts further right keeps columns_ in
        // column order.
        auto pos = std::find_if(columns_.begin(), columns_.end(),
                                [&](const ColumnSpec& c) { return c.min > col; });
        columns_.insert(pos, ColumnSpec{col, col, width, true, 0, {}});
        return;
    }
    // Split the column range so that only this column changes.
    ColumnSpec spec = *it;
    std::vector<ColumnSpec> parts;
    if (spec.min < col)
        parts.push_back({spec.min, col - 1, spec.width, spec.custom_width, spec.style, spec.attrs});
    parts.push_back({col, col, width, true, spec.style, spec.attrs});
    if (spec.max > col)
        parts.push_back({col + 1, spec.max, spec.width, spec.custom_width, spec.style, spec.attrs});
    // erase returns the position after the removed range, so the parts land where it stood and the
    // order holds.
    it = columns_.erase(it);
    columns_.insert(it, parts.begin(), parts.end());
}

std::vector<CellRange> Worksheet::merged_ranges() const {
    std::vector<CellRange> out;
    auto merges = child_named(rest_.document_element(), "mergeCells");
    for (auto m : merges.children())
        if (auto r = parse_range(m.attribute("ref").value())) out.push_back(*r);
    return out;
}

void Worksheet::add_merged_range(const CellRange& range) {
    changed_ = true;
    auto root = rest_.document_element();
    // The schema fixes the order of a worksheet's child elements, so the position comes from
    // kWorksheetOrder.
    auto merges = insert_in_order(root, "mergeCells", kWorksheetOrder);
    // The new element takes the root's prefix: under x:worksheet it must be x:mergeCell to be in
    // the same namespace.
    std::string prefix(name_prefix(root.name()));
    merges.append_child((prefix + "mergeCell").c_str()).append_attribute("ref") =
        format_range(range).c_str();
    update_count(merges);
}

void Worksheet::shift_range_lists(std::uint32_t before, std::uint32_t count, bool rows) {
    auto root = rest_.document_element();
    for (const auto& spec : kRangeLists) {
        auto parent = spec.parent == nullptr ? root : child_named(root, spec.parent);
        if (!parent) continue;
        // Nodes are collected and removed after the loop, since removing the current one would
        // break the iteration over its siblings.
        std::vector<pugi::xml_node> gone;
        for (auto node : parent.children()) {
            if (local_name(node.name()) != spec.element) continue;
            auto attr = node.attribute(spec.attr);
            if (!attr) continue;
            auto moved = shift_range_list(attr.value(), before, count, rows);
            if (moved.empty())
                gone.push_back(node);  // pushed off the sheet
            else
                attr.set_value(moved.c_str());
        }
        for (auto node : gone) parent.remove_child(node);
        // With a nullptr parent the entries hang from the worksheet itself, which has no count to
        // update and must not be removed. A wrapper such as mergeCells goes once nothing is left
        // in it, because the schema requires at least one entry.
        if (spec.parent != nullptr) {
            if (!parent.first_child())
                root.remove_child(parent);
            else
                update_count(parent);
        }
    }
}

Result<void> Worksheet::insert_rows(std::uint32_t before, std::uint32_t count) {
    if (count == 0) return {};
    if (before < 1 || before > kMaxRows)
        return fail("row " + std::to_string(before) + " is outside the sheet");
    // The last stored row counts even when it has no cells, because its height has to move as
    // well.
    std::uint32_t last = rows_.empty() ? 0 : rows_.back().index;
    // The sum is taken in 64 bits so that a large count cannot wrap around and pass. If the last
    // row is kMaxRows - 2, a count of 2 fits and 3 fails.
    if (last >= before && static_cast<std::uint64_t>(last) + count > kMaxRows)
        return fail("inserting " + std::to_string(count) + " rows before row " +
                    std::to_string(before) + " would push row " + std::to_string(last) +
                    " past the last row of the sheet (" + std::to_string(kMaxRows) + ")");
    changed_ = true;
    auto first = std::lower_bound(rows_.begin(), rows_.end(), before,
                                  [](const Row& x, std::uint32_t v) { return x.index < v; });
    // Shifting the whole tail by the same count keeps the order: inserting 2 before row 3 turns
    // rows 1, 3, 5 into 1, 5, 7, and the gap then supplies 3 and 4. `first` stays valid until that
    // insert, as nothing is added or removed in between.
    for (auto it = first; it != rows_.end(); ++it) it->index += count;
    // Rows above the insertion are visited too, since an array range that starts there can reach
    // past `before`.
    for (auto& r : rows_) move_array_ranges(r, before, count, true);
    // Empty rows in the gap keep later cell creation there a plain lookup.
    std::vector<Row> gap(count);
    for (std::uint32_t i = 0; i < count; ++i) gap[i].index = before + i;
    rows_.insert(first, std::make_move_iterator(gap.begin()), std::make_move_iterator(gap.end()));
    shift_range_lists(before, count, true);
    return {};
}

Result<void> Worksheet::insert_cols(std::uint32_t before, std::uint32_t count) {
    if (count == 0) return {};
    if (before < 1 || before > kMaxCols)
        return fail("column " + std::to_string(before) + " is outside the sheet");
    std::uint32_t last = max_col();
    // Only specs that start at or after `before` count here. One that straddles it is widened
    // below and cut at kMaxCols.
    for (const auto& c : columns_) last = std::max(last, c.min >= before ? c.max : 0u);
    if (last >= before && static_cast<std::uint64_t>(last) + count > kMaxCols)
        return fail("inserting " + std::to_string(count) + " columns before column " +
                    column_letters(before) + " would push column " + column_letters(last) +
                    " past the last column of the sheet (" + column_letters(kMaxCols) + ")");
    changed_ = true;
    for (auto& r : rows_) {
        // Going from the right, the loop can stop at the first cell left of `before`; the equal
        // shift keeps the cells sorted.
        for (auto it = r.cells.rbegin(); it != r.cells.rend() && it->col() >= before; ++it)
            it->move_to_col(it->col() + count);
        move_array_ranges(r, before, count, false);
    }
    for (auto& c : columns_) {
        // Inserting 2 before column 4 turns 4-6 into 6-8 and 2-5 into 2-7, so new columns inside a
        // range take its width and style. A range 1-3 stays as it is.
        if (c.min >= before) c.min += count;
        if (c.max >= before) c.max = std::min<std::uint64_t>(c.max + count, kMaxCols);
    }
    shift_range_lists(before, count, false);
    return {};
}

}  // namespace tbn::ooxml
