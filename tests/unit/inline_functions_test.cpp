/*
 * Pins the exact text that call_inline_function gives for a function name and a list of string
 * arguments, and the results of two helpers called directly, parse_date_text and
 * format_number_text. Fixed inputs sit in tables that a loop runs row by row; the rows share no
 * state, so their order is free. Functions that read the clock cannot have fixed answers, so they
 * are compared with the local time taken inside the test. The last test guards the size of what
 * REPLACE may build.
 */
#include "engine/inline_functions.h"

#include <gtest/gtest.h>

#include <ctime>

namespace tbn::engine {
namespace {

// One call and its answer. Since `expected` is plain text and not an optional, a row can only
// describe a name that is known; an empty `expected` means "known, and gives empty text".
struct CallCase {
    std::string name;
    std::vector<std::string> args;
    std::string expected;
};

// Bad arguments never make a known function fail here: each has a fallback that is part of its
// contract. SUBSTR with start " 2" reads from the beginning, PADZERO with width 65536 leaves "7"
// alone, and MONTHRANGETEXT brings 15 down to 12 and -4 up to 1.
TEST(InlineFunctions, WorkedResults) {
    // Rows that look odd on purpose: YYYYMM pads the month to two characters, so "3" becomes "03"
    // while "-1" already has two and stays; FORMATDATE takes the longest mark first, so "yyyyy" is
    // "yyyy" plus a literal "y", giving "2024y"; REPLACE scans left to right without overlap, so
    // "aaa" with "aa" to "b" gives "ba"; an empty search text matches at both ends and between
    // characters; LISTVALUES skips an empty argument but keeps an empty piece between commas.
    const std::vector<CallCase> cases = {
        {"YYYYMM", {"2024", "3"}, "202403"},
        {"YYYYMM", {" 2024 ", "12"}, "202412"},
        {"YYYYMM", {"2024", "x"}, "202400"},
        {"YYYYMM", {"2024", "-1"}, "2024-1"},
        {"YYYYMM", {"2024", "123"}, "2024123"},
        {"YYYYMM", {"2024", "3000000000"}, "202400"},
        {"YYYY_MM", {"2024", "3"}, "2024-03"},
        {"yyyy_mm", {"ab", " 7 "}, "ab-07"},
        {"FORMATDATE", {"2024-01-02 03:04:05", "yyyy年mm月dd日"}, "2024年01月02日"},
        {"FORMATDATE", {"2024/1/2", "yyyymmdd"}, "20240102"},
        {"FORMATDATE", {"2024-01-02", "hh:nn:ss"}, "00:00:00"},
        {"FORMATDATE", {"soon", "yyyy"}, "soon"},
        {"FORMATDATE", {"2024-01-02"}, "2024-01-02"},
        {"FORMATDATE", {"2024-01-02", "YYYY"}, "YYYY"},
        {"FORMATDATE", {"2024-01-02", "yyyyy|yyy|mmm"}, "2024y|24y|01m"},
        {"FORMATDATE", {"2024-01-02", "%A %"}, "Tuesday %"},
        {"FORMATDATE", {"2024-01-02", "%Q%"}, "%Q%"},
        {"PADZERO", {"7", "3"}, "007"},
        {"PADZERO", {"1234", "3"}, "1234"},
        {"PADZERO", {"7", "-3"}, "7"},
        {"PADZERO", {"7", " 3"}, "7"},
        {"PADZERO", {"7", "+3"}, "007"},
        {"PADZERO", {"7", "65536"}, "7"},
        {"PADZERO", {"7", "99999999999999999999"}, "7"},
        {"PADLEFT", {"7", "3"}, "007"},
        {"PADLEFT", {"7", "3", "*"}, "**7"},
        {"PADLEFT", {"7", "3", "ab"}, "aa7"},
        {"PADLEFT", {"中", "3"}, "00中"},
        {"PADLEFT", {"7", "3", " "}, "  7"},
        {"PADLEFT", {"7", "3", ""}, "007"},
        {"UPPER", {"straße"}, "STRASSE"},
        {"LOWER", {"ÀB"}, "àb"},
        {"LEN", {"中文ab"}, "4"},
        {"LEN", {" a "}, "3"},
        {"TRIM", {"  a b  "}, "a b"},
        {"TRIM", {"\u3000a\u00a0"}, "a"},
        {"SUBSTR", {"abcdef", "2", "3"}, "bcd"},
        {"SUBSTR", {"abcdef", "3"}, "cdef"},
        {"SUBSTR", {"abcdef", "0", "2"}, "ab"},
        {"SUBSTR", {"abcdef", "9"}, ""},
        {"SUBSTR", {"abcdef", " 2"}, "abcdef"},
        {"SUBSTR", {"abcdef", "2", "-1"}, "bcdef"},
        {"SUBSTR", {"abcdef", "2", " "}, "bcdef"},
        {"SUBSTR", {"中文字符", "2", "2"}, "文字"},
        {"CONCAT", {}, ""},
        {"CONCAT", {"a", " b", "c"}, "a bc"},
        {"STR", {}, ""},
        {"IF", {"0", "yes", "no"}, "no"},
        {"IF", {" ", "yes", "no"}, "no"},
        {"IF", {"0.0", "yes", "no"}, "yes"},
        {"IF", {"false", "yes", "no"}, "yes"},
        {"IF", {"1", "yes"}, "yes"},
        {"IF", {"0", "yes"}, ""},
        {"YEAR", {"2024-03-05"}, "2024"},
        {"MONTH", {"2024-03-05"}, "3"},
        {"DAY", {"20240305"}, "5"},
        {"DAY", {"2024-03-05T10:11:12"}, "5"},
        {"REPLACE", {"a-b-c", "-", "+"}, "a+b+c"},
        {"REPLACE", {"aaa", "aa", "b"}, "ba"},
        {"REPLACE", {"ab", "", "-"}, "-a-b-"},
        {"REPLACE", {"ab", "", ""}, "ab"},
        {"ABS", {"-3"}, "3"},
        {"ABS", {"-2.50"}, "2.5"},
        {"ABS", {" -4 "}, "4"},
        {"ABS", {"1e20"}, "100000000000000000000"},
        {"ABS", {"abc"}, "abc"},
        {"ABS", {" x "}, " x "},
        {"ABS", {"-0"}, "0"},
        {"MONTHRANGETEXT", {"1"}, "元"},
        {"MONTHRANGETEXT", {"3"}, "1-3"},
        {"MONTHRANGETEXT", {"3", "至"}, "元至3"},
        {"MONTHRANGETEXT", {"15"}, "1-12"},
        {"MONTHRANGETEXT", {"abc", "至"}, "元"},
        {"MONTHRANGETEXT", {"3", ""}, "13"},
        {"MONTHRANGETEXT", {"-4"}, "元"},
        {"LISTVALUES", {"a, b", "c"}, "'a','b','c'"},
        {"LISTVALUES", {"a,,b"}, "'a','','b'"},
        {"LISTVALUES", {""}, ""},
        {"LISTVALUES", {"O'Hara"}, "'O''Hara'"},
        {"LISTVALUES", {"", "x"}, "'x'"},
        {"VALUELIST", {"a b;c"}, "a,b,c"},
        {"VALUELIST", {"2024-01"}, "2024,01"},
        {"VALUELIST", {"   "}, ""},
        {"VALUELIST", {"销售 额,x"}, "销售,额,x"},
        {"VALUELIST", {}, ""},
    };
    for (const CallCase& c : cases) {
        // All rows share one EXPECT line, so the trace is what tells which call failed.
        SCOPED_TRACE(c.name + " " + ::testing::PrintToString(c.args));
        // The returned optional equals the text only when it holds a value, so a row expecting ""
        // still fails if the name is not recognised.
        EXPECT_EQ(call_inline_function(c.name, c.args), c.expected);
    }
}

// An unknown name gives nullopt, which a caller can tell apart from a function that answered with
// empty text. The last two calls show that the case of a name does not matter; they check only
// that a value is there, because its text depends on the clock.
TEST(InlineFunctions, UnknownNamesGiveNothing) {
    EXPECT_EQ(call_inline_function("FOO", {"1"}), std::nullopt);
    EXPECT_EQ(call_inline_function("", {}), std::nullopt);
    EXPECT_TRUE(call_inline_function("now", {}));
    EXPECT_TRUE(call_inline_function("Now", {}));
}

TEST(InlineFunctions, ClockFunctionsUseLocalTime) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    const std::string stamp = *call_inline_function("NOW", {});
    // "2024-01-02 03:04:05" has 19 characters: 10 for the date, a space and 8 for the time.
    ASSERT_EQ(stamp.size(), 19u) << stamp;
    EXPECT_TRUE(parse_date_text(stamp));
    // tm_year counts from 1900 and tm_mon from 0, so March 2024 is held as 124 and 2; hence the
    // additions here and below.
    EXPECT_EQ(*call_inline_function("NOW", {"yyyy"}), std::to_string(tm.tm_year + 1900));
    // DAY and MONTH fall back to the current date when their argument is empty or unreadable,
    // unlike FORMATDATE, which hands unreadable text back.
    EXPECT_EQ(*call_inline_function("DAY", {""}), std::to_string(tm.tm_mday));
    EXPECT_EQ(*call_inline_function("MONTH", {"not a date"}), std::to_string(tm.tm_mon + 1));
}

// Outer spaces are dropped and missing time parts become 0, but the rest must match to the last
// character: a fraction, a trailing "Z" or a five-digit year is refused. Values are checked
// against the calendar, so February 29 passes for 2024 and fails for 2023.
TEST(InlineFunctions, DateReading) {
    const std::vector<std::pair<std::string, std::optional<DateTime>>> cases = {
        {"2024-01-02 03:04:05", DateTime{2024, 1, 2, 3, 4, 5}},
        {" 2024-01-02 03:04 ", DateTime{2024, 1, 2, 3, 4, 0}},
        {"2024/1/2", DateTime{2024, 1, 2, 0, 0, 0}},
        {"2024/01/02 23:59:59", DateTime{2024, 1, 2, 23, 59, 59}},
        {"20240102", DateTime{2024, 1, 2, 0, 0, 0}},
        {"2024-01-02T03:04:05", DateTime{2024, 1, 2, 3, 4, 5}},
        {"2024-02-29", DateTime{2024, 2, 29, 0, 0, 0}},
        {"2023-02-29", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"2024-01-02 24:00:00", std::nullopt},
        {"2024-01-02 03:04:05.5", std::nullopt},
        {"2024-01-02Z", std::nullopt},
        {"12024-01-02", std::nullopt},
        {"", std::nullopt},
        {"soon", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_date_text(text), expected);
    }
}

TEST(InlineFunctions, NumberText) {
    EXPECT_EQ(format_number_text(3), "3");
    EXPECT_EQ(format_number_text(-2), "-2");
    EXPECT_EQ(format_number_text(-0.0), "0");
    EXPECT_EQ(format_number_text(2.5), "2.5");
    EXPECT_EQ(format_number_text(1e16), "10000000000000000");
    // Doubles of this size are 2 apart, so this value is exact; printing with 15 significant
    // digits would round it to 10000000000000000.
    EXPECT_EQ(format_number_text(9999999999999998.0), "9999999999999998");
}

}  // namespace
}  // namespace tbn::engine

namespace tbn::engine {
namespace {

// The text has 1048576 characters and the replacement 1024, so replacing every "a" would need 1
// GiB, and filling every gap slightly more. Both calls must return the input unchanged. The last
// call shows that a long replacement alone is no reason to refuse: one match gives 2 + 1024
// characters.
TEST(InlineFunctions, ReplaceThatWouldExplodeKeepsItsText) {
    const std::string text(1 << 20, 'a');
    const std::string with(1 << 10, 'b');
    EXPECT_EQ(call_inline_function("REPLACE", {text, "", with}), text);
    EXPECT_EQ(call_inline_function("REPLACE", {text, "a", with}), text);
    EXPECT_EQ(call_inline_function("REPLACE", {"aXa", "X", with})->size(), 2 + with.size());
}

}  // namespace
}  // namespace tbn::engine
