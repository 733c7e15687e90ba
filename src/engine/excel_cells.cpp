/*
 * Reads cells as text, finds markers in that text and writes values back with a type chosen from
 * the value or its text. Values that are not plainly null, boolean or numeric are turned into text
 * and typed by set_cell_from_text, so text and typed values share one set of rules for what may
 * become a number. A marker's result either replaces the whole cell or is spliced into the
 * surrounding text, and the spliced text is typed again as a whole.
 */
#include "engine/excel_cells.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/marker_dataset.h"
#include "ooxml/number_text.h"
#include "ooxml/xml_text.h"
#include "util/ascii_text.h"
#include "util/unicode_text.h"

namespace tbn::engine {
namespace {

constexpr std::array<std::string_view, 8> kErrorCodes = {"#N/A",   "#NUM!",  "#REF!",   "#NAME?",
                                                         "#NULL!", "#DATA!", "#DIV/0!", "#VALUE!"};
constexpr std::size_t kMaxExactDigits = 15;

// A decimal number whose text says exactly what the number holds: -?(0|[1-9]d*)(.d+)?(e[+-]?d+)?
// with at most 15 significant digits.
bool is_lossless_number_text(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-') ++i;
    auto digit = [&](std::size_t k) { return k < t.size() && t[k] >= '0' && t[k] <= '9'; };
    if (!digit(i)) return false;
    // Collects the digits without sign, point or exponent. A lone integer zero is not collected:
    // "0.00120" gives "00120".
    std::string digits;
    if (t[i] == '0') {
        ++i;
        if (digit(i)) return false;  // leading zero
    } else {
        while (digit(i)) digits.push_back(t[i++]);
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (!digit(i)) return false;
        while (digit(i)) digits.push_back(t[i++]);
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    if (i != t.size()) return false;
    // Zeros before the first non-zero digit only place the point, so they do not count towards the
    // limit; a text of zeros alone passes.
    auto first = digits.find_first_not_of('0');
    if (first == std::string::npos) return true;
    auto last = digits.find_last_not_of('0');
    // Trailing zeros of an integer part are significant; only fraction zeros are not.
    auto point = t.find('.');
    // "0.00120" counts 2 digits (the "12"), while "1000000000000000" has no point, counts all 16
    // and is refused.
    std::size_t end = point == std::string_view::npos ? digits.size() : last + 1;
    return end - first <= kMaxExactDigits;
}

}  // namespace

const RE2& engine_marker_pattern() {
    // (?s) lets a marker run over line breaks, and the lazy .*? makes "{%a%} x {%b%}" two matches
    // instead of one.
    static const RE2 re(R"re((?s)\{%.*?%\})re");
    return re;
}

// A looser test than the pattern: an opening without its "%}" passes here, but strip_markers
// leaves it in place.
bool contains_marker_open(std::string_view text) {
    return text.find("{%") != std::string_view::npos;
}

std::string get_cell_text(const ooxml::Worksheet& ws, std::uint64_t row, std::uint64_t col) {
    // The range check comes before the narrowing casts; otherwise column 4294967297 would wrap
    // round to column 1.
    if (row == 0 || col == 0 || row > ooxml::kMaxRows || col > ooxml::kMaxCols) return {};
    const auto* cell =
        ws.find_cell(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col));
    return cell ? ws.value_text(*cell) : std::string();
}

std::string strip_markers(std::string_view text) {
    std::string out(text);
    RE2::GlobalReplace(&out, engine_marker_pattern(), "");
    return out;
}

void set_cell_from_text(ooxml::Cell& cell, std::string_view text) {
    if (text.empty()) return cell.clear();
    std::string upper = to_ascii_upper(text);
    if (upper == "TRUE" || upper == "FALSE") return cell.set_bool(upper == "TRUE");
    // The upper-case form is stored, so "#n/a" is written as "#N/A".
    if (std::find(kErrorCodes.begin(), kErrorCodes.end(), upper) != kErrorCodes.end())
        return cell.set_error(upper);
    // A text such as "1e999" has an accepted form but no finite value, so it falls through and is
    // stored as a string.
    if (is_lossless_number_text(text))
        if (auto n = ooxml::parse_decimal(text); n && std::isfinite(*n)) return cell.set_number(*n);
    cell.set_string(ooxml::is_xml_safe(text) ? std::string(text) : ooxml::make_xml_safe(text));
}

void set_cell_value(ooxml::Cell& cell, const Value& value) {
    switch (value.kind()) {
        case ValueKind::Null: return cell.clear();
        case ValueKind::Bool: return cell.set_bool(value.as_bool());
        case ValueKind::Float:
            if (std::isfinite(value.as_float())) return cell.set_number(value.as_float());
            break;
        case ValueKind::Int: {
            auto i = value.as_int();
            // Integers of 16 or more digits go on as text, where the digit limit keeps them text
            // instead of rounding them.
            if (i > -1'000'000'000'000'000 && i < 1'000'000'000'000'000)
                return cell.set_number(static_cast<double>(i));
            break;
        }
        default: break;
    }
    set_cell_from_text(cell, value_to_text(value));
}

namespace {

// The first whole marker of a cell text.
std::optional<std::string_view> first_marker(std::string_view cell_text) {
    // The match points into cell_text, so the returned view is valid only as long as that text;
    // write_marker_result also relies on this to compute the marker's offset.
    re2::StringPiece match;
    re2::StringPiece input(cell_text.data(), cell_text.size());
    if (!engine_marker_pattern().Match(input, 0, cell_text.size(), RE2::UNANCHORED, &match, 1))
        return std::nullopt;
    return std::string_view(match.data(), match.size());
}

}  // namespace

std::optional<std::size_t> overlong_cell_text(std::string_view text) {
    // No text has more UTF-16 units than UTF-8 bytes.
    if (text.size() <= kMaxCellTextLength) return std::nullopt;
    // Counting is needed only for long byte strings: 20000 characters of three bytes each take
    // 60000 bytes but 20000 units, and fit.
    const std::size_t length = utf16_length(text);
    if (length <= kMaxCellTextLength) return std::nullopt;
    return length;
}

bool marker_fills_cell(std::string_view cell_text) {
    auto hit = first_marker(cell_text);
    return !hit || trim_text(cell_text) == trim_text(*hit);
}

void write_marker_result(ooxml::Worksheet& ws, const Marker& marker, const Value& value,
                         std::string_view cell_text) {
    auto& cell =
        ws.cell(static_cast<std::uint32_t>(marker.row), static_cast<std::uint32_t>(marker.col));
    auto match = first_marker(cell_text);
    if (!match || trim_text(cell_text) == trim_text(*match)) return set_cell_value(cell, value);
    auto start = static_cast<std::size_t>(match->data() - cell_text.data());
    std::string text(cell_text.substr(0, start));
    text += value_to_report_text(value);
    text += cell_text.substr(start + match->size());
    // Typing the joined text means that "-{%x%}" with a value text of "5" becomes the number -5,
    // not a string.
    set_cell_from_text(cell, text);
}

Value normalize_keeping_text(const Value& value) {
    if (value.kind() != ValueKind::String) return normalize_value(value);
    // An empty string becomes Null here so that write_single_value can put the empty-value text in
    // its place.
    return value.as_text().empty() ? Value() : value;
}

void write_single_value(ooxml::Worksheet& ws, const Marker& marker, const Value& value,
                        std::string_view empty_text, std::string_view cell_text) {
    write_marker_result(ws, marker, value_or_empty(normalize_keeping_text(value), empty_text),
                        cell_text);
}

}  // namespace tbn::engine
