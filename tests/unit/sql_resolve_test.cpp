/*
 * Checks how parameter values are written into SQL so that they stay values in each dialect. Most
 * tests hand a table of SQL, parameters and expected text to one helper, which resolves each entry
 * for a given dialect and compares the result. The expected form depends on where the reference
 * stands: open SQL, a string, a quoted name or a comment. Further tests cover the parts around
 * this, namely filling in missing values, evaluating expressions, parsing declarations and picking
 * the dialect. A final random run looks for text that is changed without cause.
 */
#include "engine/sql_resolve.h"

#include <gtest/gtest.h>

#include <random>

#include "util/json.h"

namespace tbn::engine {
namespace {

// One input and its exact output; blanks and quotes count, since the strings are compared whole.
struct ResolveCase {
    std::string sql;
    Json params;
    std::string expected;
};

// The comparison sits in this helper, so a failure would point at the same line for every case.
// The trace adds the SQL and the parameters that tell the cases apart.
void expect_resolves(const std::vector<ResolveCase>& cases, SqlDialect dialect) {
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.sql + "  with  " + c.params.dump());
        EXPECT_EQ(resolve_sql(c.sql, c.params, dialect), c.expected);
    }
}

// In open SQL, ${} quotes even a number ('7'), while pipes and {%= %} leave a plain number bare.
// Inside a string the value gets no quotes of its own, only its inner quotes are doubled, so it's
// becomes it''s. A ${} reference in a line comment is replaced by nothing.
TEST(SqlResolve, ReferencesByReadingState) {
    const Json region = {{"region", "East"}};
    // The value 1,2,3 reads as a list of numbers and stays bare, but the blank in "1, 2" turns it
    // into one literal. |year-1| subtracts, giving 2023 from 2024, whereas ${region-2} just drops
    // the suffix. 7.50 keeps its digits as sent, and 1e5 is quoted. Apostrophes in comments and in
    // double-quoted names open no string, so a reference after them is still quoted. An empty ${}
    // stays as it is.
    expect_resolves(
        {
            {"", region, ""},
            {"SELECT 1", region, "SELECT 1"},
            {"a = ${}", region, "a = ${}"},
            {"r = ${region}", region, "r = 'East'"},
            {"r = ${region-2}", region, "r = 'East'"},
            {"r = ${ region : select(a,b) }", region, "r = 'East'"},
            {"x = ${x}", Json::object(), "x = ''"},
            {"x = ${x}", {{"x", nullptr}}, "x = ''"},
            {"x = ${x}", {{"x", true}}, "x = 'True'"},
            {"x = ${x}", {{"x", 7}}, "x = '7'"},
            {"x = ${x}", {{"x", Json::array({"a", "b"})}}, R"(x = '["a","b"]')"},
            {"n LIKE '%${name}%'", {{"name", "ab"}}, "n LIKE '%ab%'"},
            {"id = |id|", {{"id", 7}}, "id = 7"},
            {"id = |id|", {{"id", "North East"}}, "id = 'North East'"},
            {"id = |id|", {{"id", "7.50"}}, "id = 7.50"},
            {"id = |id|", {{"id", "1e5"}}, "id = '1e5'"},
            {"id IN (|id|)", {{"id", "1,2,3"}}, "id IN (1,2,3)"},
            {"id IN (|id|)", {{"id", "1, 2"}}, "id IN ('1, 2')"},
            {"y = |year-1|", {{"year", 2024}}, "y = 2023"},
            {"r = |region:select(East,West)|", region, "r = 'East'"},
            {"|zz|", Json::object(), "''"},
            {"{%= zz %}", Json::object(), "''"},
            {"a||b||c", {{"b", 5}}, "a|5|c"},
            {"a || b", {{"b", 5}}, "a || b"},
            {"{%= year %} - 1", {{"year", 2024}}, "2024 - 1"},
            {"year = {%= year %}", {{"year", 2024}}, "year = 2024"},
            {"name = '{%= n %}'", {{"n", "it's"}}, "name = 'it''s'"},
            {"d = '{%= department %}'", {{"department", "O'Hara"}}, "d = 'O''Hara'"},
            {"-- region ${region}", region, "-- region "},
            {"-- it's\nid = |id|", {{"id", "x"}}, "-- it's\nid = 'x'"},
            {"/* it's */ id = |id|", {{"id", "x"}}, "/* it's */ id = 'x'"},
            {"SELECT \"{%= c %}\"", {{"c", "a\"b"}}, "SELECT \"a\"\"b\""},
            {"SELECT \"it's\", |id|", {{"id", "x"}}, "SELECT \"it's\", 'x'"},
            {"x = {%= IF(1, ')', 2) %}", Json::object(), "x = ')'"},
            {"x = {%=\n 1 +\n 2 %}", Json::object(), "x = 3"},
            {"x = {%=%}", Json::object(), "x = ''"},
            {"x = {%= ${n} + 1 %}", {{"n", 5}}, "x = 6"},
            {"r IN ({%= LISTVALUES(|regions|) %})",
             {{"regions", "East,West"}},
             "r IN ('East','West')"},
            {"x = YEAR(d)", Json::object(), "x = YEAR(d)"},
            {"'${a}' || {%= 'q' %}", {{"a", "it's"}}, "'it''s' || 'q'"},
            {"{%= |a| %}", {{"a", "x y"}}, "'x y'"},
            {"'{%= |a| %}'", {{"a", "x y"}}, "'x'"},
        },
        SqlDialect::Standard);
}

