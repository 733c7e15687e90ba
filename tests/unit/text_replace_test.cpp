/*
 * Runs replace_all over a table of texts, editing a copy of each in place and comparing the
 * result, to fix that matches are taken left to right and replaced text is not searched again.
 */
#include "util/text_replace.h"

#include <gtest/gtest.h>

#include <string>

namespace tbn {
namespace {

TEST(TextReplace, ReplacesLeftToRightWithoutRescanning) {
    struct Case {
        const char* what;
        std::string text;
        std::string token, replacement, expected;
    };
    // In "aab" the match at index 1 leaves "ab", and that new token stays: a second pass would
    // give "b".
    const Case cases[] = {
        {"every occurrence", "a-b-c", "-", "+", "a+b+c"},
        {"overlaps taken from the left", "aaa", "aa", "b", "ba"},
        {"the replacement holds the token", "xx", "x", "xx", "xxxx"},
        {"a replacement that forms a new token", "aab", "ab", "b", "ab"},
        {"removed", "{a}{a}", "{a}", "", ""},
        {"absent", "abc", "z", "y", "abc"},
        {"empty token leaves the text", "abc", "", "y", "abc"},
        {"empty text", "", "a", "b", ""},
        {"UTF-8 bytes", "\xC3\xA9t\xC3\xA9", "\xC3\xA9", "e", "ete"},
        {"a token longer than the text", "ab", "abc", "x", "ab"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        replace_all(text, c.token, c.replacement);
        EXPECT_EQ(text, c.expected) << c.what;
    }
}

}  // namespace
}  // namespace tbn
