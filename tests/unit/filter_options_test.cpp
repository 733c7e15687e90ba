/*
 * Describes the filter condition language by running conditions over one small table of people and
 * comparing the names of the rows that remain. Parameters are substituted first; the condition is
 * then split at OR and AND outside parentheses, and each piece is read as a comparison, an IN list
 * or a LIKE pattern. A piece that cannot be read, or that names no known column, filters nothing
 * out.
 */
#include "engine/filter_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tbn::engine {
namespace {

Value s(const char* text) {
    return Value::string(text);
}
Value i(std::int64_t n) {
    return Value::integer(n);
}
Value f(double x) {
    return Value::number(x);
}
const Value null;

// One row per person; the name column tells the rows apart in the expectations.
DataFrame people() {
    DataFrame df;
    df.columns = {"name", "amount", "region", "code", "day", "score"};
    // The columns mix types on purpose: amount holds integers, a Null and a text, and score holds
    // 5 both as a float and as an integer.
    df.rows = {
        {s("Anna"), i(50), s("North"), s("A1"), s("2023-12-31"), f(5)},
        {s("anna"), i(100), s("South"), s("B1"), s("2024-01-01"), f(2.5)},
        {s("Smith"), i(150), null, s("AB1"), s("2024-02-01"), i(5)},
        {s("Bob"), null, s("North"), s("C2"), s("2023-06-30"), null},
        {s("Carl"), s("abc"), s("East"), s("A.1"), s("2024-01-01"), s("n/a")},
        {s("Dan"), i(5), s("West"), s("D1"), s("2022-01-01"), f(-1)},
    };
    return df;
}

// Names are joined in row order, so the expectations also check that filtering keeps the order of
// the table.
std::string names(const DataFrame& df) {
    std::string out;
    for (const auto& row : df.rows) out += (out.empty() ? "" : ",") + value_to_text(row[0]);
    return out;
}

std::string filtered(std::string_view condition, const ParamValues& params = ParamValues::object(),
                     const ColumnAliasMap& aliases = {}) {
    return names(apply_filter_option(people(), condition, params, aliases));
}

// The expected result when a condition is ignored, and also when it happens to match each row.
const char* kEveryone = "Anna,anna,Smith,Bob,Carl,Dan";

struct Case {
    const char* condition;
    const char* rows;
};

// Failures are not fatal, so the remaining cases still run, and each one prints its condition.
void check(std::initializer_list<Case> cases) {
    for (const auto& c : cases) EXPECT_EQ(filtered(c.condition), c.rows) << c.condition;
}

TEST(FilterComparison, NumbersAndTexts) {
    // A value that reads as a number is compared numerically, and cells without a number then drop
    // out, even for <>. Otherwise texts are compared with regard to case, capitals first: anna
    // sorts after Carl, Anna before. Dates work as texts because year, month and day stand in that
    // order.
    check({
        {"amount >= 100", "anna,Smith"},
        {"amount <= 50", "Anna,Dan"},
        {"amount > 50", "anna,Smith"},
        {"amount < 100", "Anna,Dan"},
        {"amount = 150", "Smith"},
        {"amount <> 5", "Anna,anna,Smith"},  // Null and a text without a number drop out
        {"amount != 5", "Anna,anna,Smith"},
        {"amount > 1,000", kEveryone},  // no number: compared as texts
        {"name = 'Smith'", "Smith"},
        {"name = Smith", "Smith"},
        {"name = \"Smith\"", "Smith"},
        {"name = smith", ""},
        {"name > Carl", "anna,Smith,Dan"},
        {"day >= 2024-01-01", "anna,Smith,Carl"},
        {"score = 5", "Anna,Smith"},
        {"score = nan", ""},
        {"score <> nan", "Anna,anna,Smith,Dan"},
        {"score >= -1e0", "Anna,anna,Smith,Dan"},
        {"region = nan", ""},  // "nan" reads as a number, and no region has one
        {"code = A.1", "Carl"},
        {"\xE3\x80\x80name = Anna\xE3\x80\x80", "Anna"},
    });
}

TEST(FilterComparison, OperatorOrderAndUnreadableParts) {
    // Column names ignore case, unlike the values they are compared with. Broken conditions keep
    // the whole table, except a lone quote, which is still a readable comparison.
    check({
        {"name = a<b", kEveryone},  // "<" is tried before "=": the field "name = a" is no column
        {"=5", kEveryone},
        {"name Anna", kEveryone},
        {"nosuch = 1", kEveryone},
        {"NAME = Anna", "Anna"},
        {"Amount >= 150", "Smith"},
        {"", kEveryone},
        {"   ", kEveryone},
        {"name IN (", kEveryone},
        {"name IN ()", kEveryone},
        {"name LIKE", kEveryone},
        {"(((", kEveryone},
        {")))", kEveryone},
        {"name LIKE '\xff%'", kEveryone},  // a pattern that is no UTF-8 cannot be compiled
        {"name = '", ""},                  // compares with the empty text
    });
}

TEST(FilterInList, ItemsAndTheirTexts) {
    // Items are matched against the cell's text, and a Null cell reads "nan", so Smith passes NOT
    // IN (North). An empty pair of parentheses is unreadable and keeps everyone, but a list
    // holding just a blank or empty items is valid and matches nobody.
    check({
        {"region IN ('North', 'South')", "Anna,anna,Bob"},
        {"region in (North,South)", "Anna,anna,Bob"},
        {"region NOT IN (North)", "anna,Smith,Carl,Dan"},
        {"region not in (North)", "anna,Smith,Carl,Dan"},
        {"region IN (nan)", "Smith"},
        {"score IN (5)", "Smith"},  // an Int 5 reads "5", a Float 5 reads "5.0"
        {"score IN (5.0)", "Anna"},
        {"region IN ( )", ""},
        {"region IN ('', \"\")", ""},
        {"region NOT IN ('')", kEveryone},
        {"region IN (North,,South)", "Anna,anna,Bob"},
        {"nosuch IN (North)", kEveryone},
        // Parentheses shield OR inside the list from splitting.
        {"name IN (Anna, x OR y)", "Anna"},
    });
}

TEST(FilterLike, WildcardsAndLiterals) {
    // % stands for any run of characters and _ for exactly one: 'A_1' finds AB1 and A.1 but not
    // A1. The keywords ignore case, the patterns do not, so n% misses North.
    check({
        {"name LIKE 'A%'", "Anna"},
        {"name like A%", "Anna"},
        {"code LIKE '_1'", "Anna,anna,Dan"},
        {"code LIKE 'A_1'", "Smith,Carl"},
        {"code LIKE 'A.%'", "Carl"},  // the dot is a literal
        {"name NOT LIKE 'A%'", "anna,Smith,Bob,Carl,Dan"},
        {"region LIKE %", "Anna,anna,Smith,Bob,Carl,Dan"},
        {"region LIKE n%", "Smith"},  // a Null cell reads "nan"
    });
}

TEST(FilterCompound, OrOfAndsInInputOrder) {
    // AND binds tighter than OR. In the first case Bob is in the North but has no amount, leaving
    // Anna and Dan, in table order although Dan is named first. Parentheses do not group: they
    // hide the OR, and the whole text becomes one unreadable piece. An unreadable piece keeps all
    // rows, so it decides an OR but changes nothing in an AND.
    check({
        {"name = Dan OR region = North AND amount >= 50", "Anna,Dan"},
        {"name = Dan or name = Anna", "Anna,Dan"},
        {"region = North AND amount >= 50", "Anna"},
        {"region = North and amount >= 50", "Anna"},
        {"amount=50AND name=Anna", ""},  // no blank before AND: one comparison
        {"(name = Anna OR name = Dan)", kEveryone},
        {"name = Anna OR  OR name = Dan", kEveryone},
        {"name = Anna AND nosuch = 1", "Anna"},
        {"name = Anna AND  AND amount = 50", "Anna"},
    });
}

TEST(FilterParams, ReferencesAreSubstitutedFirst) {
    ParamValues params = {{"region", "North"}, {"名", "Smith"}};
    EXPECT_EQ(filtered("region = |region|", params), "Anna,Bob");
    EXPECT_EQ(filtered("name = |名|", params), "Smith");
    // The reference is replaced inside the list as well, giving (North, South).
    EXPECT_EQ(filtered("region IN (|region|, South)", params), "Anna,anna,Bob");
    // Bars around something that is no name stay as written.
    EXPECT_EQ(filtered("name = |1x|", params), "");
}

TEST(FilterAliases, FieldsByQueryNameOrAlias) {
    DataFrame df;
    df.columns = {"p_xiaoshoue", "region"};
    df.rows = {{i(50), s("North")}, {i(150), s("South")}};
    // Maps each alias to the column name the query returns; a condition may use either one, and
    // the query name in any case.
    const ColumnAliasMap aliases{{"销售额", "p_xiaoshoue"}, {"region", "region"}};
    for (const char* condition : {"销售额 >= 100", "p_xiaoshoue >= 100", "P_XIAOSHOUE >= 100"}) {
        DataFrame out = apply_filter_option(df, condition, ParamValues::object(), aliases);
        ASSERT_EQ(out.rows.size(), 1u) << condition;
        EXPECT_EQ(out.rows[0][1], s("South"));
        // Filtering by alias must not rename the columns of the result.
        EXPECT_EQ(out.columns, df.columns);
    }
}

TEST(FilterSplit, SeparatorsOutsideParentheses) {
    using Pieces = std::vector<std::string>;
    struct Split {
        const char* text;
        const char* separator;
        Pieces pieces;
    };
    // Separators match in any case, and the pieces come back without surrounding blanks. A leading
    // or doubled separator leaves an empty piece, a trailing one does not. An unmatched closing
    // parenthesis must not count as a level, or "x) OR (y" would stay whole. Splitting at AND
    // leaves an OR in the piece, so OR has to be split first for AND to bind tighter.
    const Split cases[] = {
        {"a OR b", " OR ", {"a", "b"}},
        {"a oR b", " OR ", {"a", "b"}},
        {"(a OR b) OR c", " OR ", {"(a OR b)", "c"}},
        {"a OR  OR b", " OR ", {"a", "", "b"}},
        {" OR a", " OR ", {"", "a"}},
        {"a OR ", " OR ", {"a"}},
        {"x) OR (y", " OR ", {"x)", "(y"}},
        {"a AND b OR c", " AND ", {"a", "b OR c"}},
        {"aORb", " OR ", {"aORb"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_top_level(c.text, c.separator), c.pieces) << c.text;
}

}  // namespace
}  // namespace tbn::engine
