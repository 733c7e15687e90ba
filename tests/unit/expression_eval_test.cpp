/*
 * Pins down the results of evaluate_expression with tables of expression and expected text, since
 * results come back as text whatever their type. References between bars are replaced first and
 * the outcome is then parsed, while a bare name is looked up during evaluation and its value stays
 * plain text. Later tests feed very deep or self-repeating input, where the evaluator has to stop
 * within its bounds.
 */
#include "engine/expression_eval.h"

#include <gtest/gtest.h>

#include "util/json.h"

namespace tbn::engine {
namespace {

// With these values |a-b| is computed as 10 - 3 and gives 7.
const Json kVars = {{"year", 2024}, {"a", 10}, {"b", 3}, {"name", "Ann"}};

TEST(ExpressionEval, WorkedResults) {
    // The operator + adds numbers but joins texts, so 'abc' + 1 gives abc1 and the error text of 7
    // / 0 picks up a trailing 1. It binds tighter than &: 'a' & 1 + 1 gives a2. Comparisons run
    // left to right and yield 1 or 0, so 3 > 2 > 1 becomes 1 > 1, which is 0. Quoted numbers
    // compare as numbers: '2' > '10' is 0.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1 + 2 * 3", "7"},
        {"10 / 4", "2.5"},
        {"1 / 3", "0.3333333333333333"},
        {"0.1 + 0.2", "0.30000000000000004"},
        {"7 / 0", "#DIV/0!"},
        {"7 / 0 + 1", "#DIV/0!1"},
        {"2 * -3", "-6"},
        {"'a' & 1 + 1", "a2"},
        {"'abc' + 1", "abc1"},
        {"'abc' - 1", "abc"},
        {"'abc' * 2", "0"},
        {"-'abc'", "0"},
        {"2 > 10", "0"},
        {"'2' > '10'", "0"},
        {"'b' > 'a'", "1"},
        {"3 = 3.0", "1"},
        {"year + 1", "2025"},
        {"name & '!'", "Ann!"},
        {"a != b", "0"},
        {"'it''s'", "it's"},
        {"(1 + 2", "3"},
        {"+5", ""},
        {"1e3", "1"},
        {"1.2.3", "0"},
        {"", ""},
        {"|year| + 1", "2025"},
        {"|a-b|", "7"},
        {"|zz|", "zz"},
        {"|year:int|", "2024"},
        {"   ", ""},
        {"!!!", ""},
        {"'nan' + 1", "nan"},
        {"'inf' * 0", "nan"},
        {"0 * -1", "0"},
        {"5000000000000000 * 2", "10000000000000000"},
        {"'' = ''", "1"},
        {"'' + 1", "1"},
        {"a.b", "10"},
        {"1 < 2 < 3", "1"},
        {"3 > 2 > 1", "0"},
        {"1 2", "1"},
        {"1 +", "1"},
        {"'5' + '3'", "8"},
        {"'5' & '3'", "53"},
        {"abc & 1", "abc1"},
        {"--5", "5"},
        {"'x' <> 'y'", "1"},
        {"2 <= 2", "1"},
        {"'nan' <> 'nan'", "1"},
        {"'nan' = 'nan'", "0"},
        {"'nan' < 1", "0"},
        {R"("a\"b")", "a\"b"},
        {R"('a\b')", "a\\b"},
        {"'open", "open"},
        {"' 12 ' * 2", "24"},
        {"' x' - 1", " x"},
        {"1 == 1", "0"},  // two "=" operators: 1 compared with the empty text
    };
    for (const auto& [expression, expected] : cases) {
        // Adds the expression to a failure message, which otherwise shows only the two results.
        SCOPED_TRACE(expression);
        EXPECT_EQ(evaluate_expression(expression, kVars), expected);
    }
}

