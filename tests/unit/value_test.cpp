/*
 * Pins down the conversions and the ordering of Value, mostly through tables of inputs and exact
 * results. A Value becomes display text, JSON or a sort key; JSON is read back into one, and
 * normalize_value turns numeric texts into numbers. Some rules run through several of these paths:
 * integers outside 64 bits do not become integer values, and bytes appear as \x and hex digits.
 * Sorting needs a total order, so NaN and null have fixed places in it.
 */
#include "util/value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "util/utf8.h"

namespace tbn {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN is unequal to itself, so a NaN result is checked by kind or std::isnan, not by EXPECT_EQ on
// the number.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The text has the shortest digits that read back to the same double, written without an exponent.
// 9223372036854775808.0 needs just 9223372036854776, so three zeros fill the remaining places.
// From 1e16 up the ".0" is dropped: 1e16 - 2 still has it, 1e16 does not.
TEST(ValueFloatText, FollowsTheFloatRules) {
    struct Case {
        double value;
        std::string text;
    };
    const Case cases[] = {
        {3, "3.0"},
        {-2, "-2.0"},
        {-0.0, "-0.0"},
        {0, "0.0"},
        {1e16 - 2, "9999999999999998.0"},
        {2.5, "2.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3, "0.3333333333333333"},
        {1e16, "10000000000000000"},
        {9223372036854775808.0, "9223372036854776000"},
        {1.5e-7, "0.00000015"},
        {1e21, "1000000000000000000000"},
        {1e15, "1000000000000000.0"},
        {-1.25e-10, "-0.000000000125"},
        {123456.789, "123456.789"},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {1.7976931348623157e308, "17976931348623157" + std::string(292, '0')},
        {kNaN, "nan"},
        {kInf, "inf"},
        {-kInf, "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_float(c.value), c.text) << c.text;
        EXPECT_EQ(value_to_text(Value::number(c.value)), c.text);
        if (std::isfinite(c.value)) {
            auto back = read_float_text(c.text);
            ASSERT_TRUE(back) << c.text;
            EXPECT_EQ(*back, c.value) << c.text << " must read back";
        }
    }
}

// Null and the booleans print as capitalized words, unlike their JSON forms, and dates and times
// keep their stored text, fraction and offset included.
TEST(ValueText, EachKindHasItsDisplayText) {
    struct Case {
        Value value;
        std::string text;
    };
    const Case cases[] = {
        {Value::null(), "None"},
        {Value::boolean(true), "True"},
        {Value::boolean(false), "False"},
        {Value::integer(0), "0"},
        {Value::integer(-42), "-42"},
        {Value::integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Value::string("a b"), "a b"},
        {Value::string(""), ""},
        {Value::date_time("2024-01-02 03:04:05.5+08"), "2024-01-02 03:04:05.5+08"},
        {Value::date("2024-01-02"), "2024-01-02"},
        // Bytes as PostgreSQL prints them: every byte kept, in two lower-case hex digits.
        {Value::bytes({1, 2, 255}), "\\x0102ff"},
        {Value::bytes({0, 'a', 0xAB}), "\\x0061ab"},
        {Value::bytes({}), "\\x"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_to_text(c.value), c.text);
}

// GoogleTest prints values through operator<<, so this is what a failed comparison shows; the kind
// tells apart values with the same display text.
TEST(ValueText, PrintsKindAndText) {
    std::ostringstream out;
    out << Value::integer(5) << ' ' << Value::date("2024-01-02") << ' ' << Value::null();
    EXPECT_EQ(out.str(), "Int(5) Date(2024-01-02) Null(None)");
}

// The whole text must be an optional sign and ASCII digits; leading zeros are allowed. The sign
// counts in the range check: 9223372036854775808 is refused without a minus, while
// -9223372036854775808 is the smallest int64.
TEST(ValueReading, IntegerRule) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"+5", 5},
        {"-7", -7},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"1,000", std::nullopt},
        {"1.0", std::nullopt},
        {"+-1", std::nullopt},
        {"\xd9\xa3", std::nullopt},  // an Arabic-Indic digit is not ASCII
    };
    for (const auto& c : cases) EXPECT_EQ(read_int_text(c.text), c.value) << '"' << c.text << '"';
}

