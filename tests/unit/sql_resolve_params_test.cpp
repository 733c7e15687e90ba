/*
 * Checks how parameters are found in SQL text and how their values are validated by declared type.
 * Discovery cases pair SQL with the JSON text of the expected list, so names, types, options and
 * their order are compared at once. Validation cases pair a type, a value and optional choices
 * with the expected message. Both tests walk a table of cases and share no state.
 */
#include <gtest/gtest.h>

#include "engine/sql_resolve.h"
#include "util/json.h"

namespace tbn::engine {
namespace {

Json discovered(std::string_view sql) {
    return Json(discover_sql_params(sql));
}

// References written as ${} or {%= %} are collected before those in pipes, and the first one met
// fixes the type. So "|year:year| ${year}" yields a string, because the untyped ${year} is met
// first. A suffix such as -1 is dropped from the name. Inside a marker, blanks around an operator,
// a call or a comma mean that no parameter is named, though a+b without blanks still counts as a
// name.
TEST(SqlParams, DiscoveryOrderAndFirstDeclaration) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "[]"},
        {"SELECT 1", "[]"},
        {"a = ${a} AND b = |b:integer| AND c = {%= c %}",
         R"([{"name":"a","type":"string","options":null},{"name":"c","type":"string","options":null},)"
         R"({"name":"b","type":"integer","options":null}])"},
        {"|year:year| ${year}", R"([{"name":"year","type":"string","options":null}])"},
        {"|year| ... |year:year|", R"([{"name":"year","type":"string","options":null}])"},
        {"|year:year| ... |year|", R"([{"name":"year","type":"year","options":null}])"},
        {"|year| ... |year-1|", R"([{"name":"year","type":"string","options":null}])"},
        {"{%= year-1 %}", R"([{"name":"year","type":"string","options":null}])"},
        {"|region:Select(East, 'West')|",
         R"([{"name":"region","type":"select","options":["East","West"]}])"},
        {"|region:select()|", R"([{"name":"region","type":"select","options":[]}])"},
        {"|region:select|", R"([{"name":"region","type":"select","options":null}])"},
        {"|年份:year|", R"([{"name":"年份","type":"year","options":null}])"},
        {"{%= |a| & |b| %}",
         R"([{"name":"a","type":"string","options":null},{"name":"b","type":"string","options":null}])"},
        {"{%= a+b %}", R"([{"name":"a+b","type":"string","options":null}])"},
        {"{%= year + 1 %} {%= YEAR(d) %} {%= a,b %}", "[]"},
        {"${ } ${-1}", "[]"},
    };
    for (const auto& [sql, expected] : cases) {
        SCOPED_TRACE(sql);
        // The dumped text tells null options (no list declared) from [] (an empty list declared).
        EXPECT_EQ(discovered(sql).dump(), expected);
    }
}

// Absent options stand for a declaration without a list, and an absent message stands for an
// accepted value.
struct ValidateCase {
    std::string type, value;
    std::optional<std::vector<std::string>> options;
    std::optional<std::string> message;
};

TEST(SqlParams, ValidationByType) {
    const std::vector<std::string> ab = {"A", "B"};
    // Out of order and with a duplicate: the expected message still names A and B once each, while
    // the invalid C is repeated as often as it was sent.
    const std::vector<std::string> bab = {"B", "A", "B"};
    // The refused value is appended unchanged, so the blanks around 2024 show up in the message.
    const std::string year_message = "Must be a 4-digit year between 1900-9999: ";
    const std::string month_message = "Must be a month between 1-12: ";
    // A blank year passes, but blanks around its digits do not, while float tolerates them around
    // 3.5. Types such as int or day have no rule here, so their text is accepted.
    const std::vector<ValidateCase> cases = {
        {"year", "2024", {}, {}},
        {"year", "1900", {}, {}},
        {"year", "   ", {}, {}},
        {"year", "1899", {}, year_message + "1899"},
        {"year", "10000", {}, year_message + "10000"},
        {"year", "24", {}, year_message + "24"},
        {"year", " 2024", {}, year_message + " 2024"},
        {"year", "2024 ", {}, year_message + "2024 "},
        {"year", "２０２４", {}, year_message + "２０２４"},
        {"YEAR", "1899", {}, year_message + "1899"},
        {"month", "1", {}, {}},
        {"month", "09", {}, {}},
        {"month", "12", {}, {}},
        {"month", "0", {}, month_message + "0"},
        {"month", "13", {}, month_message + "13"},
        {"month", "001", {}, month_message + "001"},
        {"integer", "-5", {}, {}},
        {"integer", "007", {}, {}},
        {"integer", "5.0", {}, "Must be an integer: 5.0"},
        {"integer", "+5", {}, "Must be an integer: +5"},
        {"float", " 3.5 ", {}, {}},
        {"float", "1e3", {}, {}},
        {"float", "-0", {}, {}},
        {"float", "abc", {}, "Must be a number: abc"},
        {"select", "A", ab, {}},
        {"select", "a", ab, R"(Must be one of ["A", "B"]: a)"},
        {"listbox", " A", ab, R"(Must be one of ["A", "B"]:  A)"},
        {"select", "C", {}, "Must be one of []: C"},
        {"select", "x", std::vector<std::string>{"q\"\\\n"}, R"(Must be one of ["q\"\\\n"]: x)"},
        {"multiselect", "A, B", bab, {}},
        {"multiselect", "A,C,,C", bab,
         R"(Contains invalid option ["C", "C"]. Allowed: ["A", "B"])"},
        {"int", "anything", {}, {}},
        {"number", "x", {}, {}},
        {"", "x", {}, {}},
        {"day", "x", {}, {}},
    };
    for (const ValidateCase& c : cases) {
        SCOPED_TRACE(c.type + ": «" + c.value + "»");
        EXPECT_EQ(validate_param_values(c.type, c.value, c.options), c.message);
    }
}

}  // namespace
}  // namespace tbn::engine
