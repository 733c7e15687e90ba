/*
 * Holds the value rules behind marker options: choosing columns, reading values as numbers,
 * rounding and arithmetic. Rounding works on decimal text, with `trimround_value` passing a number
 * through `format_fixed` and then dropping its trailing zeros. Arithmetic goes step by step, and
 * each result is written as text that the next step reads back through `value_as_number`. The
 * functions keep no state and return new values, leaving their arguments unchanged.
 */
#include "engine/marker_options.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/inline_functions.h"
#include "util/unicode_text.h"

namespace tbn::engine {

namespace {

// Digits past the shortest form of any double are zeros that TRIMROUND drops again, so its count
// can be capped here without changing a result.
constexpr std::int32_t kTrimroundDecimalCap = 400;

// Accepts ASCII digits only; a sign, a blank or empty text fails.
bool all_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool reads_as_zero(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '0' || c == '.'; });
}

// The shortest decimal text of a finite |x|, positional, without a point when integral.
std::string shortest_positional(double magnitude) {
    std::string text = format_float(magnitude);
    if (text.ends_with(".0")) text.resize(text.size() - 2);
    return text;
}

// A lone argument holding commas (a quoted list) that names no column itself lists the columns.
std::vector<std::string> column_arguments(const DataFrame& df, std::span<const std::string> args,
                                          const ColumnAliasMap& aliases) {
    // `net,tax` is split in two unless a column carries exactly that name, so a column with a
    // comma in its name can still be picked.
    if (args.size() != 1 || args.front().find(',') == std::string::npos ||
        column_index(df, map_column_alias(trim_text(args.front()), aliases)))
        return {args.begin(), args.end()};
    std::vector<std::string> listed;
    for (std::string_view name : split_trimmed(args.front(), ',')) listed.emplace_back(name);
    return listed;
}

}  // namespace

DataFrame apply_column_option(const DataFrame& df, std::span<const std::string> args,
                              const ColumnAliasMap& aliases) {
    std::vector<std::string> selected;
    for (const std::string& arg : column_arguments(df, args, aliases)) {
        const std::string_view name = trim_text(arg);
        if (name.empty()) continue;
        // Digits are a position counted from 0 and are not tried as a name. With columns id, net,
        // tax, the arguments `2` and `net` select tax, then net; `7` is out of range and skipped.
        if (all_digits(name)) {
            auto position = read_u64_text(name);
            if (position && *position < df.columns.size())
                selected.push_back(df.columns[*position]);
            continue;
        }
        std::string mapped = map_column_alias(name, aliases);
        if (column_index(df, mapped)) selected.push_back(std::move(mapped));
    }
    // When no argument fits, the whole frame is returned rather than one without columns.
    return selected.empty() ? df : select_columns(df, selected);
}

std::optional<double> value_as_number(const Value& value) {
    switch (value.kind()) {
        case ValueKind::Bool: return value.as_bool() ? 1.0 : 0.0;
        case ValueKind::Int: return static_cast<double>(value.as_int());
        case ValueKind::Float: return value.as_float();
        case ValueKind::String: {
            std::string text = value.as_text();
            // Every comma goes, wherever it stands: "1,234.5" reads as 1234.5 and "1,5" as 15.
            std::erase(text, ',');
            std::string_view trimmed = trim_text(text);
            if (trimmed.empty()) return std::nullopt;
            return read_float_text(trimmed);
        }
        default: return std::nullopt;
    }
}

std::string comparison_text(const Value& cell) {
    return cell.is_null() ? "nan" : value_to_text(cell);
}

std::optional<std::int32_t> read_i32_text(std::string_view text) {
    auto n = read_int_text(text);
    if (!n || *n < std::numeric_limits<std::int32_t>::min() ||
        *n > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*n);
}

std::optional<std::uint64_t> read_u64_text(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (!all_digits(text)) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Checks before multiplying, as unsigned overflow would wrap silently. The greatest value
        // ends in 5: with the same leading digits a final 5 passes and a final 6 is refused.
        if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

// Adds one to a number written as digits, carrying from the right: "129" becomes "130". When all
// are nines, the text grows by one digit, "999" to "1000".
std::string increment_digits(std::string_view digits) {
    std::string out(digits);
    for (auto it = out.rbegin(); it != out.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return out;
        }
        *it = '0';
    }
    return "1" + out;
}