// A parameter the SQL names is '' when the request leaves it out or sends null, in every
// reference form; what is no parameter name still reads as an expression.
TEST(SqlResolve, MissingAndNullParametersAreEmpty) {
    // One reference of each form, so a single case shows whether the three agree on a missing
    // value.
    const std::string all = "SELECT ${a} AS a, |b| AS b, {%= c %} AS c";
    const std::string empty = "SELECT '' AS a, '' AS b, '' AS c";
    // Parameters sent as a JSON array hold no names and count as none sent. LISTVALUES of a
    // missing value gives '' rather than nothing, which keeps IN ('') valid SQL. The last case
    // shows that a+b, which discovery reports as a name, is still computed as 3 when a and b are
    // given.
    expect_resolves(
        {
            {all, Json::object(), empty},
            {all, {{"a", nullptr}, {"b", nullptr}, {"c", nullptr}}, empty},
            {all, Json::array(), empty},
            {all, {{"a", 1}, {"b", 2}, {"c", "x"}}, "SELECT '1' AS a, 2 AS b, 'x' AS c"},
            {"qty >= |min_qty:integer|", Json::object(), "qty >= ''"},
            {"r IN ({%= LISTVALUES(|regions|) %})", Json::object(), "r IN ('')"},
            {"r IN ({%= LISTVALUES(|regions|) %})", {{"regions", nullptr}}, "r IN ('')"},
            {"r = '{%= r %}'", {{"r", nullptr}}, "r = ''"},
            {"y = |year-1|, z = {%= year %}", {{"year", 2024}}, "y = 2023, z = 2024"},
            {"s = {%= a+b %}", {{"a", 1}, {"b", 2}}, "s = 3"},
        },
        SqlDialect::Standard);
}

// Names that are missing or null get an empty string, and given values the SQL does not use, such
// as z, are kept. |a-1| refers to a again, so it adds no second key. Neither d+e nor the
// blank-separated f g gets a key, which leaves them to be read as expressions.
TEST(SqlResolve, FilledValuesNameEachParameterOnce) {
    const Json filled = with_sql_params_filled("|a| ${b} {%= c %} |a-1| {%= d+e %} ${ f g }",
                                               {{"b", nullptr}, {"z", 3}});
    EXPECT_EQ(filled, (Json{{"b", ""}, {"z", 3}, {"c", ""}, {"a", ""}})) << filled.dump();
}

TEST(SqlResolve, SubstitutedTextIsNeverScannedAgain) {
    // Resolving takes one pass over the original SQL. If the output were scanned again, the value
    // |b| would be taken for a reference to b and replaced by ''. The end of a marker is likewise
    // found before values go in, so a value of %} does not close it early.
    expect_resolves(
        {
            // Two values cannot form a marker that swallows the SQL between them.
            {"a = '${x}' OR b = '${y}'", {{"x", "{%="}, {"y", "%}"}}, "a = '{%=' OR b = '%}'"},
            {"a = |x| OR b = |y|", {{"x", "|x:t("}, {"y", ")|"}}, "a = '|x:t(' OR b = ')|'"},
            {"a = '${x}'", {{"x", "|b|"}}, "a = '|b|'"},
            {"a = ${x}", {{"x", "${y}"}, {"y", "1"}}, "a = '${y}'"},
            {"a = {%= |x| %}", {{"x", "%}"}}, "a = '%}'"},
            // A reference nested in a marker still resolves first.
            {"a = {%= |n| * 2 %}", {{"n", 4}}, "a = 8"},
        },
        SqlDialect::Standard);
}