// A number out of a double's range is still read: 1e400 gives infinity and 1e-400 gives zero.
// Digits and exponent must be judged together, since 0.000e999 is zero and 00012e306 is 1.2e307,
// still finite. An exponent needs digits on both sides of the e.
TEST(ValueReading, FloatRule) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"1.", 1.0},
        {".5", 0.5},
        {"1e3", 1000.0},
        {"-INF", -kInf},
        {"+2.5E-1", 0.25},
        {"Infinity", kInf},
        {"-infinity", -kInf},
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"1e-400", 0.0},
        {"0.000e999", 0.0},
        {"00012e306", 1.2e307},
        {"", std::nullopt},
        {".", std::nullopt},
        {"e5", std::nullopt},
        {" 1", std::nullopt},
        {"1,5", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"1.2.3", std::nullopt},
        {"0x10", std::nullopt},
        {"infin", std::nullopt},
        {"nan(1)", std::nullopt},
        {"+", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(read_float_text(c.text), c.value) << '"' << c.text << '"';
    auto nan = read_float_text("NaN");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

// An empty string becomes null. The integer reading wins over the float reading, so "007" gives
// the integer 7 and "1e3" a float. Text that neither accepts stays as it is, and so do the dates,
// bytes and integers below.
TEST(ValueNormalize, TurnsNumericTextsIntoNumbers) {
    struct Case {
        Value in;
        Value out;
    };
    // Integer text past 64 bits becomes a float if it equals that float's display text, so no
    // digit is lost. 18446744073709551615 would print as 18446744073709552000 and stays a string;
    // 18446744073709552000 prints as itself and is converted. A leading plus breaks the match,
    // while 1.8446744073709551615e19 is not integer text and is read as a float.
    const Case cases[] = {
        {Value::string(""), Value::null()},
        {Value::string("+5"), Value::integer(5)},
        {Value::string("007"), Value::integer(7)},
        {Value::string(" 5"), Value::string(" 5")},
        {Value::string("1e3"), Value::number(1000)},
        // An integer beyond 64 bits keeps its digits, unless they are its float's own text.
        {Value::string("9223372036854775808"), Value::string("9223372036854775808")},
        {Value::string("18446744073709551615"), Value::string("18446744073709551615")},
        {Value::string("-18446744073709551615"), Value::string("-18446744073709551615")},
        {Value::string("+18446744073709552000"), Value::string("+18446744073709552000")},
        {Value::string("18446744073709552000"), Value::number(18446744073709551616.0)},
        {Value::string("100000000000000000000"), Value::number(1e20)},
        {Value::string("1.8446744073709551615e19"), Value::number(18446744073709551616.0)},
        {Value::string("-"), Value::string("-")},
        {Value::string("+"), Value::string("+")},
        {Value::string("inf"), Value::number(kInf)},
        {Value::string("Infinity"), Value::number(kInf)},
        {Value::string("1,000"), Value::string("1,000")},
        {Value::date("2024-01-02"), Value::date("2024-01-02")},
        {Value::bytes({'1'}), Value::bytes({'1'})},
        {Value::integer(3), Value::integer(3)},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_value(c.in), c.out) << value_to_text(c.in);
    for (const char* nan : {"nan", "NaN"}) {
        Value v = normalize_value(Value::string(nan));
        ASSERT_EQ(v.kind(), ValueKind::Float);
        EXPECT_TRUE(std::isnan(v.as_float()));
    }
}

TEST(ValueJson, ToJson) {
    struct Case {
        Value value;
        Json json;
    };
    // JSON has no infinity or NaN, so both become null. In a date-time the space after the date
    // turns into T, and a later one, as before "+08", stays; "20240102" has none and is unchanged.
    const Case cases[] = {
        {Value::null(), nullptr},
        {Value::boolean(true), true},
        {Value::integer(-3), -3},
        {Value::number(2.5), 2.5},
        {Value::number(kInf), nullptr},
        {Value::number(kNaN), nullptr},
        {Value::string("x y"), "x y"},
        {Value::date("2024-01-02"), "2024-01-02"},
        {Value::date_time("2024-01-02 03:04:05"), "2024-01-02T03:04:05"},
        {Value::date_time("2024-01-02 03:04:05 +08"), "2024-01-02T03:04:05 +08"},
        {Value::date_time("20240102"), "20240102"},
        {Value::bytes({'a', 0xff, 'b'}), "\\x61ff62"},
        {Value::bytes({}), "\\x"},
    };
    for (const auto& c : cases) {
        Json j = value_to_json(c.value);
        EXPECT_EQ(j, c.json) << value_to_text(c.value);
        // Equality alone could accept 2 for 2.0, so the JSON type is compared too.
        EXPECT_EQ(j.type(), c.json.type()) << value_to_text(c.value);
    }
    EXPECT_TRUE(value_to_json(Value::number(2.0)).is_number_float());
}

// A JSON string stays a string even when it looks like a number, unlike in normalize_value.
// Integers past int64 become floats, so 9223372036854775808 shows as 9223372036854776000. Arrays
// and objects become compact JSON text with the keys in their written order: "b" stays ahead of
// "a".
TEST(ValueJson, FromJsonAndTexts) {
    struct Case {
        const char* json;
        Value value;
        std::string text;
    };
    const Case cases[] = {
        {"null", Value::null(), "None"},
        {"true", Value::boolean(true), "True"},
        {"\"2024\"", Value::string("2024"), "2024"},
        {"2024", Value::integer(2024), "2024"},
        {"2024.0", Value::number(2024.0), "2024.0"},
        {"-9223372036854775808", Value::integer(std::numeric_limits<std::int64_t>::min()),
         "-9223372036854775808"},
        {"9223372036854775808", Value::number(9223372036854775808.0), "9223372036854776000"},
        {"18446744073709551615", Value::number(18446744073709551615.0), "18446744073709552000"},
        {"1e2", Value::number(100), "100.0"},
        {"[1,\"a\"]", Value::string("[1,\"a\"]"), "[1,\"a\"]"},
        {"{ \"b\" : 1, \"a\" : [ ] }", Value::string("{\"b\":1,\"a\":[]}"), "{\"b\":1,\"a\":[]}"},
    };
    std::vector<Json> all;
    for (const auto& c : cases) {
        Json j = Json::parse(c.json);
        EXPECT_EQ(value_from_json(j), c.value) << c.json;
        EXPECT_EQ(json_to_text(j), c.text) << c.json;
        all.push_back(j);
    }
    auto texts = json_values_to_texts(all);
    ASSERT_EQ(texts.size(), std::size(cases));
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], cases[i].text);
}

