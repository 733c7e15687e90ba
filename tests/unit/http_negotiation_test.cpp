/*
 * Runs two request header checks against tables: whether an Accept-Encoding value allows gzip, and
 * whether an If-None-Match value lists a given entity tag. Both take the raw header text and
 * answer yes or no, so malformed input shows up only as a different answer.
 */
#include <gtest/gtest.h>

#include "http/negotiation.h"

namespace tbn::http {
namespace {

TEST(AcceptsGzip, WeightsWildcardsAndMalformedElements) {
    struct Case {
        std::string_view header;
        bool gzip;
    };
    // An element naming gzip outranks the wildcard in either order, so "*, gzip;q=0" refuses it. A
    // weight runs from 0 to 1 with at most three decimals. An element with an unreadable weight
    // counts as absent: "gzip;q=abc, *" falls to the wildcard and is accepted, while "gzip;q=0, *"
    // is not.
    const Case cases[] = {
        {"gzip", true},
        {"gzip, deflate, br, zstd", true},
        {"deflate, gzip;q=1.0, *;q=0.5", true},
        {"GZIP", true},
        {"x-gzip", true},
        {" br ,\tgzip ", true},
        {"gzip;q=0.001", true},
        {"gzip ; q=0.5", true},
        {"gzip;Q=0.5", true},
        {"gzip;level=9", true},
        {"*", true},
        {"br, *;q=0.1", true},
        {"", false},
        {"identity", false},
        {"br, deflate", false},
        {"gzip;q=0", false},
        {"gzip;q=0.000", false},
        {"gzip;q=0, *", false},
        {"*;q=0", false},
        {"*, gzip;q=0", false},
        {"gzipx", false},
        {"gzip2, br", false},
        // Weights that do not read leave their element out.
        {"gzip;q=2", false},
        {"gzip;q=1.5", false},
        {"gzip;q=0.5555", false},
        {"gzip;q=", false},
        {"gzip;q=abc", false},
        {"gzip;q=-1", false},
        {"gzip;q=abc, *", true},
        {",,,", false},
        {";;;q=1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(accepts_gzip(c.header), c.gzip) << c.header;
}

TEST(NoneMatchLists, WeakComparisonOverAList) {
    struct Case {
        std::string_view header;
        std::string_view tag;
        bool listed;
    };
    // The W/ prefix is ignored, but only in upper case and directly before the quote. Commas
    // inside quotes belong to the tag. The star counts only when it stands alone, and junk after a
    // tag keeps a later match from being found.
    const Case cases[] = {
        {"\"abc\"", "\"abc\"", true},
        {"W/\"abc\"", "\"abc\"", true},
        {"\"x\", \"abc\"", "\"abc\"", true},
        {"\"x\",W/\"abc\",\"y\"", "\"abc\"", true},
        {"*", "\"abc\"", true},
        {" * ", "\"abc\"", true},
        {"\"a,b\", \"c\"", "\"a,b\"", true},
        {"\"abc-gz\"", "\"abc\"", false},
        {"\"abc\"", "\"abc-gz\"", false},
        {"\"ABC\"", "\"abc\"", false},
        {"abc", "\"abc\"", false},
        {"\"ab", "\"ab\"", false},
        {"", "\"abc\"", false},
        {"w/\"abc\"", "\"abc\"", false},
        {"W/ \"abc\"", "\"abc\"", false},
        {"\"x\" junk, \"abc\"", "\"abc\"", false},
        {"\"*\"", "\"abc\"", false},
        {"*, \"x\"", "\"abc\"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(none_match_lists(c.header, c.tag), c.listed) << c.header << " / " << c.tag;
    }
}

}  // namespace
}  // namespace tbn::http
