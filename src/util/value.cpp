/*
 * Converts values to and from text, JSON and SQL arguments, and puts them in order. Text is read
 * as an integer first and as a float second, by readers that fix their own grammar before the
 * library parses; JSON numbers keep to the signed 64-bit range or become floats. For ordering,
 * each kind falls into a class of number, null or text, and both the prebuilt SortKey and the
 * direct comparison rest on the same helpers, so they give the same order.
 */
#include "util/value.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>

#include "util/ascii_text.h"
#include "util/json_text.h"

namespace tbn {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Scans digits[.digits][e[+-]digits] and reports where the first significant digit stands
// relative to the exponent, which decides overflow versus underflow when the double is out of
// range. Returns false when the text does not follow the grammar.
bool scan_decimal(std::string_view s, long long& magnitude) {
    std::size_t i = 0, digits = 0;
    long long int_digits = 0, leading_zeros_after_point = 0;
    bool point = false, significant = false;
    for (; i < s.size() && (is_digit(s[i]) || (s[i] == '.' && !point)); ++i) {
        if (s[i] == '.') {
            point = true;
            continue;
        }
        ++digits;
        if (s[i] != '0') significant = true;
        // Leading zeros do not count: "007" has one integer digit.
        if (!point && significant) ++int_digits;
        if (point && !significant) ++leading_zeros_after_point;
    }
    // Refuses "", "." and "e5", which have no digit before the exponent.
    if (digits == 0) return false;
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
        std::size_t start = i;
        // Once the exponent reaches 1'000'000'000, further digits are read but not added, so a
        // long run of them cannot overflow it.
        for (; i < s.size() && is_digit(s[i]); ++i)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
        // An "e" needs digits after it: "1e" and "1e+" are refused.
        if (i == start) return false;
        if (negative) exponent = -exponent;
    }
    // For a nonzero number this is the power of ten just above it: "123.4e400" gives 400 + 3 =
    // 403, and "0.001e-400" gives -400 - 2 = -402.
    magnitude = exponent + (int_digits > 0 ? int_digits : -leading_zeros_after_point);
    return i == s.size();
}

