/*
 * Walks the sheets of a workbook and fills their markers one after another. The markers of a sheet
 * are collected once and sorted by row and column, then processed in that order; text written by a
 * result therefore adds no new entries to the list. Whenever a marker inserts rows or columns, the
 * positions of those still waiting are shifted, so each is written where its cell now stands. The
 * first failure ends the whole fill.
 */
#include "engine/excel_fill.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace tbn::engine {
namespace {

// Stops at the maximum instead of wrapping round, since a wrapped position could look like a valid
// cell near the top of the sheet.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

// Calls f(row, cell, text) for every existing cell whose text opens a marker.
template <class F>
void for_each_marker_cell(const ooxml::Worksheet& ws, F&& f) {
    for (const auto& row : ws.rows())
        for (const auto& cell : row.cells) {
            std::string text = ws.value_text(cell);
            if (contains_marker_open(text)) f(row.index, cell, text);
        }
}

void apply_alias(Marker& m, ExcelRunData& run) {
    // Only a name containing "&" is expanded. The expanded text is parsed as a marker body, and
    // its expansion type and function calls replace the marker's own only where the alias supplies
    // them.
    if (m.dataset_name.find('&') == std::string::npos) return;
    Marker expanded = parse_marker_body(run.expand_aliases(m.dataset_name));
    m.dataset_name = expanded.dataset_name;
    if (expanded.expand_type != Expansion::None) m.expand_type = expanded.expand_type;
    if (!expanded.func_calls.empty()) m.func_calls = expanded.func_calls;
}

void move_later_markers(std::vector<CellMarker>& records, std::size_t k, ExpandCounts added) {
    const Marker& done = records[k].marker;
    for (std::size_t j = k + 1; j < records.size(); ++j) {
        Marker& later = records[j].marker;
        // The comparison is strict because insertion happens after the marker's row. If a marker
        // in row 5 adds 3 rows, one in row 9 moves to 12, while another in row 5 stays.
        if (later.row > done.row) later.row = saturating_add(later.row, added.first);
        if (later.col > done.col) later.col = saturating_add(later.col, added.second);
    }
}

}  // namespace

std::vector<CellMarker> discover_sheet_markers(const ooxml::Worksheet& ws, ExcelRunData& run) {
    std::vector<CellMarker> records;
    for_each_marker_cell(ws,
                         [&](std::uint32_t row, const ooxml::Cell& cell, const std::string& text) {
                             auto markers = parse_markers(text);
                             if (!markers) return;
                             for (auto& m : *markers) {
                                 apply_alias(m, run);
                                 m.row = row;
                                 m.col = cell.col();
                                 m.cell_ref = ooxml::a1_ref(row, cell.col());
                                 records.push_back({row, cell.col(), std::move(m)});
                             }
                         });
    // A stable sort keeps several markers of one cell in their text order, which matters because
    // write_marker_result replaces the first marker left in the text.
    std::stable_sort(records.begin(), records.end(), [](const CellMarker& a, const CellMarker& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    return records;
}

Result<void> fill_workbook(ooxml::Workbook& book, ExcelRunData& run) {
    for (std::size_t i = 0; i < book.sheet_count(); ++i) {
        auto* ws = book.sheet(i);
        if (ws == nullptr) return fail("Worksheet not found");
        auto records = discover_sheet_markers(*ws, run);
        for (std::size_t k = 0; k < records.size(); ++k) {
            Result<ExpandCounts> added = ExpandCounts{0, 0};
            try {
                added = process_marker(SheetRef{book, *ws}, records[k], run);
            } catch (const std::exception& e) {
                // Exceptions become ordinary errors here, so they too are reported below with
                // sheet and cell; an empty message gets a fixed text.
                added = fail(*e.what() ? e.what() : "Unknown error");
            } catch (...) {
                added = fail("Unknown error");
            }
            if (!added)
                return fail("marker processing failed at " + ws->name() + "!" +
                            records[k].marker.cell_ref + ": " + added.error().message);
            if (*added != ExpandCounts{0, 0}) move_later_markers(records, k, *added);
        }
    }
    return {};
}

// Unlike discovery for a fill, this leaves aliases unexpanded and lists the markers in the order
// the cells are visited.
std::vector<Marker> list_workbook_markers(ooxml::Workbook& book) {
    std::vector<Marker> out;
    for (std::size_t i = 0; i < book.sheet_count(); ++i)
        for_each_marker_cell(*book.sheet(i), [&](std::uint32_t row, const ooxml::Cell& cell,
                                                 const std::string& text) {
            auto markers = parse_markers(text);
            if (!markers) return;
            for (auto& m : *markers) {
                m.cell_ref = ooxml::a1_ref(row, cell.col());
                out.push_back(std::move(m));
            }
        });
    return out;
}

}  // namespace tbn::engine
