// The cell record and cell operations the Excel engine shares: where a marker was found, reading
// a cell as text, and writing values into cells (typed, and into cells that mix text and
// markers). Stateless; the compiled marker pattern is shared read-only by all threads.
#pragma once

#include <re2/re2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/marker_parser.h"
#include "ooxml/worksheet.h"
#include "util/value.h"

namespace tbn::engine {

// One marker found in one cell. `row`/`col` are the template position and the ordering key;
// `marker.row`/`marker.col` follow insertions; `marker.cell_ref` names the template cell.
struct CellMarker {
    std::uint64_t row = 0;
    std::uint64_t col = 0;
    Marker marker;
};

// A whole marker within a cell text, "{%" up to the first "%}" (its body may hold "%").
const RE2& engine_marker_pattern();

bool contains_marker_open(std::string_view text);
// The empty text when the cell does not exist (nothing is created).
std::string get_cell_text(const ooxml::Worksheet& ws, std::uint64_t row, std::uint64_t col);
// The text with every marker taken out.
std::string strip_markers(std::string_view text);

// The typed setting of a text: empty clears the cell; TRUE/FALSE (any case) become booleans,
// error codes errors; a decimal number becomes a number only when nothing is lost (no leading
// zeros or "+", at most 15 significant digits, finite); everything else, "=..." included, stays
// text with the characters XML 1.0 forbids removed. Any formula of the cell goes.
void set_cell_from_text(ooxml::Cell& cell, std::string_view text);
// A typed value: Null clears, Bool, finite Float and Int of up to 15 digits become their kinds;
// the rest goes through the typed setting of its text.
void set_cell_value(ooxml::Cell& cell, const Value& value);

// A spreadsheet cell holds at most this many characters, counted as UTF-16 counts them.
inline constexpr std::size_t kMaxCellTextLength = 32767;
// The length of a text past that limit; none for a text that fits.
std::optional<std::size_t> overlong_cell_text(std::string_view text);

// True when the cell text is one marker and blanks (or holds no whole marker).
bool marker_fills_cell(std::string_view cell_text);

// Writes the marker's result into its cell. When the cell text mixes text and markers, only the
// first marker of that text is replaced by the value's text (nothing for Null); otherwise the
// value replaces the cell. `cell_text` is what the cell held when the marker's processing began.
void write_marker_result(ooxml::Worksheet& ws, const Marker& marker, const Value& value,
                         std::string_view cell_text);
// Like normalize_value, except that a non-empty String stays a String: the typed setting decides
// whether it can become a number without losing anything ("007" stays text).
Value normalize_keeping_text(const Value& value);
// One value of a marker: normalised, the empty-value text substituted, then written as above.
void write_single_value(ooxml::Worksheet& ws, const Marker& marker, const Value& value,
                        std::string_view empty_text, std::string_view cell_text);

}  // namespace tbn::engine