// Writes the shortest digits of a finite non-integral (or huge) value in positional form.
std::string positional_shortest(double value) {
    char buf[64];
    // Without a precision, to_chars gives the fewest digits that read back as the same double;
    // sign, digits and exponent fit well within the buffer.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    // from_chars does not take a "+".
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    long point = exponent + 1;  // digits before the decimal point
    long n = static_cast<long>(digits.size());
    // Places the point among the digits. 0.00125 is "1.25e-03": digits "125", point -2, so "0." +
    // "00" + "125". 12.5 has point 2 and splits into "12.5". 1.5e16 has digits "15" and point 17,
    // so fifteen zeros follow, with no decimal part.
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= n) {
        out += digits;
        out.append(static_cast<std::size_t>(point - n), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

// "\x" and two lower-case hex digits a byte: the form PostgreSQL prints, which loses nothing and
// sorts as the bytes do.
std::string hex_text(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "\\x";
    out.reserve(2 + 2 * bytes.size());
    for (std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

// Looks at the form and not the range, so it also accepts integers too long for 64 bits.
bool is_integer_text(std::string_view text) {
    if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// Dates, times and bytes fall under text with the strings, and are ordered by their written form.
SortKey::Class key_class(ValueKind kind) {
    switch (kind) {
        case ValueKind::Bool:
        case ValueKind::Int:
        case ValueKind::Float: return SortKey::Number;
        case ValueKind::Null: return SortKey::Null;
        default: return SortKey::Text;
    }
}

// Puts Bool, Int and Float on one scale, so True, 1 and 1.0 are equivalent. The 0.0 for other
// kinds makes them tie here, which leaves the decision to the text.
double key_number(const Value& v) {
    switch (v.kind()) {
        case ValueKind::Bool: return v.as_bool() ? 1.0 : 0.0;
        case ValueKind::Int: return static_cast<double>(v.as_int());
        case ValueKind::Float: return v.as_float();
        default: return 0.0;
    }
}

// NaN sorts after every other number so that sorting sees a strict weak order.
std::weak_ordering compare_numbers(double a, double b) {
    bool an = std::isnan(a), bn = std::isnan(b);
    // Compares the two flags, false before true; two NaNs are equivalent.
    if (an || bn) return an <=> bn;  // NaN is the greater
    if (a < b) return std::weak_ordering::less;
    if (a > b) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

std::weak_ordering compare_texts(std::string_view a, std::string_view b) {
    int c = a.compare(b);  // char_traits<char> compares as unsigned bytes
    return c < 0 ? std::weak_ordering::less
                 : (c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent);
}

}  // namespace

// For the kinds that carry text. Any other kind makes std::get throw, so callers sort out numbers,
// null and bytes first.
const std::string& Value::as_text() const {
    if (auto* dt = std::get_if<DateTimeText>(&data_)) return dt->text;
    if (auto* d = std::get_if<DateText>(&data_)) return d->text;
    return std::get<std::string>(data_);
}

std::ostream& operator<<(std::ostream& out, const Value& value) {
    // Indexed by the kind's number, so the names must stay in the order of ValueKind's
    // enumerators.
    static constexpr const char* kNames[] = {"Null",   "Bool",     "Int",  "Float",
                                             "String", "DateTime", "Date", "Bytes"};
    return out << kNames[static_cast<int>(value.kind())] << '(' << value_to_text(value) << ')';
}

std::optional<std::int64_t> read_int_text(std::string_view text) {
    std::size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    // Refuses "" and a lone sign; from here on text[0] exists.
    if (start == text.size()) return std::nullopt;
    // Checked before parsing, since from_chars would read "+-5" as -5 once the "+" is dropped.
    for (std::size_t i = start; i < text.size(); ++i)
        if (!is_digit(text[i])) return std::nullopt;
    // from_chars takes "-" but not "+".
    std::string_view number = text[0] == '+' ? text.substr(1) : text;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // An integer outside the 64-bit range gives none, and callers then choose a float or keep the
    // text.
    if (ec != std::errc() || ptr != number.data() + number.size()) return std::nullopt;
    return value;
}

std::optional<double> read_float_text(std::string_view text) {
    // The sign is taken off first and multiplied back in at the end, which also keeps the minus of
    // "-0.0".
    bool negative = !text.empty() && text[0] == '-';
    std::string_view body =
        !text.empty() && (text[0] == '+' || text[0] == '-') ? text.substr(1) : text;
    double sign = negative ? -1.0 : 1.0;
    if (iequals(body, "inf") || iequals(body, "infinity"))
        return sign * std::numeric_limits<double>::infinity();
    if (iequals(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
    long long magnitude = 0;
    // Refuses a second sign, which from_chars would accept in the remaining text.
    if (!scan_decimal(body, magnitude)) return std::nullopt;
    double value = 0;
    auto [ptr, ec] =
        std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // from_chars reports too large and too small alike and leaves `value` untouched. The magnitude
    // tells them apart: "1e400" has 401 and becomes infinity, "1e-400" has -399 and becomes zero.
    if (ec == std::errc::result_out_of_range)
        return sign * (magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0);
    if (ec != std::errc() || ptr != body.data() + body.size()) return std::nullopt;
    return sign * value;
}

std::string format_float(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Whole numbers below 1e16 get one decimal, so 3 prints as "3.0" and still shows it is a
    // float; from 1e16 on they print as plain digits.
    if (value == std::trunc(value) && std::fabs(value) < 1e16) {
        // Exact either way; to_chars without the formatter's cost, as spreadsheets call it often.
        char buffer[32];
        auto end =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1).ptr;
        return std::string(buffer, end);
    }
    return positional_shortest(value);
}

std::string value_to_text(const Value& value) {
    switch (value.kind()) {
        case ValueKind::Null: return "None";
        case ValueKind::Bool: return value.as_bool() ? "True" : "False";
        case ValueKind::Int: return fmt::format("{}", value.as_int());
        case ValueKind::Float: return format_float(value.as_float());
        case ValueKind::Bytes: return hex_text(value.as_bytes());
        default: return value.as_text();
    }
}

// Keeps every digit of an integer: "+7" gives the integer 7, one beyond 64 bits stays a string as
// written, and "1.0" gives none.
std::optional<Value> exact_integer_value(std::string_view text) {
    if (!is_integer_text(text)) return std::nullopt;
    if (auto i = read_int_text(text)) return Value::integer(*i);
    return Value::string(std::string(text));
}

Json value_to_json(const Value& value) {
    switch (value.kind()) {
        case ValueKind::Null: return nullptr;
        case ValueKind::Bool: return value.as_bool();
        case ValueKind::Int: return value.as_int();
        case ValueKind::Float:
            // JSON has no NaN or infinity, so they become null.
            return std::isfinite(value.as_float()) ? Json(value.as_float()) : Json(nullptr);
        case ValueKind::DateTime: {
            std::string text = value.as_text();
            // Puts ISO 8601's "T" between day and time; only the first blank changes.
            if (auto blank = text.find(' '); blank != std::string::npos) text[blank] = 'T';
            return text;
        }
        case ValueKind::Bytes: return hex_text(value.as_bytes());
        default: return value.as_text();
    }
}

Value value_from_json(const Json& json) {
    switch (json.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded: return Value::null();
        case Json::value_t::boolean: return Value::boolean(json.get<bool>());
        case Json::value_t::number_integer: return Value::integer(json.get<std::int64_t>());
        case Json::value_t::number_unsigned: {
            auto u = json.get<std::uint64_t>();
            // The JSON library stores parsed non-negative integers as unsigned, so ordinary ones
            // come this way too. 9223372036854775808, one past the signed maximum, becomes a
            // float.
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return Value::integer(static_cast<std::int64_t>(u));
            return Value::number(static_cast<double>(u));
        }
        case Json::value_t::number_float: return Value::number(json.get<double>());
        case Json::value_t::string: return Value::string(json.get<std::string>());
        // Arrays and objects are kept as their JSON text.
        default: return Value::string(json_dump(json));
    }
}

std::string json_to_text(const Json& json) {
    // Going through a Value gives JSON the same spelling as other values: null is "None" and true
    // is "True".
    return value_to_text(value_from_json(json));
}

std::vector<std::string> json_values_to_texts(const std::vector<Json>& values) {
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const auto& v : values) texts.push_back(json_to_text(v));
    return texts;
}

SqlArg json_to_sql_value(const Json& json) {
    switch (json.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded: return nullptr;
        case Json::value_t::boolean: return std::int64_t{json.get<bool>() ? 1 : 0};
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: {
            // Shares the range rule of value_from_json, so an unsigned number too large for 64
            // signed bits goes out as a double.
            Value v = value_from_json(json);
            if (v.kind() == ValueKind::Int) return v.as_int();
            return v.as_float();
        }
        case Json::value_t::string: return json.get<std::string>();
        default: return json_dump(json);
    }
}

// Gives a string the type its text spells: empty becomes null, then integer, then float, and the
// rest stays a string. Other kinds pass unchanged.
Value normalize_value(const Value& value) {
    if (value.kind() != ValueKind::String) return value;
    const std::string& text = value.as_text();
    if (text.empty()) return Value::null();
    // Must come before the float reading, which would accept "42" as well and make it 42.0.
    if (auto i = read_int_text(text)) return Value::integer(*i);
    // "12345678901234567890" would print back as "12345678901234567000", so it stays a string;
    // "10000000000000000000" prints back unchanged and becomes a float.
    if (auto f = read_float_text(text)) {
        // An integer too long for 64 bits keeps its digits, unless they are the float's own.
        if (is_integer_text(text) && format_float(*f) != text) return value;
        return Value::number(*f);
    }
    return value;
}

std::weak_ordering operator<=>(const SortKey& a, const SortKey& b) {
    // Class decides first. Number keys have no text and text keys all have number 0.0, so only one
    // of the next two steps can tell a pair apart.
    if (a.cls != b.cls) return a.cls <=> b.cls;
    if (auto c = compare_numbers(a.number, b.number); c != 0) return c;
    return compare_texts(a.text, b.text);
}

SortKey value_sort_key(const Value& value) {
    SortKey key;
    key.cls = key_class(value.kind());
    key.number = key_number(value);
    // Tested before the class, as bytes belong to the text class but as_text() cannot read them.
    if (value.kind() == ValueKind::Bytes)
        key.text = hex_text(value.as_bytes());
    else if (key.cls == SortKey::Text)
        key.text = value.as_text();
    return key;
}

// Gives the order of the sort keys while comparing strings in place, without copying them.
std::weak_ordering compare_values(const Value& a, const Value& b) {
    auto ca = key_class(a.kind()), cb = key_class(b.kind());
    if (ca != cb) return ca <=> cb;
    if (ca == SortKey::Number) return compare_numbers(key_number(a), key_number(b));
    if (ca == SortKey::Null) return std::weak_ordering::equivalent;
    // Bytes have no stored text, so the keys supply their hex form, also against a string or a
    // date.
    if (a.kind() == ValueKind::Bytes || b.kind() == ValueKind::Bytes)
        return value_sort_key(a) <=> value_sort_key(b);
    return compare_texts(a.as_text(), b.as_text());
}

}  // namespace tbn
