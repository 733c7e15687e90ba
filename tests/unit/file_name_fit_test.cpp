/*
 * Checks how text is shortened to a byte limit without splitting a UTF-8 character. utf8_prefix is
 * tried on limits that fall before, inside and after multi-byte characters, and fitted_name_part
 * on names that must leave a given number of bytes free below kMaxFileNameBytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/file_names.h"
#include "util/utf8.h"

namespace tbn {
namespace {

TEST(Utf8Prefix, CutsBetweenCharactersOnly) {
    struct Case {
        std::string text;
        std::size_t max_bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"abc", 5, "abc"},
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"abc", 0, ""},
        {"", 4, ""},
        {"a\xC3\xA9", 2, "a"},  // é would be cut in half
        {"a\xC3\xA9", 3, "a\xC3\xA9"},
        {"\xE6\x8A\xA5\xE6\x8A\xA5", 5, "\xE6\x8A\xA5"},  // 报报
        {"\xF0\x9F\x98\x80x", 3, ""},                     // a four-byte emoji
        {"\xF0\x9F\x98\x80x", 4, "\xF0\x9F\x98\x80"},
        {"a\xFF\xFE", 2, "a\xFF"},  // invalid bytes count one each
        {"a\xE6\x8A", 2, "a\xE6"},  // a cut-off sequence too
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_prefix(c.text, c.max_bytes), c.expected) << c.text << " " << c.max_bytes;
    }
}

TEST(FittedNamePart, LeavesRoomForTheRestOfTheName) {
    constexpr auto kMax = kMaxFileNameBytes;
    EXPECT_EQ(fitted_name_part("report", 10), "report");
    EXPECT_EQ(fitted_name_part(std::string(300, 'a'), 10), std::string(kMax - 10, 'a'));
    std::string wide;
    for (int i = 0; i < 120; ++i) wide += "\xE6\x8A\xA5";  // 360 bytes
    const auto fitted = fitted_name_part(wide, 10);
    EXPECT_LE(fitted.size(), kMax - 10);
    // Each character takes three bytes, so a remainder would mean one was cut. The last check
    // allows a loss of at most two bytes.
    EXPECT_EQ(fitted.size() % 3, 0u);
    EXPECT_TRUE(is_valid_utf8(fitted));
    EXPECT_GT(fitted.size(), kMax - 10 - 3);
    // More bytes are reserved than the limit has; an unsigned subtraction would wrap around here,
    // yet nothing may be left.
    EXPECT_EQ(fitted_name_part("abc", kMax + 5), "");
}

}  // namespace
}  // namespace tbn
