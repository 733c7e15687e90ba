/*
 * Holds parse_json to the library's own reader: it must accept the same texts with the same result
 * and refuse the same broken ones. On top of that come two limits the caller can pass, one on
 * nesting depth and one on members per container. The error's fields tell these cases apart, so
 * the tests check the flags as well as the refusal.
 */
#include "util/json_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace tbn {
namespace {

// object_of(2) gives {"k0":0,"k1":1,"end":true}. A tail takes the place of "end", which lets a
// caller repeat earlier keys late in a large object.
std::string object_of(int members, const std::string& repeated_tail = "") {
    std::string text = "{";
    for (int i = 0; i < members; ++i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += repeated_tail.empty() ? "\"end\":true}" : repeated_tail + "}";
    return text;
}

// The library's reader is the reference: same values, same member order, repeats folded alike.
TEST(JsonParse, ReadsAsTheLibraryReaderDoes) {
    const std::string texts[] = {
        "null",
        "true",
        "-12",
        "18446744073709551615",
        "1.5e3",
        "\"s\\u00e9\"",
        "[]",
        "{}",
        R"({"b":1,"a":[1,{"x":null}],"c":"t"})",
        R"({"a":1,"b":2,"a":3})",
        R"({"a":{"x":1,"x":[2]},"b":[{"y":1,"z":2,"y":3}]})",
        object_of(40, R"("k3":"again","k39":{"n":1,"n":2})"),
        object_of(40),
        R"([1,[2,[3,[4]]],{"":""}])",
    };
    for (const auto& text : texts) {
        auto parsed = parse_json(text);
        ASSERT_TRUE(parsed.has_value()) << text.substr(0, 60) << ": " << parsed.error().message;
        const Json expected = Json::parse(text);
        // Comparing the dumps makes member order count. A repeated key keeps its first place and
        // takes its last value, so {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}.
        EXPECT_EQ(parsed->dump(), expected.dump()) << text.substr(0, 60);
    }
}

TEST(JsonParse, RefusesWhatTheLibraryReaderRefuses) {
    for (const std::string text :
         {"", "{", "[1,]", "{\"a\" 1}", "1 2", "\"\xff\"", "[1e400]", "{\"a\":1}x"}) {
        auto parsed = parse_json(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_FALSE(parsed.error().too_deep) << text;
        EXPECT_FALSE(parsed.error().message.empty()) << text;
    }
    // The depth limit is inclusive: with 2, two nested arrays pass and a third is refused. Only
    // this refusal sets too_deep; plain syntax errors above must leave it false.
    auto deep = parse_json("[[[1]]]", 2);
    ASSERT_FALSE(deep.has_value());
    EXPECT_TRUE(deep.error().too_deep);
    EXPECT_TRUE(parse_json("[[1]]", 2).has_value());
}

// With a limit of 3, the fourth member is refused. `crowded` names the nearest key above the full
// container, even through arrays, and is empty when the container is the whole text.
TEST(JsonParse, StopsAtTheFirstContainerOverTheMemberLimit) {
    struct Case {
        std::string text;
        std::string crowded;
    } cases[] = {
        {"[1,2,3,4]", ""},
        {R"({"a":1,"b":2,"c":3,"d":4})", ""},
        {R"({"list":[1],"aliases":{"a":1,"b":2,"c":3,"d":4}})", "aliases"},
        {R"({"sets":[{"params":[[],[],[],[]]}]})", "params"},
        {R"({"a":1,"a":2,"a":3,"a":4})", ""},  // members as written, repeats included
    };
    for (const auto& c : cases) {
        auto parsed = parse_json(c.text, kMaxJsonDepth, 3);
        ASSERT_FALSE(parsed.has_value()) << c.text;
        EXPECT_TRUE(parsed.error().too_many) << c.text;
        EXPECT_EQ(parsed.error().crowded, c.crowded) << c.text;
    }
    // The limit applies to each container separately: nine members pass here because no single
    // container has more than three.
    EXPECT_TRUE(parse_json(R"({"a":[1,2,3],"b":{"x":1,"y":2,"z":3},"c":3})", kMaxJsonDepth, 3));
}

}  // namespace
}  // namespace tbn
