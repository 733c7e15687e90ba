/*
 * Reads a number-format code into a kind, a count of decimals and a parentheses flag, then writes
 * numbers by that kind. Reading tests the code in a fixed order, percent before scientific before
 * the integer and decimal forms, and the first match decides; a code that matches nothing keeps
 * the plain kind. Writing goes through a few shared helpers that give fixed digits, round and
 * group in threes. The state is set once in the constructor, so one format can be applied to many
 * numbers.
 */
#include "preview/number_format.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>

#include "util/ascii_text.h"
#include "util/value.h"

namespace tbn::preview {

namespace {

// Decimal counts this large only come from absurd codes; the text stays bounded.
constexpr std::size_t max_decimals = 65535;

const re2::RE2& bracket_pattern() {
    // The match stops at the first closing bracket, so "[Red]0.0[Blue]" keeps its "0.0". The
    // pattern is compiled once, on first use.
    static const re2::RE2 pattern(R"(\[.*?\])");
    return pattern;
}

const re2::RE2& trailing_pad_pattern() {
    // An underscore and the one character after it, at the end of the code: "0.00_)" becomes
    // "0.00".
    static const re2::RE2 pattern("_.$");
    return pattern;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// The formatter stops at the digits a double can hold; the rest of an exact expansion is zeros.
std::string fixed(double x, std::size_t decimals) {
    decimals = std::min(decimals, max_decimals);
    // Everyday codes on everyday numbers: exact digits either way, without the formatter's cost.
    if (decimals <= 15 && std::fabs(x) < 1e15) {
        // The longest text here is a sign, 15 digits, a point and 15 decimals, 32 characters in
        // all.
        char buffer[64];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed,
                                       static_cast<int>(decimals));
        if (ec == std::errc()) return std::string(buffer, end);
    }
    std::string text = fmt::format("{:.{}f}", x, decimals);
    std::size_t point = text.find('.');
    // Adds the zeros still missing after the point; the inner minimum keeps the unsigned
    // subtraction from wrapping when there are enough digits already.
    if (decimals > 0 && point != std::string::npos && std::isfinite(x))
        text.append(decimals - std::min(decimals, text.size() - point - 1), '0');
    return text;
}

// Rounds halves away from zero; a rounded zero carries no sign.
std::string rounded_integer(double x) {
    // Rounding -0.4 gives -0.0, and adding 0.0 makes it 0.0, so the text is "0" and not "-0".
    return fixed(std::round(x) + 0.0, 0);
}

std::string in_parentheses(std::string_view text) {
    return fmt::format("({})", text);
}

struct Code {
    std::string text;
    bool parentheses = false;
};

// "_(* #,##0_)..." selects parentheses for negatives; what follows the prefix is the code.
Code strip_accounting_prefix(std::string_view raw) {
    Code code{std::string(raw)};
    if (!starts_with(raw, "_(")) return code;
    code.parentheses = true;
    std::string_view rest = raw.size() < 3 ? std::string_view() : raw.substr(2);
    if (starts_with(rest, "* ")) rest.remove_prefix(2);
    while (!rest.empty() && (rest.front() == ')' || rest.front() == ' ')) rest.remove_prefix(1);
    if (auto close = rest.find(')'); close != std::string_view::npos) rest.remove_prefix(close + 1);
    code.text = std::string(rest);
    return code;
}

// Decimal places of a percentage code: those after its point, once the signs are gone.
std::size_t percent_decimals(std::string_view code) {
    std::string rest;
    for (char c : code)
        if (c != '%') rest += c;
    // "0.00%" leaves "0.00", whose point at index 1 gives 4 - 1 - 1 = 2 decimals.
    std::string_view trimmed = trim_ascii_space(rest);
    if (trimmed.empty() || trimmed == "0") return 0;
    auto point = trimmed.find('.');
    return point == std::string_view::npos ? 0 : trimmed.size() - point - 1;
}

std::string grouped_integer_text(double x, bool parentheses) {
    // The sign is left off until the digits are grouped: -1234.5 rounds to 1235 and becomes
    // "(1,235)" or "-1,235".
    std::string magnitude = group_thousands(rounded_integer(std::fabs(x)));
    if (x >= 0) return magnitude;
    return parentheses ? in_parentheses(magnitude) : "-" + magnitude;
}

// Works on the integer and fraction parts apart, so that only the integer part is grouped, and
// puts the sign or parentheses on at the end.
std::string decimal_text(double x, std::size_t decimals, bool parentheses) {
    if (!std::isfinite(x)) return format_float(x);
    double magnitude = std::fabs(x);
    double integer = std::trunc(magnitude);
    double scale = std::pow(10.0, static_cast<double>(decimals));
    double fraction = magnitude - integer;
    // Past about 308 decimals the scale is infinite and the division would give NaN, so the
    // fraction is then left unrounded.
    if (std::isfinite(scale)) fraction = std::round(fraction * scale) / scale;
    // A fraction may round up to a whole: -1234.996 with 2 decimals gives 100 / 100 = 1, which is
    // carried to make "-1,235.00".
    if (fraction >= 1) {
        integer += 1;
        fraction -= 1;
    }
    std::string integer_text = group_thousands(fixed(integer, 0));
    // Drops the leading "0" of a text such as "0.50" and keeps ".50".
    std::string fraction_text = decimals == 0 ? "" : fixed(fraction, decimals).substr(1);
    if (x < 0 && parentheses) return "(" + integer_text + fraction_text + ")";
    return (x < 0 ? "-" : "") + integer_text + fraction_text;
}

}  // namespace

std::string group_thousands(std::string_view number_text) {
    std::string_view sign, digits = number_text, tail;
    if (starts_with(digits, "-")) {
        sign = digits.substr(0, 1);
        digits.remove_prefix(1);
    }
    if (auto point = digits.find('.'); point != std::string_view::npos) {
        tail = digits.substr(point);
        digits = digits.substr(0, point);
    }
    std::string out(sign);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits left, itself included, are a multiple of
        // three: "1234567" gets one at index 1 and one at index 4.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    out += tail;
    return out;
}

std::string regex_remove_all(std::string_view text, const re2::RE2& pattern) {
    std::string out(text);
    re2::RE2::GlobalReplace(&out, pattern, "");
    return out;
}

NumberFormat::NumberFormat(std::string_view raw_code) {
    if (raw_code.empty() || raw_code == "@" || raw_code == "General" || raw_code == "general")
        return;
    Code code = strip_accounting_prefix(raw_code);
    parentheses_ = code.parentheses;
    // This test comes first, so a code holding "%" is a percentage whatever else it holds.
    if (code.text.find('%') != std::string::npos) {
        kind_ = Kind::Percent;
        decimals_ = percent_decimals(code.text);
        return;
    }
    // Colour names and conditions go before the scientific test: "[Red]" holds an "e".
    code.text = regex_remove_all(code.text, bracket_pattern());
    // The "0" is required so that a word with an "e" in it does not count as scientific. In
    // "0.00E+00" the "E" is at 4 and the point at 1, which gives 2 decimals.
    if (std::size_t e = code.text.find_first_of("eE");
        e != std::string::npos && code.text.find('0') != std::string::npos) {
        kind_ = Kind::Scientific;
        std::size_t point = code.text.substr(0, e).find('.');
        decimals_ = point == std::string::npos ? 0 : e - point - 1;
        return;
    }
    if (code.text.find('.') != std::string::npos)
        code.text =
            std::string(trim_ascii_space(regex_remove_all(code.text, trailing_pad_pattern())));
    if (code.text == "0" || code.text == "#") {
        kind_ = Kind::Integer;
    } else if (code.text == "#,##0") {
        kind_ = Kind::GroupedInteger;
    } else if (code.text == "0.00") {
        kind_ = Kind::TwoDecimals;
    } else if (auto point = code.text.rfind('.'); point != std::string::npos) {
        kind_ = Kind::Decimal;
        decimals_ = code.text.size() - point - 1;
    }
    decimals_ = std::min(decimals_, max_decimals);
}

std::string NumberFormat::apply(double x) const {
    switch (kind_) {
        case Kind::Percent: return fixed(x * 100, decimals_) + "%";
        case Kind::Scientific: {
            // The constructor returns for this kind before it limits the decimals, so they are
            // limited here.
            std::string text = fmt::format("{:.{}e}", x, std::min(decimals_, max_decimals));
            return parentheses_ && x < 0 ? in_parentheses(text) : text;
        }
        case Kind::Integer: return rounded_integer(x);
        case Kind::GroupedInteger: return grouped_integer_text(x, parentheses_);
        // This kind does not group, while Decimal does: 1234.5 is "1234.50" under "0.00" but
        // "1,234.5" under "0.0".
        case Kind::TwoDecimals: return fixed(x, 2);
        case Kind::Decimal: return decimal_text(x, decimals_, parentheses_);
        case Kind::Plain: break;
    }
    return format_float(x);
}

std::string apply_number_format(double x, std::string_view code) {
    return NumberFormat(code).apply(x);
}

}  // namespace tbn::preview
