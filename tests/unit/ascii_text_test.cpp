#include "util/ascii_text.h"

#include <gtest/gtest.h>

namespace tbn {
namespace {

TEST(AsciiText, CaseTouchesOnlyAsciiLetters) {
    // "É" (C3 89), "ß" and the Kelvin sign stay as they are: no byte of UTF-8 text is folded.
    EXPECT_EQ(to_ascii_lower("Content-Type \xC3\x89 \xE2\x84\xAA @[`{"),
              "content-type \xC3\x89 \xE2\x84\xAA @[`{");
    EXPECT_EQ(to_ascii_upper("ff00aa zz \xC3\x9F"), "FF00AA ZZ \xC3\x9F");
    EXPECT_EQ(ascii_lower('@'), '@');
    EXPECT_EQ(ascii_upper('`'), '`');
}

TEST(AsciiText, ComparisonsWithoutCase) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
        bool ends;
    };
    const Case cases[] = {
        {"GZIP", "gzip", true, true},
        {"Report.XLSX", ".xlsx", false, true},
        {"xlsx", ".xlsx", false, false},
        {"", "", true, true},
        {"a\xC3\x89", "a\xC3\xA9", false, false},
        {"[", "{", false, false},
        {"abc", "abd", false, false},
        {"x.apk", "", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(iends_with(c.a, c.b), c.ends) << c.a << " / " << c.b;
    }
}

TEST(AsciiText, TrimmingKeepsInnerTextAndOtherSpace) {
    EXPECT_EQ(trim_blanks(" \t a b \t "), "a b");
    EXPECT_EQ(trim_blanks("\n a \r"), "\n a \r");
    EXPECT_EQ(trim_blanks(" \t "), "");
    EXPECT_EQ(trim_ascii_space("\t\n\v\f\r a \x0B b \r\n"), "a \x0B b");
    EXPECT_EQ(trim_ascii_space(" \t\r\n\f\v"), "");
    // A no-break space (C2 A0) is not C white space.
    EXPECT_EQ(trim_ascii_space("\xC2\xA0x "), "\xC2\xA0x");
}

}  // namespace
}  // namespace tbn