TEST(ExpressionEval, FunctionCallArguments) {
    const Json vars = {{"name", "Ann"}, {"d", "2024-03-05"}};
    // Inside a call a bare name is passed as its own text, so UPPER(name) gives NAME, while |name|
    // is replaced beforehand and gives ANN. Unquoted arithmetic is computed: 2024-01-15 becomes
    // 2024 - 1 - 15 = 2008. An inner call is not run but handed over as text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ABS(2 - 5)", "3"},
        {"CONCAT(2024-01-15)", "2008"},
        {"CONCAT('2024-01-15')", "2024-01-15"},
        {"UPPER(name)", "NAME"},
        {"UPPER(|name|)", "ANN"},
        {"UPPER(TRIM(' x '))", "TRIM( X )"},
        {"CONCAT('a b', c)", "a bc"},
        {"CONCAT(a & 'x y')", "a&x y"},
        {"NOW() = NOW()", "1"},
        {"FOO(1)", ""},
        {"CONCAT(1,,2)", "1,"},
        {"YEAR('|d|')", "2024"},
        {"CONCAT(|d|)", "2016"},       // the substituted date is computed as 2024-3-5
        {"IF(1 > 2, 'y', 'n')", "y"},  // a comparison is passed as its text «1>2»
        {"IF(1 - 1, 'y', 'n')", "n"},
        {"LEN(\"ab\")", "2"},
        {"CONCAT(\"'q'\")", "q"},
        {"concat('a', 'b') & 'c'", "abc"},
        {"CONCAT('a'", "a"},
    };
    for (const auto& [expression, expected] : cases) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(evaluate_expression(expression, vars), expected);
    }
}

TEST(ExpressionEval, VariablesAndReferences) {
    EXPECT_EQ(evaluate_expression("|x| + 1", Json::object()), "x1");
    // A bare name keeps the float's "3.0"; substitution between bars writes the whole number as
    // "3".
    const Json floats = {{"v", 3.0}};
    EXPECT_EQ(evaluate_expression("v & ''", floats), "3.0");
    EXPECT_EQ(evaluate_expression("|v| & ''", floats), "3");
    const Json nested = {{"a", 5}, {"ab", 7}};
    // The name ab has to be matched whole: 7 - 5 is 2, whereas replacing a first would leave "5b".
    EXPECT_EQ(evaluate_expression("|ab-a|", nested), "2");
    const Json kinds = {{"t", true}, {"n", nullptr}, {"l", Json::array({1, "a"})}};
    EXPECT_EQ(evaluate_expression("t & n & l", kinds), "TrueNone[1,\"a\"]");
    // Substituted text is parsed as part of the expression, so the quotes and & take effect; the
    // bare name returns the same text untouched.
    const Json quoted = {{"q", "'x' & 'y'"}};
    EXPECT_EQ(evaluate_expression("|q|", quoted), "xy");
    EXPECT_EQ(evaluate_expression("q", quoted), "'x' & 'y'");
}

TEST(ExpressionEval, BoundsHoldAgainstHostileInput) {
    // A variable whose text refers back to itself through the fallback nests without end.
    const Json self = {{"a", "|xa|"}};
    EXPECT_NO_FATAL_FAILURE(evaluate_expression("|xa|", self));
    // Two references in the value would double the text with every round, so the number of rounds
    // has to stay limited.
    const Json doubling = {{"a", "|xa||xa|"}};
    EXPECT_FALSE(evaluate_expression("|xa|", doubling).empty());

    const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
    EXPECT_EQ(evaluate_expression(deep, Json::object()), "");
    std::string calls;
    for (int i = 0; i < 50000; ++i) calls += "ABS(";
    // Calls below the bound pass their unevaluated source text up: a few hundred nested ABS(.
    const std::string cut = evaluate_expression(calls + "1", Json::object());
    // Each level contributes the four characters of "ABS(", so this allows at most 200 levels.
    EXPECT_LE(cut.size(), 4u * 200);
    EXPECT_TRUE(cut.starts_with("ABS(ABS("));
    // An even number of signs cancels out, and unlike the deep parentheses this long run still
    // gives the right value.
    EXPECT_EQ(evaluate_expression(std::string(100000, '-') + "2", Json::object()), "2");
    EXPECT_EQ(evaluate_expression("((((1 + 1))))", Json::object()), "2");
}

TEST(ExpressionEval, AValueCannotGrowTheResultWithoutEnd) {
    // Each «v» of the substituted value reads the whole value again.
    std::string joins = "v";
    for (int i = 0; i < 20000; ++i) joins += " & v";
    const Json vars = {{"v", joins}};
    // The value is 80001 bytes long and names v 20001 times, so a full join would take about 1.6
    // billion bytes. The evaluator gives up with an empty text.
    EXPECT_EQ(evaluate_expression("|v|", vars), "");
    const Json small = {{"v", "v & v"}};
    EXPECT_EQ(evaluate_expression("|v|", small), "v & vv & v");
}

}  // namespace
}  // namespace tbn::engine