// Rounds the shortest decimal text instead of the binary value, with halves going away from zero.
// 2.675 to two decimals keeps the digits "267", sees the 5 after them and gives "2.68". Decimals
// outside 0 to `kMaxFixedDecimals` are clamped.
std::string format_fixed(double x, std::int32_t decimals) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    const auto d = static_cast<std::size_t>(std::clamp(decimals, 0, kMaxFixedDecimals));
    const std::string text = shortest_positional(std::fabs(x));
    const std::size_t point = text.find('.');
    std::string int_digits = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);

    std::string out;
    if (fraction.size() > d) {
        std::string digits = int_digits + fraction.substr(0, d);
        if (fraction[d] >= '5') digits = increment_digits(digits);
        // The point is placed counting from the end because a carry may lengthen the digits: 9.996
        // to two decimals goes from "999" to "1000" and becomes "10.00".
        out = d == 0 ? digits : digits.insert(digits.size() - d, ".");
    } else {
        out = int_digits;
        if (d > 0) out += "." + fraction + std::string(d - fraction.size(), '0');
    }
    // The sign is decided on the rounded text, so -0.004 to two decimals gives "0.00" without a
    // minus.
    if (std::signbit(x) && !reads_as_zero(out)) out.insert(0, "-");
    return out;
}

std::optional<std::int32_t> trimround_decimals(const Marker& marker) {
    const FuncCall* call = find_func_call(marker, Operation::TrimRound);
    if (!call) return std::nullopt;
    // A call without a readable count still rounds, to 0 decimals; only a marker without the call
    // gives no value.
    return call->args.empty() ? 0 : read_i32_text(call->args.front()).value_or(0);
}

std::string trim_fraction_zeros(std::string_view text) {
    std::string out(text);
    // Without this test the zeros of a whole number would go too, turning "100" into "1".
    if (out.find('.') == std::string::npos) return out;
    while (out.ends_with('0')) out.pop_back();
    if (out.ends_with('.')) out.pop_back();
    return out;
}

std::string trimround_number(double x, std::int32_t decimals) {
    return trim_fraction_zeros(format_fixed(x, std::min(decimals, kTrimroundDecimalCap)));
}

std::string trimround_value(const Value& value, std::int32_t decimals) {
    if (auto number = value_as_number(value)) return trimround_number(*number, decimals);
    if (value.is_null()) return "";
    return value_to_text(value);
}

// The template language writes its computed numbers by the same rule.
std::string plain_number_text(double x) {
    return format_number_text(x);
}

double divide_value(double v, double operand) {
    return operand == 0 ? v : v / operand;
}

namespace {

std::optional<double> arithmetic_result(std::string_view op, double v, double operand) {
    if (op == "ADD") return v + operand;
    if (op == "SUBTRACT") return v - operand;
    if (op == "MULTI") return v * operand;
    if (op == "DIV") return divide_value(v, operand);
    return std::nullopt;
}

}  // namespace

Value apply_arithmetic(const Value& value, std::span<const ArithmeticStep> steps) {
    Value current = value;
    for (const ArithmeticStep& step : steps) {
        // The trial numbers 0 and 1 do not matter; only whether the name is known does. An unknown
        // step leaves the value and its kind untouched.
        if (!arithmetic_result(step.op, 0, 1)) continue;  // not an arithmetic step
        // "1,200" with ADD 50 and DIV 2 goes through 1250 to 625. Text that is no number stays as
        // it is, and Null becomes the empty String, which later steps cannot read as a number
        // either.
        if (auto number = value_as_number(current))
            current = Value::string(
                plain_number_text(*arithmetic_result(step.op, *number, step.operand)));
        else
            current = Value::string(current.is_null() ? "" : value_to_text(current));
    }
    return current;
}

}  // namespace tbn::engine