// Without the parentheses, 100-|d| with -1 would become 100--1, and the two dashes can start a
// comment that hides the rest of the line. In a list each negative item gets its own pair, so -1,2
// becomes (-1),2.
TEST(SqlResolve, NegativeNumbersStayNumbers) {
    expect_resolves(
        {
            {"SELECT 100-|d|", {{"d", -1}}, "SELECT 100-(-1)"},
            {"SELECT 100-|d|", {{"d", "-2.5"}}, "SELECT 100-(-2.5)"},
            {"x IN (|d|)", {{"d", "-1,2"}}, "x IN ((-1),2)"},
            {"SELECT 100-{%= d %}", {{"d", -1}}, "SELECT 100-(-1)"},
        },
        SqlDialect::Standard);
}

// In MySQL a backslash escapes the next character of a string, so it is doubled along with the
// quote. Otherwise a value ending in a backslash would escape the closing quote and let the string
// run on into the SQL.
TEST(SqlResolve, MySqlQuoting) {
    expect_resolves(
        {
            {"a = ${x}", {{"x", "\\' OR 1=1 -- "}}, "a = '\\\\'' OR 1=1 -- '"},
            {"a = 'p${x}'", {{"x", "b\\'"}}, "a = 'pb\\\\'''"},
            {"a = \"${x}\"", {{"x", "q\"\\"}}, "a = \"q\"\"\\\\\""},
            {"SELECT `${x}`", {{"x", "c`d"}}, "SELECT `c``d`"},
            {"# it's\nid = |id|", {{"id", "x"}}, "# it's\nid = 'x'"},
            {"SELECT 1--'\n, |id|", {{"id", "x"}}, "SELECT 1--'\n, x"},
            {"SELECT 1 -- it's\n, |id|", {{"id", "x"}}, "SELECT 1 -- it's\n, 'x'"},
            {"/*! 'a */ |id|", {{"id", "x"}}, "/*! 'a */ x"},
            {"'a\\'|id|'", {{"id", "x'"}}, "'a\\'x'''"},
            {"r IN (|r|)", {{"r", "'a\\','b'"}}, "r IN ('a\\\\','b')"},
            // A reference right after an escaping backslash would lose its first character to
            // the escape: the escaped character is text, not the start of a reference.
            {"'a\\${x}'", {{"x", "'"}}, "'a\\${x}'"},
        },
        SqlDialect::MySql);
}

// Postgres treats backslashes as escapes in E'' strings but not in plain ones, so the value \'
// becomes \\'' in the first and \'' in the second.
TEST(SqlResolve, PostgresQuoting) {
    // A blank goes between E and a quoted value, as E'...' would turn the plain literal into an
    // escape string. The blank in $a 5$ likewise prevents $a5$, which would read as a dollar-quote
    // tag. Dollar-quoted text has no escapes, so y goes in as it is, and the value $t$, which
    // would end the text, is left out. Block comments nest, so the apostrophe in it's is still
    // inside one.
    expect_resolves(
        {
            {"a = E'${x}'", {{"x", "\\'"}}, "a = E'\\\\'''"},
            {"a = E|x|", {{"x", "\\' OR 1=1 --"}}, "a = E '\\'' OR 1=1 --'"},
            {"a = $$ it's $$ || |x|", {{"x", "y"}}, "a = $$ it's $$ || 'y'"},
            {"a = $t$ |x| $t$", {{"x", "y"}}, "a = $t$ y $t$"},
            {"a = $t$ |x| $t$", {{"x", "$t$"}}, "a = $t$  $t$"},
            {"a = $a|n|$", {{"n", 5}}, "a = $a 5$"},
            {"/* a /* b */ it's */ |x|", {{"x", "y"}}, "/* a /* b */ it's */ 'y'"},
            {"\"co\"\"l\" = |x|", {{"x", "y"}}, "\"co\"\"l\" = 'y'"},
            {"a = |x|", {{"x", "\\'"}}, "a = '\\'''"},
        },
        SqlDialect::Postgres);
}

