/*
 * Covers the options that work on a value or table once it has been chosen: rounding, number
 * reading, arithmetic steps and column selection. The expected results are mostly texts, because
 * numbers end up as text in the report and each digit counts. The tests start with the low-level
 * digit helpers and move on to options read from marker bodies. They keep no shared state.
 */
#include "engine/marker_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tbn::engine {
namespace {

const double kInf = std::numeric_limits<double>::infinity();
// NaN is not equal to itself, so the tables use it only where a text is expected. A numeric result
// of NaN is checked separately with isnan.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(MarkerOptionsFormatFixed, RoundsHalfAwayFromZeroOnTheShortestText) {
    struct Case {
        double x;
        std::int32_t decimals;
        std::string text;
    };
    // Rounding works on decimal digits, so the 5 in 1.005 rounds up although the stored double
    // lies slightly below it. A carry can add a digit, as 99.96 at one decimal gives 100.0, and a
    // result of zero loses its minus sign.
    const Case cases[] = {
        {2.675, 2, "2.68"},  // the binary value lies below 2.675; the shortest text does not
        {1.005, 2, "1.01"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {0.05, 1, "0.1"},
        {99.96, 1, "100.0"},
        {12.5, 3, "12.500"},
        {7, 2, "7.00"},
        {7, 0, "7"},
        {-0.001, 2, "0.00"},
        {-0.0, 0, "0"},
        {-1.25, 1, "-1.3"},
        {0.994, 2, "0.99"},
        {9.995, 2, "10.00"},
        {1e21, 0, "1000000000000000000000"},
        {1.5e-7, 8, "0.00000015"},
        {1.5e-7, 7, "0.0000002"},
        {kNaN, 2, "NaN"},
        {kInf, 2, "inf"},
        {-kInf, 0, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_fixed(c.x, c.decimals), c.text) << c.x;
}

TEST(MarkerOptionsFormatFixed, BoundsTheDecimalCount) {
    // The length is "1", the point and 65535 decimals. The largest request gives the same length,
    // so the count is capped there and a huge option value cannot ask for gigabytes of zeros.
    EXPECT_EQ(format_fixed(1, 65535).size(), 2u + 65535u);
    EXPECT_EQ(format_fixed(1, std::numeric_limits<std::int32_t>::max()).size(), 2u + 65535u);
    EXPECT_EQ(format_fixed(1.5, -3), "2");  // a negative count reads as 0
}

TEST(MarkerOptionsDigits, IncrementAndTrim) {
    // The carry runs leftwards and adds a digit only when all digits are nines: "999" grows to
    // "1000", while "0999" keeps its width. Empty text counts as zero.
    const std::pair<std::string, std::string> increments[] = {
        {"999", "1000"}, {"", "1"}, {"129", "130"}, {"0", "1"}, {"0999", "1000"}};
    for (const auto& [in, out] : increments) EXPECT_EQ(increment_digits(in), out) << in;
    // Zeros are removed only behind a decimal point, so "120" and "100" stay whole. A point left
    // with nothing behind it goes too.
    const std::pair<std::string, std::string> trims[] = {
        {"12.500", "12.5"}, {"3.000", "3"}, {"0.00", "0"}, {"120", "120"},
        {"-1.50", "-1.5"},  {"100", "100"}, {"1.", "1"}};
    for (const auto& [in, out] : trims) EXPECT_EQ(trim_fraction_zeros(in), out) << in;
}

TEST(MarkerOptionsTrimround, ValuesOfEveryKind) {
    struct Case {
        Value value;
        std::int32_t decimals;
        std::string text;
    };
    // Text that reads as a number is rounded without its commas and blanks, so " 1,234.56 " gives
    // "1234.6"; other text and dates pass through unchanged. The smallest double needs 324
    // decimals, 323 zeros and then a 5, so 400 decimals must still show it after trimming.
    const Case cases[] = {
        {Value::number(3.14159), 2, "3.14"},
        {Value::number(2.5), 2, "2.5"},
        {Value::integer(2), 2, "2"},
        {Value::string("abc"), 2, "abc"},
        {Value::null(), 2, ""},
        {Value::integer(120), 0, "120"},
        {Value::integer(0), 0, "0"},
        {Value::number(0.5), 0, "1"},
        {Value::number(-0.5), 0, "-1"},
        {Value::number(-0.004), 2, "0"},
        {Value::string(" 1,234.56 "), 1, "1234.6"},
        {Value::string("1,234.567"), 1, "1234.6"},
        {Value::number(1234.5), 0, "1235"},
        {Value::date("2024-01-31"), 2, "2024-01-31"},
        {Value::boolean(true), 2, "1"},
        {Value::number(0.1), std::numeric_limits<std::int32_t>::max(), "0.1"},
        {Value::number(5e-324), 400, "0." + std::string(323, '0') + "5"},
        {Value::number(kNaN), 2, "NaN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trimround_value(c.value, c.decimals), c.text) << value_to_text(c.value);
}

TEST(MarkerOptionsNumbers, ValueAsNumber) {
    struct Case {
        Value value;
        std::optional<double> number;
    };
    // Commas are dropped and outer blanks trimmed before the text is read, and the rest must be a
    // number to its last character. " , " leaves nothing and "12abc" leaves a remainder, so
    // neither has a value.
    const Case cases[] = {
        {Value::null(), std::nullopt},
        {Value::boolean(true), 1},
        {Value::boolean(false), 0},
        {Value::integer(-42), -42},
        {Value::number(2.5), 2.5},
        {Value::string("1,234.5"), 1234.5},
        {Value::string(" \t12 "), 12},
        {Value::string("\xE3\x80\x80"
                       "7"),
         7},  // ideographic space
        {Value::string("+1e3"), 1000},
        {Value::string("-Infinity"), -kInf},
        {Value::string(""), std::nullopt},
        {Value::string(" , "), std::nullopt},
        {Value::string("12abc"), std::nullopt},
        {Value::string("0x10"), std::nullopt},
        {Value::date("2024-01-31"), std::nullopt},
        {Value::date_time("2024-01-31 08:05:00"), std::nullopt},
        {Value::bytes({1, 2}), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(value_as_number(c.value), c.number) << value_to_text(c.value);
    auto nan = value_as_number(Value::string("NaN"));
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

TEST(MarkerOptionsNumbers, IntegerArguments) {
    // Unlike the reading of values, blanks are not accepted here. Numbers out of range give
    // nothing and are not clamped: 2147483648 is one above the largest 32-bit value, while the
    // smallest one is still read.
    const std::pair<std::string, std::optional<std::int32_t>> i32[] = {
        {"+5", 5},
        {"-7", -7},
        {"0", 0},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"1.5", std::nullopt}};
    for (const auto& [text, n] : i32) EXPECT_EQ(read_i32_text(text), n) << text;
    // A minus sign is refused outright, so "-1" cannot wrap round to the largest value.
    const std::pair<std::string, std::optional<std::uint64_t>> u64[] = {
        {"+3", 3},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", std::nullopt},
        {"-1", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt}};
    for (const auto& [text, n] : u64) EXPECT_EQ(read_u64_text(text), n) << text;
}

TEST(MarkerOptionsNumbers, PlainNumberText) {
    // Whole numbers are written without a fraction or an exponent, and other values with the
    // digits needed to read the same double back. Here NaN is in lower case, unlike the result of
    // format_fixed.
    const std::pair<double, std::string> cases[] = {{15, "15"},
                                                    {-3, "-3"},
                                                    {2.5, "2.5"},
                                                    {1e16, "10000000000000000"},
                                                    {1.0 / 3, "0.3333333333333333"},
                                                    {9999999999999998, "9999999999999998"},
                                                    {kNaN, "nan"},
                                                    {-kInf, "-inf"},
                                                    {-0.0, "0"}};
    for (const auto& [x, text] : cases) EXPECT_EQ(plain_number_text(x), text) << x;
}

TEST(MarkerOptionsArithmetic, StepsInOrder) {
    using Steps = std::vector<ArithmeticStep>;
    struct Case {
        Value value;
        Steps steps;
        Value result;
    };
    // In the first case 4 + 1 = 5 and 5 * 2 = 10. Once a known step is met the result is a String,
    // even if nothing was computed: dividing 7 by 0 gives "7" and adding to null gives "". Without
    // a known step the value keeps its kind.
    const Case cases[] = {
        {Value::integer(4), Steps{{"ADD", 1}, {"MULTI", 2}}, Value::string("10")},
        {Value::integer(10), Steps{{"ADD", 5}}, Value::string("15")},
        {Value::integer(10), Steps{{"DIV", 4}}, Value::string("2.5")},
        {Value::integer(1), Steps{{"DIV", 3}}, Value::string("0.3333333333333333")},
        {Value::integer(7), Steps{{"DIV", 0}}, Value::string("7")},
        {Value::null(), Steps{{"ADD", 1}}, Value::string("")},
        {Value::number(0.3), Steps{{"SUBTRACT", 0.1}}, Value::string("0.19999999999999998")},
        {Value::integer(2500), Steps{{"MULTI", 0.001}}, Value::string("2.5")},
        {Value::string("1,000"), Steps{{"ADD", 1}}, Value::string("1001")},
        {Value::string("abc"), Steps{{"ADD", 1}}, Value::string("abc")},
        {Value::date("2024-01-31"), Steps{{"ADD", 1}}, Value::string("2024-01-31")},
        // Names are matched exactly: anything else is skipped and keeps the value's kind.
        {Value::integer(3), Steps{{"POW", 2}, {"add", 1}}, Value::integer(3)},
        {Value::null(), Steps{{"POW", 2}}, Value::null()},
        {Value::integer(3), Steps{}, Value::integer(3)},
        // Each step reads the previous step's text again.
        {Value::number(0.1), Steps{{"ADD", 0.2}, {"MULTI", 10}},
         Value::string("3.0000000000000004")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(apply_arithmetic(c.value, c.steps), c.result) << value_to_text(c.value);
}

TEST(MarkerOptionsTrimround, DecimalsFromTheOption) {
    // No option gives nullopt, which means no rounding, while an option with an unreadable
    // argument gives 0. A negative count is passed on as it stands, and the first of two options
    // wins.
    const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
        {"sales", std::nullopt},
        {"sales TRIMROUND", 0},
        {"sales TRIMROUND(2)", 2},
        {"sales trimround(+3)", 3},
        {"sales TRIMROUND(x)", 0},
        {"sales TRIMROUND(-2)", -2},
        {"sales TRIMROUND()", 0},
        {"sales TRIMROUND(1.5)", 0},
        {"sales TRIMROUND(9999999999)", 0},
        {"sales TRIMROUND(1) TRIMROUND(4)", 1},
    };
    for (const auto& [body, decimals] : cases)
        EXPECT_EQ(trimround_decimals(parse_marker_body(body)), decimals) << body;
}

TEST(MarkerOptionsColumn, SelectsAndOrdersColumns) {
    DataFrame df;
    df.columns = {"name", "amount", "region"};
    df.rows = {{Value::string("Anna"), Value::integer(5), Value::string("North")},
               {Value::string("Bob"), Value::integer(7), Value::string("South")}};
    const ColumnAliasMap aliases{{"销售额", "amount"}};
    using Names = std::vector<std::string>;
    struct Case {
        Names args;
        Names columns;
    };
    // Plain digits are positions counted from 0, so "0" and "2" pick name and region. Arguments
    // that match nothing are skipped, and if none match the whole table is kept. A column asked
    // for twice appears twice, in the order of the arguments.
    const Case cases[] = {
        {{"amount", "name"}, {"amount", "name"}},
        {{"0", "2"}, {"name", "region"}},
        {{"9"}, {"name", "amount", "region"}},
        {{"nosuch", ""}, {"name", "amount", "region"}},
        {{}, {"name", "amount", "region"}},
        {{"Amount"}, {"name", "amount", "region"}},  // letter case counts here
        {{"amount", " amount "}, {"amount", "amount"}},
        {{"+1"}, {"name", "amount", "region"}},  // a sign makes it a name, not a position
        {{"18446744073709551616", "region"}, {"region"}},
        {{"销售额"}, {"amount"}},
        {{"2", "nosuch", "1"}, {"region", "amount"}},
        // A lone argument holding commas (a quoted list) lists the columns in its order.
        {{"region,name"}, {"region", "name"}},
        {{" amount , 销售额,0 "}, {"amount", "amount", "name"}},
        {{"nosuch,region"}, {"region"}},
        {{"nosuch,other"}, {"name", "amount", "region"}},
        {{"region,name", "amount"}, {"amount"}},  // several arguments: each is one name
    };
    for (const auto& c : cases) {
        const DataFrame out = apply_column_option(df, c.args, aliases);
        EXPECT_EQ(out.columns, c.columns) << ::testing::PrintToString(c.args);
        ASSERT_EQ(out.rows.size(), 2u);
        // The second row is compared with the source through the column name, which shows that the
        // cells moved together with their headings.
        for (std::size_t j = 0; j < c.columns.size(); ++j)
            EXPECT_EQ(out.rows[1][j], df.rows[1][*column_index(df, c.columns[j])]);
    }
}

TEST(MarkerOptionsColumn, AColumnNamedWithACommaKeepsItsName) {
    DataFrame df;
    df.columns = {"name", "name,region", "region"};
    df.rows = {{Value::string("Anna"), Value::integer(1), Value::string("North")}};
    // The argument is tried as a complete column name before it is split at its commas, so the
    // result is one column and not name followed by region.
    const std::string args[] = {"name,region"};
    EXPECT_EQ(apply_column_option(df, args, {}).columns, (std::vector<std::string>{"name,region"}));
}

}  // namespace
}  // namespace tbn::engine
