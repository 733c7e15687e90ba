#include "preview/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tbn::preview {
namespace {

struct FormatCase {
    double x;
    const char* code;
    const char* expected;
};

TEST(NumberFormat, DisplaysEachKindOfCode) {
    const FormatCase cases[] = {
        // percentages; an exact tie goes to the even digit
        {0.1234, "0.00%", "12.34%"},
        {0.1234, "0%", "12%"},
        {0.125, "0%", "12%"},
        {0.135, "%", "14%"},
        {-0.5, "0.0%", "-50.0%"},
        {0.5, "[Red]0.00%", "50.00%"},
        // integer and grouped integer codes, halves away from zero
        {1234.5, "0", "1235"},
        {-2.5, "0", "-3"},
        {-2.5, "#", "-3"},
        {-0.4, "0", "0"},
        {1234.5, "#,##0", "1,235"},
        {-1234.4, "#,##0", "-1,234"},
        {-1234.4, "_(#,##0", "(1,234)"},
        {1234567.0, "#,##0", "1,234,567"},
        {999.5, "#,##0", "1,000"},
        // two decimals without separators, every other decimal code with them
        {1234.5, "0.00", "1234.50"},
        {1234.5, "0.0", "1,234.5"},
        {1234.5, "#,##0.00", "1,234.50"},
        {-1234.5, "#,##0.00", "-1,234.50"},
        {-1234.5, "_(#,##0.00", "(1,234.50)"},
        {0.99999, "0.00", "1.00"},
        {0.99999, "#,##0.00", "1.00"},
        {2.5, "#,##0.0_)", "2.5"},
        {0.25, "0.000", "0.250"},
        {12345.6789, "0.#", "12,345.7"},
        // several sections count the decimals after the last "."
        {1.5, "0.0;-0.000", "1.500"},
        // bracketed parts are dropped, also before the scientific test
        {1234.5, "[Red]#,##0.00", "1,234.50"},
        {-1234.5, "[Blue]0.00", "-1234.50"},
        {7.0, "[Green]0", "7"},
        {7.25, "[$-409]0.00", "7.25"},
        // scientific notation with a two-digit signed exponent
        {12345.678, "0.00E+00", "1.23e+04"},
        {0.00012, "0.00E+00", "1.20e-04"},
        {-12345.678, "0.0e+0", "-1.2e+04"},
        {12345.678, "0E+00", "1e+04"},
        {-12345.678, "_(0.00E+00", "(-1.23e+04)"},
        // general codes and codes it does not know
        {3.0, "", "3.0"},
        {3.0, "@", "3.0"},
        {3.0, "General", "3.0"},
        {3.0, "general", "3.0"},
        {0.25, "General", "0.25"},
        {45292.0, "yyyy-mm-dd", "45292.0"},
        {45292.5, "h:mm", "45292.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(apply_number_format(c.x, c.code), c.expected) << c.x << " under " << c.code;
}

TEST(NumberFormat, NonFiniteNumbersUnderDecimalCodes) {
    double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(apply_number_format(inf, "#,##0.00"), "inf");
    EXPECT_EQ(apply_number_format(-inf, "0.0"), "-inf");
    EXPECT_EQ(apply_number_format(std::nan(""), "0.000"), "nan");
}

TEST(NumberFormat, HugeDecimalCountStaysBounded) {
    std::string code = "0." + std::string(70000, '0');
    std::string text = apply_number_format(1.5, code);
    EXPECT_EQ(text.substr(0, 4), "1.50");
    EXPECT_EQ(text.size(), 2u + 65535u);
}

TEST(NumberFormat, GroupsThousands) {
    const std::pair<const char*, const char*> cases[] = {
        {"1234.5", "1,234.5"},    {"-1234", "-1,234"},    {"123", "123"},
        {"1000000", "1,000,000"}, {"-12.345", "-12.345"}, {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(group_thousands(in), out) << in;
}

}  // namespace
}  // namespace tbn::preview