TEST(SqlResolve, SqlServerAndSqliteNames) {
    // A bracketed name ends at a single ], so ] in a value is doubled: a]b becomes a]]b. Block
    // comments nest here too, and an N before the string does not change how the value is escaped.
    expect_resolves(
        {
            {"SELECT [${x}]", {{"x", "a]b"}}, "SELECT [a]]b]"},
            {"SELECT [it's], |x|", {{"x", "y"}}, "SELECT [it's], 'y'"},
            {"a = N'${x}'", {{"x", "'"}}, "a = N''''"},
            {"/* /* */ it's */ |x|", {{"x", "y"}}, "/* /* */ it's */ 'y'"},
        },
        SqlDialect::SqlServer);
    // SQLite accepts both brackets and backticks around names, so an apostrophe in either opens no
    // string. Backslashes are ordinary characters and stay single.
    expect_resolves(
        {
            {"SELECT [it's], `it's`, |x|", {{"x", "y"}}, "SELECT [it's], `it's`, 'y'"},
            {"SELECT `${x}`", {{"x", "c`d"}}, "SELECT `c``d`"},
            {"a = '${x}'", {{"x", "\\'"}}, "a = '\\'''"},
        },
        SqlDialect::Sqlite);
}

// A value that reads as well-formed string literals, with blanks inside them or around the
// commas, is a list; anything else is one literal. Items are quoted again for the dialect.
TEST(SqlResolve, ListsOfLiteralsWithBlanks) {
    // The expected text includes the parentheses of the IN clause, so it shows where the value's
    // own text begins and ends.
    struct ListCase {
        std::string value;
        std::string expected;        // every dialect but MySQL
        // The word "same" marks cases whose MySQL result equals the expected one; a case gives its
        // own text just where the value holds a backslash.
        std::string mysql = "same";  // MySQL doubles backslashes too
    };
    // Blanks between items vanish, but those inside an item stay. Each item is unquoted and quoted
    // again, so 'it''s here' comes out as it went in. A backslash in the value does not escape its
    // closing quote, even for MySQL, which is why 'a\', 'b' reads as two items. A blank before the
    // first item or after the last, or a trailing comma, is enough to make the whole value one
    // literal.
    const std::vector<ListCase> cases = {
        {"'Rock And Roll','Jazz'", "('Rock And Roll','Jazz')"},
        {"'New York' , 'North America'", "('New York','North America')"},
        {"'a',\t'b'", "('a','b')"},
        {"'it''s here', ' '", "('it''s here',' ')"},
        {"'', 'x'", "('','x')"},
        {"'a\\', 'b'", "('a\\','b')", "('a\\\\','b')"},
        // Not a list: one literal, so nothing of the value becomes SQL.
        {"x') OR ('1'='1", "('x'') OR (''1''=''1')"},
        {"'x') OR ('1'='1'", "('''x'') OR (''1''=''1''')"},
        {"'a', 'b') OR ('1'='1'", "('''a'', ''b'') OR (''1''=''1''')"},
        {"'a' OR 'b'", "('''a'' OR ''b''')"},
        {"'a', b", "('''a'', b')"},
        {"'a' , 'b' ", "('''a'' , ''b'' ')"},
        {" 'a','b'", "(' ''a'',''b''')"},
        {"'a',", "('''a'',')"},
        {"'a' -- ", "('''a'' -- ')"},
        {"'a', -- 'b'", "('''a'', -- ''b''')"},
        {"'a' /* ,'b' */", "('''a'' /* ,''b'' */')"},
        {"'", "('''')"},
        {"'a b", "('''a b')"},
        {"'a\\' , 'b' OR 1=1 -- '", "('''a\\'' , ''b'' OR 1=1 -- ''')",
         "('''a\\\\'' , ''b'' OR 1=1 -- ''')"},
    };
    for (SqlDialect dialect : {SqlDialect::Standard, SqlDialect::Sqlite, SqlDialect::MySql,
                               SqlDialect::Postgres, SqlDialect::SqlServer}) {
        for (const ListCase& c : cases) {
            // The dialect appears as its enum number, since the same value runs once per dialect.
            SCOPED_TRACE(c.value + "  dialect " + std::to_string(static_cast<int>(dialect)));
            const std::string& expected =
                dialect == SqlDialect::MySql && c.mysql != "same" ? c.mysql : c.expected;
            EXPECT_EQ(resolve_sql("n IN (|v|)", {{"v", c.value}}, dialect), "n IN " + expected);
        }
        // LISTVALUES quotes each item; blanks inside items keep the list a list.
        EXPECT_EQ(resolve_sql("n IN ({%= LISTVALUES(|g:multiselect(Rock,Jazz,Rock And Roll)|) %})",
                              {{"g", "Rock And Roll,Jazz"}}, dialect),
                  "n IN ('Rock And Roll','Jazz')");
        // LISTVALUES splits at the comma and trims each part before quoting it. Quotes in the
        // value are data here, so the first part, x') OR ('1'='1, becomes one literal with its
        // quotes doubled.
        EXPECT_EQ(resolve_sql("n IN ({%= LISTVALUES(|g|) %})",
                              {{"g", "x') OR ('1'='1, Laptop Pro"}}, dialect),
                  "n IN ('x'') OR (''1''=''1','Laptop Pro')");
    }
}

