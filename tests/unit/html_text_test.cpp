/*
 * Checks that trim_space strips ASCII, no-break and ideographic spaces from both ends as whole
 * UTF-8 sequences, leaving inner spaces and look-alike bytes alone.
 */
#include "util/html_text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tbn {
namespace {

TEST(PreviewTrimSpace, TrimsAsciiNoBreakAndIdeographicSpacesAtBothEnds) {
    struct Case {
        const char* what;
        std::string_view text, expected;
    };
    // Where a digit or the letter b follows a hex escape, the literal is split, because the escape
    // would otherwise take that character in as a further hex digit.
    const Case cases[] = {
        {"ASCII white space", " \t\r\n12\v\f", "12"},
        {"no-break spaces",
         "\xC2\xA0"
         "12\xC2\xA0",
         "12"},
        {"ideographic spaces",
         "\xE3\x80\x80"
         "12\xE3\x80\x80",
         "12"},
        {"mixed at each end", "\xC2\xA0 \xE3\x80\x80x y\xE3\x80\x80\t\xC2\xA0", "x y"},
        {"inner spaces stay",
         "a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b"},
        {"only spaces", " \xC2\xA0\xE3\x80\x80 ", ""},
        {"empty", "", ""},
        // A lone trailing byte of a space's sequence is no space.
        {"a lone continuation byte",
         "\xA0"
         "1\xA0",
         "\xA0"
         "1\xA0"},
        {"a letter ending in A0", "\xC3\xA0", "\xC3\xA0"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_space(c.text), c.expected) << c.what;
}

}  // namespace
}  // namespace tbn