// Booleans go to SQL as the integers 1 and 0, and arrays and objects as compact JSON text.
// 9223372036854775807 still fits an int64 and stays exact; one more becomes a double.
TEST(ValueJson, ToSqlValue) {
    struct Case {
        const char* json;
        SqlArg arg;
    };
    const Case cases[] = {
        {"null", nullptr},
        {"true", std::int64_t{1}},
        {"false", std::int64_t{0}},
        {"-5", std::int64_t{-5}},
        {"9223372036854775807", std::int64_t{9223372036854775807}},
        {"9223372036854775808", 9223372036854775808.0},
        {"1.5", 1.5},
        {"\"x\"", std::string("x")},
        {"[1, {\"k\": null}]", std::string("[1,{\"k\":null}]")},
    };
    for (const auto& c : cases) EXPECT_EQ(json_to_sql_value(Json::parse(c.json)), c.arg) << c.json;
}

// E2 82 is a valid start cut short and counts as one broken piece, but A0 cannot follow ED, nor 90
// follow F4, so there each byte is replaced on its own.
TEST(ValueUtf8, InvalidSequencesAreReplaced) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    // The split in "a\xFF" "b" ends the hex escape, which would otherwise take the b as another
    // digit.
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xC3", r},  // truncated at the end
        {"\xE2\x82"
         "x",
         r + "x"},                            // a truncated sequence is one replacement
        {"\xED\xA0\x80", r + r + r},          // surrogates are not UTF-8
        {"\xC0\xAF", r + r},                  // overlong
        {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}

