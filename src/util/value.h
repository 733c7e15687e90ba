// Value: one cell of a query result, with its display text, JSON forms, sort order and the
// integer and float reading rules. Values are plain data; every function here is pure.
#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/json.h"
#include "util/sql_arg.h"

namespace tbn {

using Bytes = std::vector<std::uint8_t>;

struct NullValue {
    bool operator==(const NullValue&) const = default;
};
// Date and time cells are texts the connectors wrote ("%Y-%m-%d %H:%M:%S…" and "%Y-%m-%d").
struct DateTimeText {
    std::string text;
    bool operator==(const DateTimeText&) const = default;
};
struct DateText {
    std::string text;
    bool operator==(const DateText&) const = default;
};

// The alternatives in the order of `ValueKind`.
using ValueData =
    std::variant<NullValue, bool, std::int64_t, double, std::string, DateTimeText, DateText, Bytes>;

enum class ValueKind : std::uint8_t { Null, Bool, Int, Float, String, DateTime, Date, Bytes };

class Value {
  public:
    Value() = default;  // Null
    explicit Value(ValueData data) : data_(std::move(data)) {}

    static Value null() { return Value(); }
    static Value boolean(bool b) { return Value(ValueData(b)); }
    static Value integer(std::int64_t i) { return Value(ValueData(i)); }
    static Value number(double f) { return Value(ValueData(f)); }
    static Value string(std::string s) { return Value(ValueData(std::move(s))); }
    static Value date_time(std::string s) { return Value(ValueData(DateTimeText{std::move(s)})); }
    static Value date(std::string s) { return Value(ValueData(DateText{std::move(s)})); }
    static Value bytes(Bytes b) { return Value(ValueData(std::move(b))); }

    ValueKind kind() const { return static_cast<ValueKind>(data_.index()); }
    bool is_null() const { return kind() == ValueKind::Null; }
    const ValueData& data() const { return data_; }

    // Each accessor requires the matching kind (throws std::bad_variant_access otherwise).
    bool as_bool() const { return std::get<bool>(data_); }
    std::int64_t as_int() const { return std::get<std::int64_t>(data_); }
    double as_float() const { return std::get<double>(data_); }
    const Bytes& as_bytes() const { return std::get<Bytes>(data_); }
    // The stored text of a String, DateTime or Date.
    const std::string& as_text() const;

    // Exact equality of kind and payload (a NaN is unequal to itself).
    bool operator==(const Value&) const = default;

  private:
    ValueData data_;
};

// Kind and display text, such as Int(5) or String(a b): for logs and test failure messages.
std::ostream& operator<<(std::ostream& out, const Value& value);

// Reading rules: the whole text, nothing around it. Integers: [+-]digits within 64 bits.
// Floats: [+-] then digits with at most one point and an optional exponent, or inf, infinity,
// nan in any case; too large reads as an infinity, too small as zero.
std::optional<std::int64_t> read_int_text(std::string_view text);
std::optional<double> read_float_text(std::string_view text);

// Shortest round-trip digits, positional, never an exponent; ".0" on integral values < 1e16.
std::string format_float(double value);
// Bytes read "\x" and two lower-case hex digits a byte ("\x0102ff"), in the text, the JSON and
// the sort key alike.
std::string value_to_text(const Value& value);

// A text of an optional sign and digits as an Int where 64 bits hold it, else as a String of the
// same text; none for any other text. For the connectors, whose integers may be wider (an
// unsigned BIGINT, a numeric).
std::optional<Value> exact_integer_value(std::string_view text);

Json value_to_json(const Value& value);
Value value_from_json(const Json& json);
std::string json_to_text(const Json& json);
std::vector<std::string> json_values_to_texts(const std::vector<Json>& values);
// A parameter for a configuration-database statement.
SqlArg json_to_sql_value(const Json& json);

// Empty text becomes Null, integer and float texts become numbers; other kinds are unchanged. An
// integer text beyond 64 bits stays text unless it is the float's own display text, so that no
// digit changes on the way.
Value normalize_value(const Value& value);

// The comparison form of a value: numbers, then texts, then Null. The order is total: a NaN
// sorts after every other number and equal to other NaNs.
struct SortKey {
    enum Class : std::uint8_t { Number = 0, Text = 1, Null = 2 };
    std::uint8_t cls = Null;
    double number = 0;
    std::string text;

    friend std::weak_ordering operator<=>(const SortKey& a, const SortKey& b);
    friend bool operator==(const SortKey& a, const SortKey& b) { return (a <=> b) == 0; }
};

SortKey value_sort_key(const Value& value);
// The order of `value_sort_key`, without building the keys.
std::weak_ordering compare_values(const Value& a, const Value& b);

}  // namespace tbn
