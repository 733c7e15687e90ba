/*
 * Exercises the debug check macro and library preconditions that rely on it, so the tests exist
 * only where NDEBUG is undefined. Each expected abort runs in a death test, whose child process
 * dies while the parent matches its error output against a regular expression.
 */
#include "util/check.h"

#include <gtest/gtest.h>

#include <string>

#include "ooxml/worksheet.h"
#include "util/utf8.h"

namespace tbn {
namespace {

#ifndef NDEBUG

TEST(DebugCheck, AFailedCheckAbortsNamingItsPlaceAndCondition) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The check must stay on the line right after this one, because the expected message is built
    // from that number.
    const int line = __LINE__ + 1;
    EXPECT_DEATH(TBN_DCHECK(1 + 1 == 3),
                 "check_test\\.cpp:" + std::to_string(line) + ": check failed: 1 \\+ 1 == 3");
}

TEST(DebugCheck, AHoldingCheckEvaluatesItsConditionOnce) {
    int evaluated = 0;
    // A second evaluation inside the macro would leave the counter at 2.
    TBN_DCHECK(++evaluated == 1);
    EXPECT_EQ(evaluated, 1);
}

// Preconditions of the library that a caller can break.
TEST(DebugCheck, ABrokenPreconditionAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        void (*call)();
        const char* condition;
    };
    // The conditions are regular expressions, hence the escaped parentheses.
    const Case cases[] = {
        {"a byte past the text", [] { (void)utf8_sequence_length("ab", 2); },
         "at < text.size\\(\\)"},
        {"a code point past Unicode",
         [] {
             std::string out;
             append_utf8(out, 0x110000);
         },
         "ch <= 0x10FFFF"},
        {"row 0", [] { (void)ooxml::Worksheet("S", "s.xml", nullptr).cell(0, 1); }, "row >= 1"},
        {"a column past the last",
         [] { (void)ooxml::Worksheet("S", "s.xml", nullptr).cell(1, ooxml::kMaxCols + 1); },
         "col <= kMaxCols"},
    };
    for (const auto& c : cases) {
        EXPECT_DEATH(c.call(), std::string("check failed: .*") + c.condition) << c.name;
    }
}

#endif

}  // namespace
}  // namespace tbn