// Mixed-case spellings and the aliases mariadb, postgres and mssql are accepted. A type without a
// dialect of its own, such as oracle, falls back to Standard.
TEST(SqlResolve, DialectOfDbType) {
    EXPECT_EQ(sql_dialect_for_db_type("MariaDB"), SqlDialect::MySql);
    EXPECT_EQ(sql_dialect_for_db_type("mysql"), SqlDialect::MySql);
    EXPECT_EQ(sql_dialect_for_db_type("postgresql"), SqlDialect::Postgres);
    EXPECT_EQ(sql_dialect_for_db_type("postgres"), SqlDialect::Postgres);
    EXPECT_EQ(sql_dialect_for_db_type("mssql"), SqlDialect::SqlServer);
    EXPECT_EQ(sql_dialect_for_db_type("SqlServer"), SqlDialect::SqlServer);
    EXPECT_EQ(sql_dialect_for_db_type("sqlite"), SqlDialect::Sqlite);
    EXPECT_EQ(sql_dialect_for_db_type("oracle"), SqlDialect::Standard);
    // Sources that are empty or nearly so are enough here, as the dialect follows from the type of
    // source rather than from its connection details.
    EXPECT_EQ(sql_dialect_for_source(SqliteSource{"a.db", {}}), SqlDialect::Sqlite);
    EXPECT_EQ(sql_dialect_for_source(MySqlSource{}), SqlDialect::MySql);
    EXPECT_EQ(sql_dialect_for_source(PostgresSource{}), SqlDialect::Postgres);
    EXPECT_EQ(sql_dialect_for_source(SqlServerSource{}), SqlDialect::SqlServer);
}

TEST(SqlResolve, ParamExpressions) {
    // The blanks around ann must survive UPPER, which shows that values are not trimmed, though
    // blanks around an expression are.
    const Json params = {{"year", 2024}, {"name", " ann "}};
    // A blank expression gives no value at all, whereas an unknown function gives an empty string;
    // callers can tell the two apart.
    EXPECT_EQ(eval_param_expr("   ", params), std::nullopt);
    EXPECT_EQ(eval_param_expr(" year ", params), "2024");
    EXPECT_EQ(eval_param_expr("UNKNOWN(1)", params), "");
    EXPECT_EQ(eval_param_expr("UPPER(name)", params), " ANN ");
    // Arguments are trimmed and joined as written: the unknown name a stays as text, the empty
    // argument adds nothing and 'b' keeps its quotes.
    EXPECT_EQ(eval_param_expr("CONCAT( a , , 'b')", params), "a'b'");
    EXPECT_EQ(eval_param_expr("year + 1", params), "2025");
    // The clock moves, so just the length is checked: 19 characters, as in 2024-01-01 10:00:00.
    EXPECT_EQ(eval_param_expr("NOW()", params)->size(), 19u);
}

// Document text gets the bare value without SQL quoting. The value of s looks like a marker itself
// and must come out unchanged, since results are not evaluated again. An empty marker gives
// nothing, and {% without the equals sign is plain text.
TEST(SqlResolve, ValueMarkersInDocumentText) {
    const Json params = {{"a", 1}, {"b", 2}, {"s", "{%= a %}"}};
    EXPECT_EQ(eval_value_marker("Total: {%= a + b %}", params), "Total: 3");
    EXPECT_EQ(eval_value_marker("plain {% x %}", params), "plain {% x %}");
    EXPECT_EQ(eval_value_marker("{%= s %} and {%=%}", params), "{%= a %} and ");
}

