/*
 * Finds a template function by name in a fixed table and runs it on text arguments.
 * call_inline_function upper-cases the name, scans the table and calls the entry, which takes a
 * span of strings and returns a new string. Arguments that are absent or cannot be read raise no
 * error: arg supplies empty text, and the functions fall back to a default or to their input.
 */
#include "engine/inline_functions.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "engine/sql_resolve.h"
#include "util/unicode_text.h"
#include "util/utf8.h"
#include "util/value.h"

namespace tbn::engine {

namespace {

using Args = std::span<const std::string>;

// A missing argument looks the same as an empty one; functions that must tell them apart check
// args.size().
std::string_view arg(Args args, std::size_t i) {
    return i < args.size() ? std::string_view(args[i]) : std::string_view();
}

std::optional<std::int32_t> read_int32(std::string_view text) {
    const auto value = read_int_text(text);
    // Values outside the 32-bit range count as unreadable instead of being cut down by the cast.
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*value);
}

// An optional "+" and ASCII digits within 64 unsigned bits.
std::optional<std::uint64_t> read_unsigned(std::string_view text) {
    // from_chars accepts no plus sign, so one is removed first. A minus sign or trailing
    // characters make the text unreadable: -3 and 12a both give nullopt.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Zeros after the sign until two characters: 3 gives "03", -1 stays "-1".
std::string two_digit_month(std::string_view text) {
    // Held in 64 bits so that negating the smallest 32-bit value cannot overflow. Unreadable text
    // counts as month 0 and gives "00".
    const std::int64_t month = read_int32(trim_text(text)).value_or(0);
    std::string digits = std::to_string(month < 0 ? -month : month);
    const std::string sign = month < 0 ? "-" : "";
    while (sign.size() + digits.size() < 2) digits.insert(0, "0");
    return sign + digits;
}

std::string pad_front(std::string_view text, std::optional<std::uint64_t> width, char32_t pad) {
    const std::size_t length = char_count(text);
    // Width counts characters, not bytes, and longer text is never cut: "7" at width 3 gives
    // "007", "1234" stays.
    if (!width || *width > kMaxPadWidth || length >= *width) return std::string(text);
    std::string out;
    for (std::size_t i = length; i < *width; ++i) append_utf8(out, pad);
    return out.append(text);
}

// Unreadable or empty text means the current moment, so YEAR without an argument gives this year.
DateTime date_or_today(std::string_view text) {
    return parse_date_text(trim_text(text)).value_or(local_now());
}

// Positions count characters from 1, and a start that is unreadable or below 1 becomes 1. For
// "abcdef", 3, 2 the first index is 2 and the result "cd". A blank or unreadable length, a
// negative one included, takes the rest of the text.
std::string substring(Args args) {
    const std::u32string chars = decode_utf8(arg(args, 0));
    const std::int64_t start = std::max<std::int64_t>(read_int_text(arg(args, 1)).value_or(1), 1);
    std::optional<std::uint64_t> length;
    if (args.size() > 2 && !trim_text(args[2]).empty()) length = read_unsigned(trim_text(args[2]));
    const auto first = static_cast<std::uint64_t>(start - 1);
    if (first >= chars.size()) return "";
    const std::uint64_t count =
        std::min<std::uint64_t>(length.value_or(chars.size()), chars.size() - first);
    return encode_utf8(std::u32string_view(chars).substr(first, count));
}

std::string replace_text(Args args) {
    const std::string_view text = arg(args, 0), search = arg(args, 1), with = arg(args, 2);
    std::string out;
    auto too_long = [&] { return out.size() > kMaxReplaceBytes; };
    // An empty search text puts the replacement before each character and at the end: "ab" with
    // "-" becomes "-a-b-". Decoding first keeps it from landing inside a UTF-8 sequence.
    if (search.empty()) {
        for (char32_t ch : decode_utf8(text)) {
            out.append(with);
            append_utf8(out, ch);
            if (too_long()) return std::string(text);
        }
        return out.append(with);
    }
    std::size_t pos = 0;
    // The search resumes after each hit in the source text, so replaced text is not searched
    // again: "aaa" with "aa" replaced by "b" gives "ba".
    for (std::size_t hit; (hit = text.find(search, pos)) != std::string_view::npos;
         pos = hit + search.size()) {
        out.append(text.substr(pos, hit - pos)).append(with);
        if (too_long()) return std::string(text);
    }
    return out.append(text.substr(pos));
}

// 5 gives "1-5", or "元至5" with the separator 至. Numbers are clamped to 1..12, and 1 gives "元"
// whatever the separator. An empty second argument is used as it is; only a missing one means "-".
std::string month_range_text(Args args) {
    const std::int32_t n = std::clamp(read_int32(arg(args, 0)).value_or(1), 1, 12);
    const std::string_view separator = args.size() > 1 ? std::string_view(args[1]) : "-";
    if (n == 1) return "元";
    if (separator == "至") return "元至" + std::to_string(n);
    return "1" + std::string(separator) + std::to_string(n);
}

// Flattens all arguments into one list: "a,b" and "c" give three quoted literals joined by commas.
std::string list_values(Args args) {
    std::string out;
    for (const std::string& argument : args) {
        if (argument.empty()) continue;
        for (std::string_view piece : split_trimmed(argument, ',')) {
            if (!out.empty()) out.push_back(',');
            out += quote_sql_literal(piece);
        }
    }
    return out;
}

bool is_word_char(char32_t ch) {
    const auto c = static_cast<UChar32>(ch);
    // The second test accepts all Unicode number categories, not just decimal digits.
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

std::string value_list(Args args) {
    std::string out;
    bool in_word = false;
    for (char32_t ch : decode_utf8(arg(args, 0))) {
        if (!is_word_char(ch)) {
            in_word = false;
            continue;
        }
        // The comma is written when a new word starts, so leading, repeated and trailing
        // separators add none: "a1; b-c" gives "a1,b,c".
        if (!in_word && !out.empty()) out.push_back(',');
        in_word = true;
        append_utf8(out, ch);
    }
    return out;
}

std::string concat(Args args) {
    std::string out;
    for (const std::string& a : args) out += a;
    return out;
}

std::string absolute(Args args) {
    const auto number = read_float_text(trim_text(arg(args, 0)));
    // "-3.0" gives "3"; text that is no number comes back untrimmed.
    return number ? format_number_text(std::fabs(*number)) : std::string(arg(args, 0));
}

std::string format_date(Args args) {
    const auto date = parse_date_text(arg(args, 0));
    if (!date || arg(args, 1).empty()) return std::string(arg(args, 0));
    return convert_date_format(*date, arg(args, 1));
}

std::string now(Args args) {
    if (arg(args, 0).empty()) return format_date_time(local_now(), "%Y-%m-%d %H:%M:%S");
    return convert_date_format(local_now(), arg(args, 0));
}

std::string if_then(Args args) {
    const std::string_view condition = trim_text(arg(args, 0));
    // Only blank text and exactly "0" are false; "0.0" and "false" count as true.
    return std::string(!condition.empty() && condition != "0" ? arg(args, 1) : arg(args, 2));
}

std::string pad_left(Args args) {
    // Only the first character of the third argument pads; without one it is 0.
    const std::u32string pad = decode_utf8(arg(args, 2));
    return pad_front(arg(args, 0), read_unsigned(arg(args, 1)).value_or(0),
                     pad.empty() ? U'0' : pad.front());
}

using Function = std::string (*)(Args);

struct NamedFunction {
    std::string_view name;
    Function function;
};

// The order of the system's name table.
constexpr NamedFunction kFunctions[] = {
    {"YYYYMM",
     [](Args a) { return std::string(trim_text(arg(a, 0))) + two_digit_month(arg(a, 1)); }},
    {"YYYY_MM",
     [](Args a) { return std::string(trim_text(arg(a, 0))) + "-" + two_digit_month(arg(a, 1)); }},
    {"FORMATDATE", format_date},
    {"NOW", now},
    {"PADZERO",
     [](Args a) { return pad_front(arg(a, 0), read_unsigned(arg(a, 1)).value_or(0), U'0'); }},
    {"UPPER", [](Args a) { return to_upper_text(arg(a, 0)); }},
    {"LOWER", [](Args a) { return to_lower_text(arg(a, 0)); }},
    {"TRIM", [](Args a) { return std::string(trim_text(arg(a, 0))); }},
    {"LEN", [](Args a) { return std::to_string(char_count(arg(a, 0))); }},
    {"SUBSTR", substring},
    {"CONCAT", concat},
    {"IF", if_then},
    {"YEAR", [](Args a) { return std::to_string(date_or_today(arg(a, 0)).year); }},
    {"MONTH", [](Args a) { return std::to_string(date_or_today(arg(a, 0)).month); }},
    {"DAY", [](Args a) { return std::to_string(date_or_today(arg(a, 0)).day); }},
    {"REPLACE", replace_text},
    {"ABS", absolute},
    {"STR", [](Args a) { return std::string(arg(a, 0)); }},
    {"MONTHRANGETEXT", month_range_text},
    {"PADLEFT", pad_left},
    {"LISTVALUES", list_values},
    {"VALUELIST", value_list},
};

}  // namespace

std::optional<std::string> call_inline_function(std::string_view name,
                                                const std::vector<std::string>& args) {
    const std::string upper = to_upper_text(name);
    for (const NamedFunction& entry : kFunctions) {
        // The comparison is exact, so names in the table must be in upper case to be found.
        if (entry.name == upper) return entry.function(args);
    }
    return std::nullopt;
}

std::string format_number_text(double value) {
    // The bound keeps the cast within 64 bits, and the cast also turns -0.0 into "0".
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e16) {
        return std::to_string(static_cast<std::int64_t>(value) + 0);
    }
    return format_float(value);
}

}  // namespace tbn::engine
