// Text work on A1 references inside formula texts: moving references when a formula is copied,
// and when rows or columns are inserted. String literals are never touched. Pure functions;
// the compiled patterns are shared read-only, so any thread may call them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tbn::ooxml {

// Replaces each string literal ("..." with "" inside) by NUL index NUL.
std::pair<std::string, std::vector<std::string>> mask_string_literals(std::string_view formula);
std::string restore_string_literals(std::string_view masked,
                                    const std::vector<std::string>& literals);

// Whether a pattern match is a reference, judged by the characters around it (nullopt: none).
bool is_reference_boundary(std::optional<char32_t> before, std::optional<char32_t> after);
std::uint64_t column_index_from_letters(std::string_view letters);

// Calls `rewrite` for every reference or range of a formula text (outside string literals,
// accepted by is_reference_boundary) and puts its answer in place. `before` is the character
// that precedes the match, 0 at the start.
using ReferenceRewriter = std::function<std::string(std::string_view ref, char before)>;
std::string rewrite_references(std::string_view formula, const ReferenceRewriter& rewrite);

// Copying: relative parts move by the offsets, "$" parts stay, whole columns ("C:C") and whole
// rows ("2:5") included; a column that would leave A..XFD keeps its letters, and so does a row
// that would fall below 1.
std::string shift_cell_ref(std::string_view ref, std::int64_t dr, std::int64_t dc);
// Formula texts start with "="; others come back unchanged.
std::string shift_formula_refs(std::string_view formula, std::int64_t dr, std::int64_t dc);

// Insertion of `count` rows (kind "row") or columns (any other kind) before `position`:
// every reference at or after it moves, "$" or not.
std::string shift_formulas_after_insert(std::string_view formula, std::int64_t position,
                                        std::int64_t count, std::string_view kind);

// The sheet a reference names: its prefix without "!" and quotes ('' read as '), or nullopt for a
// reference without a prefix.
std::optional<std::string> reference_sheet(std::string_view ref);
// Sheet names compare without regard to ASCII case, as spreadsheets do.
bool same_sheet_name(std::string_view a, std::string_view b);

// Like shift_formulas_after_insert, but only references into `changed_sheet` move: those without
// a prefix when the formula lives on that sheet, and those whose prefix names it.
std::string shift_formula_for_sheet_insert(std::string_view formula, std::string_view formula_sheet,
                                           std::string_view changed_sheet, std::int64_t position,
                                           std::int64_t count, std::string_view kind);

}  // namespace tbn::ooxml