TEST(SqlResolve, Declarations) {
    using Options = std::optional<std::vector<std::string>>;
    // Types are lowercased, while quotes around options and empty options are dropped. If the part
    // after the colon is malformed, as in n:int( or a:b:c, the name is kept and the type falls
    // back to string. A colon inside parentheses does not separate name and type, so f(a:b):int is
    // named f(a:b).
    const std::vector<std::tuple<std::string, std::string, std::string, Options>> cases = {
        {"region:Select('East', West, ,North)", "region", "select",
         std::vector<std::string>{"East", "West", "North"}},
        {"n:int(", "n", "string", std::nullopt},
        {"a:b:c", "a", "string", std::nullopt},
        {" year ", "year", "string", std::nullopt},
        {"r:select()", "r", "select", std::vector<std::string>{}},
        {"r : list ( \"'a'\" , b )", "r", "list", std::vector<std::string>{"a", "b"}},
        {"f(a:b):int", "f(a:b)", "int", std::nullopt},
    };
    for (const auto& [text, name, type, options] : cases) {
        SCOPED_TRACE(text);
        const ParamDecl decl = parse_param_decl(text);
        EXPECT_EQ(decl.name, name);
        EXPECT_EQ(decl.type, type);
        EXPECT_EQ(decl.options, options);
    }
    // Just the last dash with digits after it is removed, so a-1-2 keeps its -1, and a dash
    // without digits stays. Digits of other scripts count too: the last of these cases uses
    // Arabic-Indic ones.
    EXPECT_EQ(strip_numeric_suffix("year-1"), "year");
    EXPECT_EQ(strip_numeric_suffix("a-1-2"), "a-1");
    EXPECT_EQ(strip_numeric_suffix("year-"), "year-");
    EXPECT_EQ(strip_numeric_suffix("year-\u0661\u0662"), "year");
    EXPECT_EQ(quote_sql_literal("O'Hara"), "'O''Hara'");
    EXPECT_EQ(quote_sql_literal(""), "''");
    // Naming the MySQL dialect doubles the backslash as well as any quote.
    EXPECT_EQ(quote_sql_literal("a\\b", SqlDialect::MySql), "'a\\\\b'");
}

}  // namespace
}  // namespace tbn::engine

namespace tbn::engine {
namespace {

// Random texts from SQL's awkward pieces: without references they come back byte for byte,
// and with references no dialect crashes or loops.
TEST(SqlResolve, RandomTextsSurviveEveryDialect) {
    // None of these pieces contains a pipe or an opening brace, so joining them by chance cannot
    // form a reference. The \xFF byte is not valid UTF-8 and must still come back unchanged.
    const std::vector<std::string> plain = {"'",  "\"", "`", "[",   "]", "--", "-",   "#",
                                            "/*", "*/", "$", "$t$", "E", "\\", "\n",  "\r",
                                            " ",  "a",  "1", "%}",  "}", "中", "\xFF"};
    // Some of these are left open on purpose, to see that the search for an end stops when there
    // is none.
    const std::vector<std::string> refs = {"${v}", "|v|", "{%= v %}", "{%=", "|w:t(a)|", "${"};
    // The value of v holds closing characters of several quoting styles, and w is negative so that
    // the parenthesised form is reached.
    const nlohmann::ordered_json params = {{"v", "x'\\\"]`$t$ -1"}, {"w", -1}};
    // A fixed seed makes the generator produce the same texts on each run, so a failure can be
    // repeated.
    std::mt19937 random(20261215);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        std::string with_refs;
        const int pieces = static_cast<int>(random() % 20);
        for (int i = 0; i < pieces; ++i) {
            const std::string& piece = plain[random() % plain.size()];
            text += piece;
            // About one piece in four is replaced by a reference; the others match the plain text.
            with_refs += random() % 4 == 0 ? refs[random() % refs.size()] : piece;
        }
        for (SqlDialect dialect : {SqlDialect::Standard, SqlDialect::Sqlite, SqlDialect::MySql,
                                   SqlDialect::Postgres, SqlDialect::SqlServer}) {
            ASSERT_EQ(resolve_sql(text, params, dialect), text);
            (void)resolve_sql(with_refs, params, dialect);
        }
    }
}

}  // namespace
}  // namespace tbn::engine
