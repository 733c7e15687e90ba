/*
 * Turns the records of one marker into cells. The expansion type picks a layout: records run down,
 * run across, fill a block in both directions, or are written in place without moving anything.
 * The order is fixed: check the extent, insert rows and columns, copy the template cells and
 * sizes, then write the values over the copies. The returned counts tell the caller how far
 * markers below and to the right have moved.
 */
#include "engine/excel_expand.h"

#include <algorithm>

#include "engine/formula_shift.h"
#include "engine/marker_dataset.h"
#include "ooxml/formula_refs.h"
#include "util/unicode_text.h"

namespace tbn::engine {
namespace {

enum class Layout { Vertical, Horizontal, TwoWay, InPlace };

struct Plan {
    Layout layout;
    bool template_copies;  // vfill, hfill, fill
    bool any_width;        // hfill and fill take widths other than 0; h only positive ones
};

// No plan means that the expansion type asks for no inserted space; expand_marker_rows then writes
// in place.
std::optional<Plan> plan_for(Expansion type) {
    switch (type) {
        case Expansion::VFill: return Plan{Layout::Vertical, true, false};
        case Expansion::V: return Plan{Layout::Vertical, false, false};
        case Expansion::HFill: return Plan{Layout::Horizontal, true, true};
        case Expansion::H: return Plan{Layout::Horizontal, false, false};
        case Expansion::Fill: return Plan{Layout::TwoWay, true, true};
        default: return std::nullopt;
    }
}

std::size_t longest(const std::vector<tbn::Row>& records) {
    std::size_t m = 0;
    for (const auto& r : records) m = std::max(m, r.size());
    return m;
}

// The last row and column the table reaches, checked against the sheet before anything moves.
Result<void> check_extent(const CellMarker& cm, std::uint64_t rows, std::uint64_t cols) {
    // The sums stay in 64 bits, and a count of zero is skipped because it reaches no cell. Three
    // rows from row 5 end at 5 + 3 - 1 = 7.
    std::uint64_t r = cm.marker.row, c = cm.marker.col;
    if (rows > 0 && r + rows - 1 > ooxml::kMaxRows)
        return fail("the table of the marker at " + cm.marker.cell_ref + " needs " +
                    std::to_string(rows) + " rows from row " + std::to_string(r) +
                    ", past the last row of the sheet (" + std::to_string(ooxml::kMaxRows) + ")");
    if (cols > 0 && c + cols - 1 > ooxml::kMaxCols)
        return fail("the table of the marker at " + cm.marker.cell_ref + " needs " +
                    std::to_string(cols) + " columns from column " + ooxml::column_letters(c) +
                    ", past the last column of the sheet (" +
                    ooxml::column_letters(ooxml::kMaxCols) + ")");
    return {};
}

std::vector<TemplateCell> template_row(const ooxml::Worksheet& ws, std::uint32_t r) {
    std::vector<TemplateCell> out;
    // The binary search relies on the rows being in ascending index order. A row that is not there
    // yields no template cells, so nothing is copied.
    auto it = std::lower_bound(ws.rows().begin(), ws.rows().end(), r,
                               [](const ooxml::Row& x, std::uint32_t v) { return x.index < v; });
    if (it == ws.rows().end() || it->index != r) return out;
    for (const auto& cell : it->cells) out.push_back(snapshot_template_cell(ws, cell, r));
    return out;
}

std::vector<TemplateCell> template_column(const ooxml::Worksheet& ws, std::uint32_t r,
                                          std::uint32_t c) {
    std::vector<TemplateCell> out;
    for (const auto& row : ws.rows())
        if (row.index >= r)
            if (const auto* cell = ws.find_cell(row.index, c))
                out.push_back(snapshot_template_cell(ws, *cell, row.index));
    return out;
}

Result<void> insert(SheetRef ref, std::uint32_t before, std::uint64_t count, bool rows) {
    if (count == 0) return {};
    auto k = static_cast<std::uint32_t>(count);
    auto ok = rows ? ref.book.insert_rows(ref.sheet, before, k)
                   : ref.book.insert_cols(ref.sheet, before, k);
    if (!ok) return ok;
    // Formulas are adjusted only after the insertion has succeeded, and with the same position and
    // count; otherwise they would point at the wrong cells.
    adjust_sheet_formulas_for_insert(ref.book, ref.sheet, before, k, rows ? "row" : "col");
    return {};
}

void copy_rows(SheetRef ref, const std::vector<TemplateCell>& tmpl, std::uint32_t r,
               std::uint64_t n) {
    auto& styles = ref.book.styles();
    // Starts at 1 because offset 0 is the template row itself. A relative reference to A5 in row 5
    // becomes A7 in the copy at k = 2.
    for (std::uint32_t k = 1; k < n; ++k)
        for (const auto& t : tmpl)
            copy_template_cell(styles, ref.sheet.cell(r + k, t.col), t, k, 0);
}

void copy_cols(SheetRef ref, const std::vector<TemplateCell>& tmpl, std::uint32_t c,
               std::uint64_t n, double width, bool any_width) {
    auto& styles = ref.book.styles();
    for (std::uint32_t k = 1; k < n; ++k) {
        for (const auto& t : tmpl)
            copy_template_cell(styles, ref.sheet.cell(t.row, c + k), t, 0, k);
        // A width of 0 is never applied, so such a new column keeps the width it got on insertion.
        if (width > 0 || (any_width && width != 0)) ref.sheet.set_column_width(c + k, width);
    }
}

void set_heights(ooxml::Worksheet& ws, std::uint32_t first, std::uint32_t last, double height) {
    for (std::uint32_t r = first; r <= last; ++r) ws.set_row_height(r, height, true);
}

void write_values(ooxml::Worksheet& ws, std::uint32_t r, std::uint32_t c,
                  const std::vector<tbn::Row>& records, std::string_view empty_text, bool turned) {
    for (std::uint32_t i = 0; i < records.size(); ++i)
        for (std::uint32_t j = 0; j < records[i].size(); ++j) {
            // When turned, each record becomes a column. With r = 2 and c = 3, value 2 of record 1
            // (both counted from 0) lands at row 4, column 4; unturned it lands at row 3, column
            // 5.
            auto& cell = turned ? ws.cell(r + j, c + i) : ws.cell(r + i, c + j);
            set_cell_value(cell, value_or_empty(records[i][j], empty_text));
        }
}

}  // namespace

TemplateCell snapshot_template_cell(const ooxml::Worksheet& ws, const ooxml::Cell& cell,
                                    std::uint32_t row) {
    TemplateCell t;
    t.row = row;
    t.col = cell.col();
    t.kind = cell.kind();
    t.number = cell.number();
    t.shared = cell.shared_index();
    t.value_text = ws.value_text(cell);
    if (cell.formula()) t.formula_text = cell.formula()->text;
    if (cell.style() != 0) t.style = cell.style();
    return t;
}

void copy_template_cell(ooxml::StyleSheet& styles, ooxml::Cell& target, const TemplateCell& tmpl,
                        std::int64_t row_offset, std::int64_t col_offset) {
    // A formula takes precedence over the cell's value, so a template cell with both is copied as
    // a moved formula.
    if (!tmpl.formula_text.empty()) {
        auto start = tmpl.formula_text.find_first_not_of('=');
        // Leading equals signs are reduced to exactly one for the shift and taken off again before
        // the formula is stored.
        std::string source =
            "=" + (start == std::string::npos ? "" : tmpl.formula_text.substr(start));
        std::string moved = ooxml::shift_formula_refs(source, row_offset, col_offset);
        target.clear();
        // If nothing but equals signs is left, find_first_not_of returns npos; the min turns that
        // into an empty substring instead of an out-of-range throw.
        target.set_formula(moved.substr(std::min(moved.find_first_not_of('='), moved.size())));
    } else if (contains_marker_open(tmpl.value_text)) {
        // What is left around the markers is typed afresh, so "{%x%} 12" leaves the number 12 in
        // the copy.
        set_cell_from_text(target, trim_text(strip_markers(tmpl.value_text)));
    } else {
        target.remove_formula();
        // A shared string is carried over by its index, so its text is not passed along.
        target.load_value(
            tmpl.kind, tmpl.number, tmpl.shared,
            tmpl.kind == ooxml::CellKind::SharedString ? std::string() : tmpl.value_text);
    }
    // A template without a format of its own leaves the target's style as it is.
    if (tmpl.style && styles.has_own_format(*tmpl.style))
        target.set_style(styles.derive_format(target.style(), *tmpl.style));
}

Result<ExpandCounts> expand_marker_rows(SheetRef ref, const CellMarker& cm,
                                        const std::vector<tbn::Row>& records,
                                        std::string_view empty_text, std::string_view cell_text) {
    const Marker& marker = cm.marker;
    auto plan = plan_for(marker.expand_type);
    std::uint64_t n = records.size();
    // The first record sets how many columns are inserted, while the extent check uses the longest
    // record.
    std::uint64_t m = n ? records.front().size() : 0;
    std::uint64_t longest_record = longest(records);
    // Insertions made for earlier markers can push a position off the sheet, up to the saturated
    // maximum. This must be caught before the casts to 32 bits below.
    if (marker.row < 1 || marker.col < 1 || marker.row > ooxml::kMaxRows ||
        marker.col > ooxml::kMaxCols)
        return fail("the marker at " + marker.cell_ref + " has moved past the edge of the sheet");
    auto r = static_cast<std::uint32_t>(marker.row);
    auto c = static_cast<std::uint32_t>(marker.col);
    auto& ws = ref.sheet;
    // With no records, a marker with a fill plan gets the empty-value text, and an empty one
    // clears the cell; without a plan the cell is not touched.
    if (n == 0) {
        if (plan) set_cell_from_text(ws.cell(r, c), empty_text);
        return ExpandCounts{0, 0};
    }
    bool fill_word = plan.has_value();
    // A single value goes through write_single_value, which keeps text standing around the marker.
    // The table paths below write over the whole cell.
    if (!fill_word && n == 1 && m == 1 &&
        (marker.expand_type == Expansion::None || marker.expand_type == Expansion::Dash ||
         marker.expand_type == Expansion::Zero)) {
        write_single_value(ws, marker, records[0][0], empty_text, cell_text);
        return ExpandCounts{0, 0};
    }
    Layout layout = fill_word ? plan->layout : Layout::InPlace;
    bool turned = layout == Layout::Horizontal;
    // Across, records count as columns: 4 records of 3 values need 3 rows and 4 columns.
    auto extent =
        turned ? check_extent(cm, longest_record, n) : check_extent(cm, n, longest_record);
    if (!extent) return std::unexpected(extent.error());
    // One record needs no extra row or column in its own direction. The two-way layout is excluded
    // because its single record may still need columns.
    if (layout == Layout::InPlace || (n == 1 && layout != Layout::TwoWay)) {
        write_values(ws, r, c, records, empty_text, turned);
        return ExpandCounts{0, 0};
    }
    double height = ws.row_height(r);
    double width = ws.column_width(c);
    ExpandCounts added{0, 0};
    // The marker's own row and column already exist, so one less is inserted. Four records of 3
    // values add 3 rows when vertical, 3 columns when horizontal, and 3 rows plus 2 columns when
    // two-way.
    if (layout == Layout::Vertical || layout == Layout::TwoWay) added.first = n - 1;
    if (layout == Layout::Horizontal) added.second = n - 1;
    if (layout == Layout::TwoWay) added.second = m > 1 ? m - 1 : 0;
    // Inserting after the marker's row and column leaves the marker cell at r, c, so both stay
    // valid for the copies and values below.
    if (auto ok = insert(ref, r + 1, added.first, true); !ok) return std::unexpected(ok.error());
    if (auto ok = insert(ref, c + 1, added.second, false); !ok) return std::unexpected(ok.error());
    // Templates are read after the insertions, so the copies land where the cells are now and
    // carry formulas already moved by the insertion pass.
    if (added.first > 0 || layout == Layout::TwoWay) {
        if (plan->template_copies) copy_rows(ref, template_row(ws, r), r, n);
        set_heights(ws, plan->template_copies ? r : r + 1, r + static_cast<std::uint32_t>(n) - 1,
                    height);
    }
    if (added.second > 0) {
        // In the two-way layout the rows were copied just before, so this column already includes
        // them and the new columns are filled over the full block. Without template copies the
        // list is empty and only widths are set.
        auto tmpl = plan->template_copies ? template_column(ws, r, c) : std::vector<TemplateCell>{};
        copy_cols(ref, tmpl, c, added.second + 1, width, plan->any_width);
    }
    // Must come last, because the copies have just filled these cells with template content.
    write_values(ws, r, c, records, empty_text, turned);
    return added;
}

}  // namespace tbn::engine