// Booleans and integers compare with floats by value, and NaN comes after infinity. Texts compare
// by unsigned bytes: "10" is before "9", and C3 A9 after "ab", which a signed char comparison
// would reverse. Bytes values fall between "B" and "a" because their text begins with a backslash,
// 0x5C.
TEST(ValueSortKey, OrdersNumbersThenTextsThenNull) {
    // Ascending order; values on one line compare equal.
    const std::vector<std::vector<Value>> order = {
        {Value::number(-kInf)},
        {Value::integer(-5)},
        {Value::boolean(false), Value::integer(0), Value::number(-0.0)},
        {Value::boolean(true), Value::integer(1), Value::number(1.0)},
        {Value::number(2.5)},
        {Value::integer(std::numeric_limits<std::int64_t>::max())},
        {Value::number(kInf)},
        {Value::number(kNaN)},
        {Value::string("")},
        {Value::string("1")},
        {Value::string("10"), Value::date("10")},
        {Value::string("9")},
        {Value::string("B")},
        // Bytes sort by their hex text, which orders them as the bytes themselves.
        {Value::bytes({}), Value::string("\\x")},
        {Value::bytes({0x00, 0xff})},
        {Value::bytes({'a'}), Value::string("\\x61")},
        {Value::bytes({'a', 0})},
        {Value::bytes({0xff})},
        {Value::string("a"), Value::date_time("a")},
        {Value::string("ab")},
        {Value::string("\xC3\xA9")},
        {Value::null()},
    };
    // Every pair is compared in both directions, and each value with itself; the row numbers give
    // the expected result.
    for (std::size_t i = 0; i < order.size(); ++i)
        for (std::size_t j = 0; j < order.size(); ++j)
            for (const auto& a : order[i])
                for (const auto& b : order[j]) {
                    auto expected = i <=> j;
                    EXPECT_EQ(value_sort_key(a) <=> value_sort_key(b), expected)
                        << value_to_text(a) << " vs " << value_to_text(b);
                    // The direct comparison must agree with the keys, or the two ways of sorting
                    // would order values differently.
                    EXPECT_EQ(compare_values(a, b), expected)
                        << value_to_text(a) << " vs " << value_to_text(b);
                }
}

TEST(ValueSortKey, KeyFields) {
    SortKey k = value_sort_key(Value::boolean(true));
    EXPECT_EQ(k.cls, SortKey::Number);
    EXPECT_EQ(k.number, 1.0);
    EXPECT_EQ(k.text, "");
    k = value_sort_key(Value::bytes({'x', 0x80}));
    EXPECT_EQ(k.cls, SortKey::Text);
    EXPECT_EQ(k.text, "\\x7880");
    EXPECT_EQ(value_sort_key(Value::null()).cls, SortKey::Null);
}

// With a plain < NaN is neither below nor above any number, which breaks the strict weak order
// std::sort requires. Every seventh value is NaN, 29 of the 200, and the integers lie in 0 to 100,
// so many repeat.
TEST(ValueSortKey, SortingWithNaNIsConsistent) {
    std::vector<Value> values;
    for (int i = 0; i < 200; ++i)
        values.push_back(i % 7 == 0 ? Value::number(kNaN) : Value::integer((i * 37) % 101));
    std::sort(values.begin(), values.end(),
              [](const Value& a, const Value& b) { return compare_values(a, b) < 0; });
    // NaN is the only float put in, so the first float splits the range, and as_int() is called on
    // nothing but the integers before it.
    auto first_nan = std::find_if(values.begin(), values.end(),
                                  [](const Value& v) { return v.kind() == ValueKind::Float; });
    EXPECT_TRUE(std::is_sorted(values.begin(), first_nan, [](const Value& a, const Value& b) {
        return a.as_int() < b.as_int();
    }));
    EXPECT_TRUE(std::all_of(first_nan, values.end(),
                            [](const Value& v) { return v.kind() == ValueKind::Float; }));
}

}  // namespace
}  // namespace tbn
