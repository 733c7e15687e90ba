/*
 * Passes the workbook's formulas through one helper, moved_formula, and writes back only those
 * whose text changes. Cell formulas come first, then chart formulas through a callback, then
 * defined names. A sheet is marked as changed only if at least one of its cells was rewritten.
 */
#include "engine/formula_shift.h"

#include "ooxml/formula_refs.h"

namespace tbn::engine {
namespace {

// The rewritten formula (without "="), or nothing when it does not change.
std::optional<std::string> moved_formula(std::string_view stored, std::string_view own_sheet,
                                         std::string_view changed, std::int64_t position,
                                         std::int64_t count, std::string_view kind) {
    // Leading equals signs are reduced to exactly one, so A1 and =A1 are handled alike and the
    // comparison below sees only real changes.
    auto start = stored.find_first_not_of('=');
    std::string text =
        "=" + std::string(start == std::string_view::npos ? "" : stored.substr(start));
    auto moved =
        ooxml::shift_formula_for_sheet_insert(text, own_sheet, changed, position, count, kind);
    if (moved == text) return std::nullopt;
    return moved.substr(moved.find_first_not_of('='));
}

}  // namespace

void adjust_sheet_formulas_for_insert(ooxml::Workbook& book, const ooxml::Worksheet& changed,
                                      std::int64_t position, std::int64_t count,
                                      std::string_view kind) {
    if (count <= 0) return;
    for (std::size_t i = 0; i < book.sheet_count(); ++i) {
        auto& sheet = *book.sheet(i);
        bool touched = false;
        for (auto& row : sheet.rows())
            for (auto& cell : row.cells) {
                if (!cell.has_formula()) continue;
                auto moved = moved_formula(cell.formula()->text, sheet.name(), changed.name(),
                                           position, count, kind);
                if (!moved) continue;
                cell.set_formula(std::move(*moved));
                touched = true;
            }
        if (touched) sheet.mark_changed();
    }
    // Chart formulas have no own sheet here, so the name passed is empty.
    book.linked_parts().rewrite_chart_formulas([&](std::string_view text) {
        return moved_formula(text, "", changed.name(), position, count, kind);
    });
    auto names = book.defined_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string_view own = "";
        // The index is checked against the sheet count before use; a name without a valid local
        // sheet keeps the empty own sheet.
        if (names[i].local_sheet && *names[i].local_sheet < book.sheet_count())
            own = book.sheet(*names[i].local_sheet)->name();
        if (auto moved =
                moved_formula(names[i].formula, own, changed.name(), position, count, kind))
            book.set_defined_name_formula(i, *moved);
    }
}

}  // namespace tbn::engine
