/*
 * Checks helpers that write, validate and slice JSON as plain text. The writers are compared with
 * what json_dump gives for the same string, so that function is the reference and the two must
 * change together. The UTF-8 check reports a byte offset, and the two scanners return slices of
 * the source text instead of parsed values. The tests share no state and can run in any order.
 */
#include "util/json_text.h"

#include <gtest/gtest.h>

#include "util/utf8.h"
#include "util/value.h"

namespace tbn {
namespace {

TEST(JsonText, StringsAreEscapedAsTheAnswersEscapeThem) {
    // The text with a nul byte is built with an explicit length, sizeof less the terminator,
    // because construction from a bare literal would stop at the \0 and lose the bytes after it.
    const std::string texts[] = {
        "",
        "plain",
        "quote \" and backslash \\ and slash /",
        "\b\f\n\r\t",
        std::string("nul \0 and \x01 \x1f \x7f", sizeof "nul \0 and \x01 \x1f \x7f" - 1),
        "<td style=\"width:69px\">&amp;</td>",
        "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80",
    };
    for (const auto& text : texts) {
        std::string out;
        append_json_string(out, text);
        EXPECT_EQ(out, json_dump(Json(text))) << text;
        EXPECT_EQ(Json::parse(out).get<std::string>(), text);
    }
}

// Plain runs are skipped eight bytes at a time: a special byte must be caught at any offset,
// next to plain ASCII or to the high bytes of other characters.
TEST(JsonText, SpecialBytesAnywhereInALongText) {
    // The fillers are one, two and three bytes long, so each step of the offset loop moves the
    // special byte by that much. With "a" it visits offsets 0 to 23, every position in three
    // blocks of eight.
    for (std::string_view filler : {"a", "\xC3\xA9", "\xE4\xB8\xAD"})
        for (char special : {'"', '\\', '\n', '\x01', '\x1f'}) {
            for (std::size_t at = 0; at < 24; ++at) {
                std::string text;
                for (std::size_t i = 0; i < 30; ++i)
                    text += i == at ? std::string(1, special) : std::string(filler);
                text += "\xC3\xA9 tail";
                std::string out;
                append_json_string(out, text);
                EXPECT_EQ(out, json_dump(Json(text))) << at;
                // Starting from "x" shows that the text is appended and not assigned. The expected
                // part is the quoted form less its two quotes.
                std::string inside = "x";
                append_json_escaped(inside, text);
                EXPECT_EQ(inside, "x" + out.substr(1, out.size() - 2)) << at;
            }
        }
}

TEST(JsonText, InvalidUtf8BecomesReplacementCharacters) {
    std::string out;
    // The literal is split because a hex escape takes in all hex digits that follow it: unsplit,
    // the b would join \xFF. The final \xC3 is a lead byte whose second byte is absent.
    append_json_string(out,
                       "a\xFF"
                       "b\xC3");
    EXPECT_EQ(out,
              "\"a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\"");
    std::string inside;
    append_json_escaped(inside, "\"\xFF");
    EXPECT_EQ(inside, "\\\"\xEF\xBF\xBD");
}

TEST(Utf8, FirstInvalidByte) {
    struct Utf8Case {
        std::string text;
        std::size_t offset;
    };
    const auto npos = std::string_view::npos;
    // Offsets count bytes and point at the start of the bad sequence; npos means the whole text is
    // valid. In the last case 3 bytes, the 3-byte euro sign and 6 more bytes put \x80 at 12.
    const Utf8Case cases[] = {
        {"", npos},
        {"ascii only, longer than eight bytes", npos},
        {"12345678\xC3\xA9", npos},
        {"1234567\xC3\xA9x", npos},
        {"12345678\xC3", 8},
        {"abc\xC0\xAF", 3},              // overlong
        {"abcdefghij\xED\xA0\x80", 10},  // surrogate
        {"\xF4\x90\x80\x80", 0},         // beyond U+10FFFF
        {"ok \xE2\x82\xAC then \x80", 12},
    };
    for (const auto& c : cases) EXPECT_EQ(invalid_utf8_offset(c.text), c.offset) << c.text;
}

TEST(JsonMemberText, FindsTopLevelMembersAsWritten) {
    struct Case {
        std::string_view text, key;
        std::optional<std::string_view> member;
    };
    // A found member is the exact source slice, with quotes and escapes kept and outer blanks left
    // out. Of two members with the same name the last one counts.
    const Case cases[] = {
        {R"({"a":1,"excelHtml":"<b>\"x\"</b>"})", "excelHtml", R"("<b>\"x\"</b>")"},
        {R"( { "k" : [1, {"excelHtml": 2}, "]"] , "excelHtml" : {"n":"}"} } )", "excelHtml",
         R"({"n":"}"})"},
        {R"({"k":[1,{"x":2}]})", "k", R"([1,{"x":2}])"},
        // Nested members, and names inside strings, are not the object's own.
        {R"({"a":{"excelHtml":"no"}})", "excelHtml", std::nullopt},
        {R"({"a":"\"excelHtml\":\"no\""})", "excelHtml", std::nullopt},
        {R"({"a":1,"a":true})", "a", "true"},
        {R"({"a":null})", "a", "null"},
        {"{}", "a", std::nullopt},
        {R"(["excelHtml","x"])", "excelHtml", std::nullopt},
        {"", "a", std::nullopt},
        // Cut-off or broken texts give nothing and read nothing past their end.
        {R"({"a":"unterminated)", "a", std::nullopt},
        {R"({"a":[1,2)", "a", std::nullopt},
        {R"({"a" 1})", "a", std::nullopt},
        {R"({"a":1)", "a", std::nullopt},
        {R"({"a":})", "a", std::nullopt},
        {R"({"a\)", "a", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_member_text(c.text, c.key), c.member) << c.text;
    }
}

TEST(JsonArrayElements, SplitsTopLevelElementsAsWritten) {
    using Elements = std::vector<std::string_view>;
    EXPECT_EQ(json_array_elements(R"([ "a,]" , [1,[2]], {"k":"]"}, null ,3])"),
              (Elements{R"("a,]")", "[1,[2]]", R"({"k":"]"})", "null", "3"}));
    EXPECT_EQ(json_array_elements(" [ ] "), Elements{});
    // One fault anywhere rejects the whole array: "[1," gives nullopt, not a list holding 1. An
    // empty array is different and gives an empty list.
    for (const std::string_view broken : {"", "{}", "[1,", "[1 2]", R"(["cut)", "[,]", "[1,]"}) {
        EXPECT_EQ(json_array_elements(broken), std::nullopt) << broken;
    }
}

}  // namespace
}  // namespace tbn
