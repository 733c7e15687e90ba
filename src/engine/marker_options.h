// Value options shared by the document engines: COLUMN, reading cells as numbers, fixed decimals
// and TRIMROUND, the text of computed numbers and the ADD/SUBTRACT/MULTI/DIV steps.
// All functions are pure and thread-safe; none of them fails. Numbers are written with "." and
// "-", never with thousands separators or exponents (except where `format_float` writes them).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/alias_util.h"
#include "engine/marker_parser.h"
#include "util/dataframe.h"
#include "util/value.h"

namespace tbn::engine {

// Decimal counts above this are capped (a count is never negative at any caller).
inline constexpr std::int32_t kMaxFixedDecimals = 65535;

// COLUMN: keeps and orders the columns named (by name through the aliases, or by 0-based
// position); the frame is returned unchanged when no argument names a column. A lone argument
// holding commas that names no column itself ("name,salary") lists the columns it names.
DataFrame apply_column_option(const DataFrame& df, std::span<const std::string> args,
                              const ColumnAliasMap& aliases);

// The one rule by which a cell reads as a number (Bool 1/0, Int, Float, a String once its commas
// are removed); none for Null, dates and bytes.
std::optional<double> value_as_number(const Value& value);

// An optional "+" or "-" and decimal digits only, within the range of the result type.
std::optional<std::int32_t> read_i32_text(std::string_view text);
std::optional<std::uint64_t> read_u64_text(std::string_view text);  // no "-" accepted

// x with `decimals` fixed decimals, rounded half away from zero on its shortest decimal text.
std::string format_fixed(double x, std::int32_t decimals);

// TRIMROUND's decimals: none without the option, 0 without an argument or when the first argument
// is no 32-bit integer. A negative count leaves values untouched at every caller.
std::optional<std::int32_t> trimround_decimals(const Marker& marker);

// "12.500" -> "12.5", "3.000" -> "3"; a text without "." is returned unchanged.
std::string trim_fraction_zeros(std::string_view text);

// A cell as text wherever options compare it with a text: "nan" for Null, else its display text.
std::string comparison_text(const Value& cell);

// A number with `decimals` fixed decimals and its fractional zeros dropped.
std::string trimround_number(double x, std::int32_t decimals);

// TRIMROUND: numbers to `decimals` decimals with fractional zeros dropped; Null gives "", other
// values their display text.
std::string trimround_value(const Value& value, std::int32_t decimals);

// Integral values below 1e16 in magnitude as integers, the rest by `format_float`.
std::string plain_number_text(double x);

// Adds one to a string of decimal digits ("999" -> "1000", "" -> "1").
std::string increment_digits(std::string_view digits);

// One ADD, SUBTRACT, MULTI or DIV call of a marker, in written order; `op` is upper case.
struct ArithmeticStep {
    std::string op;
    double operand = 0;
};

// DIV: v / operand, or v unchanged for an operand of 0.
double divide_value(double v, double operand);

// Applies the steps in order; each result is a String holding `plain_number_text`. A value
// without a number becomes its text (Null the empty String).
Value apply_arithmetic(const Value& value, std::span<const ArithmeticStep> steps);

}  // namespace tbn::engine
