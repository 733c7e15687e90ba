/*
 * Pins how report markers in {% ... %} are found in text and split into a dataset name, layout
 * words and function calls, or, for {%= ... %}, a value expression. Single bodies go straight to
 * parse_marker_body, whole texts to parse_markers or find_markers, and a template on disk to
 * scan_text_template_markers. The resulting Marker is then read field by field, through the
 * lookups by name or operation, or as JSON. The tests share no state; within the last one, the
 * temporary file must be written before the first scan and removed before the second.
 */
#include "engine/marker_parser.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tbn::engine {
namespace {

using Calls = std::vector<FuncCall>;

// A body with no layout word gives "none" for expand but "" for empty, so the two defaults differ.
struct BodyCase {
    std::string body;
    std::string dataset, expand, empty;
    Calls calls;
};

TEST(MarkerParser, BodiesSplitIntoDatasetWordsAndCalls) {
    // A lone zero or dash lands in the expansion slot; next to vfill or hfill it moves to the
    // empty slot, so "sales.dash vfill" gives vfill and dash. Only blanks split words: a tab or
    // newline stays inside a name. A call ends at the first ")" even within quotes, so "F(a, ')',
    // b)" yields the arguments "a" and "" and leaves "'," and "b)" as words. An unclosed call
    // keeps its arguments, and a blank before "(" starts a second call with an empty name.
    const std::vector<BodyCase> cases = {
        {"sales", "sales", "none", "", {}},
        {"sales.vfill", "sales", "vfill", "", {}},
        {"sales.amount VFILL dash", "sales", "vfill", "dash", {{"amount", {}}}},
        {"sales.amount zero hfill", "sales", "hfill", "zero", {{"amount", {}}}},
        {"sales.zero", "sales", "zero", "", {}},
        {"sales SUM", "sales", "none", "", {{"SUM", {}}}},
        {"orders.FILTER(status = 'open', x).SORTBY(amount, desc) FIRSTN(10)",
         "orders",
         "none",
         "",
         {{"FILTER", {"status = open", "x"}}, {"SORTBY", {"amount", "desc"}}, {"FIRSTN", {"10"}}}},
        {".vfill", "", "vfill", "", {}},
        {"sales.amount.total", "sales", "none", "", {{"amount.total", {}}}},
        {"sales vfill.x", "sales", "none", "", {{"vfill.x", {}}}},
        {"sales.a\tb", "sales", "none", "", {{"a\tb", {}}}},
        {"sales.a\nvfill", "sales", "none", "", {{"a\nvfill", {}}}},
        {"sales.dash zero", "sales", "zero", "", {}},
        {"sales.dash vfill", "sales", "vfill", "dash", {}},
        {"sales.vfill hfill", "sales", "hfill", "", {}},
        {"sales.F(a, ')', b)", "sales", "none", "", {{"F", {"a", ""}}, {"',", {}}, {"b)", {}}}},
        {"sales.F(a", "sales", "none", "", {{"F", {"a"}}}},
        {"sales.(x)", "sales", "none", "", {{"", {"x"}}}},
        {"sales.NOW()", "sales", "none", "", {{"NOW", {}}}},
        {"sales.FILTER (x)", "sales", "none", "", {{"FILTER", {}}, {"", {"x"}}}},
        {"sales.FILTER(a = 1)", "sales", "none", "", {{"FILTER", {"a = 1"}}}},
        {"Sales.Amount", "Sales", "none", "", {{"Amount", {}}}},
        {"s.FILTER(x) SORTBY(y)", "s", "none", "", {{"FILTER", {"x"}}, {"SORTBY", {"y"}}}},
        {"s.F(x)..  G(y)", "s", "none", "", {{"F", {"x"}}, {"G", {"y"}}}},
        {"s.vfill.dash", "s", "none", "", {{"vfill.dash", {}}}},
        {"  s  .  V  ", "s", "v", "", {{".", {}}}},  // the blank comes first: "." is a word
        {"s.F((a,b),c)", "s", "none", "", {{"F", {"(a,b)", "c"}}}},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.body);
        const Marker m = parse_marker_body(c.body);
        EXPECT_EQ(m.dataset_name, c.dataset);
        EXPECT_EQ(expansion_word(m.expand_type), c.expand);
        EXPECT_EQ(empty_word(m.empty_type), c.empty);
        EXPECT_EQ(m.func_calls, c.calls);
        // These bodies carry no leading "=" from a {%= marker, so the value expression must stay
        // empty.
        EXPECT_EQ(m.value_ref_expr, "");
    }
}

// Commas split only outside quotes and at depth zero, and a stray ")" must not push the depth
// below zero, or "a)b,c" would not split. Quotes are removed before trimming, so "' a '" gives
// "a". A backslash escapes only inside quotes and is dropped when it ends the text.
TEST(MarkerParser, FuncArgsFollowQuotesAndDepth) {
    // An empty last piece counts only after a comma: "a," gives two arguments, while "''" alone
    // gives none.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {}},
        {"   ", {}},
        {"a,", {"a", ""}},
        {"''", {}},
        {"'', b", {"", "b"}},
        {"f(1,2), 3", {"f(1,2)", "3"}},
        {"'ab'cd", {"abcd"}},
        {"' a '", {"a"}},
        {R"("say \"hi\"")", {R"(say "hi")"}},
        {R"('a\\b')", {R"(a\b)"}},
        {R"(a\b)", {R"(a\b)"}},
        {"'x, y', z", {"x, y", "z"}},
        {"'it\"s'", {"it\"s"}},
        {"'open", {"open"}},
        {"'tail\\", {"tail"}},
        {"a)b,c", {"a)b", "c"}},
    };
    for (const auto& [text, args] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_func_args(text), args);
    }
}

TEST(MarkerParser, FindsMarkersInText) {
    // Finding nothing is nullopt rather than an empty list; a blank marker and an unclosed one
    // both count as nothing.
    EXPECT_EQ(parse_markers("no markers here"), std::nullopt);
    EXPECT_EQ(parse_markers("{% %}"), std::nullopt);
    EXPECT_EQ(parse_markers("open {% only"), std::nullopt);

    auto value = parse_markers("{%= |year| + 1 %}");
    ASSERT_TRUE(value);
    ASSERT_EQ(value->size(), 1u);
    EXPECT_EQ((*value)[0].value_ref_expr, "|year| + 1");
    // A value marker has an empty expansion word, unlike the "none" of a dataset marker.
    EXPECT_EQ(expansion_word((*value)[0].expand_type), "");
    EXPECT_EQ((*value)[0].dataset_name, "");
    EXPECT_TRUE((*value)[0].func_calls.empty());

    // The "=" must follow "{%" directly. After a blank it is an ordinary word and becomes the
    // dataset name, with "x" as a call.
    auto not_value = parse_markers("{% = x %}");
    ASSERT_TRUE(not_value);
    EXPECT_EQ((*not_value)[0].dataset_name, "=");
    EXPECT_EQ((*not_value)[0].func_calls, (Calls{{"x", {}}}));

    auto two = parse_markers("{%a%}{%b%}");
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].dataset_name, "a");
    EXPECT_EQ((*two)[1].dataset_name, "b");

    // The blank marker in the middle is skipped, so the value marker has index 1. The newline
    // after "amount" is no separator, so it stays in the name and the blank behind it ends the
    // word. Trimming also removes the ideographic space U+3000 around "n".
    auto lines = parse_markers("x {%\n sales.amount\n vfill %} y {% %} {%=\u3000n\u3000%}");
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ((*lines)[0].dataset_name, "sales");
    EXPECT_EQ((*lines)[0].func_calls, (Calls{{"amount\n", {}}}));
    EXPECT_EQ((*lines)[1].value_ref_expr, "n");
}

// The first matching call wins, here the one with "a". The whole name must match, and case folding
// leaves Ä and ä distinct while still folding the B beside them.
TEST(MarkerParser, FindFuncCallIgnoresAsciiCaseOnly) {
    Marker m = parse_marker_body("s.Filter(a) FILTER(b) ÄB");
    const FuncCall* found = find_func_call(m, "filter");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->args, std::vector<std::string>{"a"});
    EXPECT_EQ(find_func_call(m, "FILT"), nullptr);
    EXPECT_EQ(find_func_call(m, "äb"), nullptr);
    EXPECT_NE(find_func_call(m, "Äb"), nullptr);
}

TEST(MarkerParser, PlacesCoverTheWrittenMarker) {
    const std::string text = "a {% s.FILTER(n LIKE '%x') %} b {%=n%}{% %} {% open";
    const auto found = find_markers(text);
    ASSERT_EQ(found.size(), 2u);
    // The offsets include both delimiters and end is exclusive, so end minus start is the length
    // of the written marker.
    EXPECT_EQ(text.substr(found[0].start, found[0].end - found[0].start),
              "{% s.FILTER(n LIKE '%x') %}");
    EXPECT_EQ(found[0].marker.dataset_name, "s");
    EXPECT_EQ(text.substr(found[1].start, found[1].end - found[1].start), "{%=n%}");
    EXPECT_EQ(found[1].marker.value_ref_expr, "n");
}

// The whole name decides, so FILTERS is not FILTER. Layout words such as vfill, and names that
// match no operation, give Other instead of failing.
TEST(MarkerParser, OptionsAreTypedByAsciiCaseOnly) {
    const std::pair<const char*, Operation> cases[] = {
        {"FILTER", Operation::Filter},
        {"sortBy", Operation::SortBy},
        {"rowcount", Operation::RowCount},
        {"Wc_Text2", Operation::WcText2},
        {"DIV", Operation::Div},
        {"ÄDD", Operation::Other},
        {"vfill", Operation::Other},
        {"FILTERS", Operation::Other},
        {"", Operation::Other},
    };
    for (const auto& [name, op] : cases) EXPECT_EQ(operation_of(name), op) << name;

    Marker m = parse_marker_body("s.amount Sum(x) SUM(y) dash");
    // The word dash is taken out as layout, which leaves amount and the two sums as calls.
    ASSERT_EQ(m.func_calls.size(), 3u);
    EXPECT_EQ(m.func_calls[0].op, Operation::Other);
    const FuncCall* sum = find_func_call(m, Operation::Sum);
    ASSERT_NE(sum, nullptr);
    // Of two calls with the same operation the earlier one is returned.
    EXPECT_EQ(sum->args, std::vector<std::string>{"x"});
    EXPECT_EQ(find_func_call(m, Operation::Filter), nullptr);
    EXPECT_EQ(m.expand_type, Expansion::Dash);
}

TEST(MarkerParser, JsonKeepsKeyOrder) {
    Marker m = parse_marker_body("s.F(a,b) vfill");
    // The body does not say where the marker stands, so the reference is set by hand; row and col
    // keep their default of 0.
    m.cell_ref = "B7";
    // Comparing the dumped text, not parsed objects, is what makes the order of keys count.
    EXPECT_EQ(
        marker_to_json(m).dump(),
        R"({"dataset_name":"s","expand_type":"vfill","empty_type":"","func_calls":)"
        R"([{"name":"F","args":["a","b"]}],"value_ref_expr":"","cell_ref":"B7","row":0,"col":0})");
}

// Only the part after the last dot decides, without regard to case: "a.txt.bak" is no text
// template, and neither is "txt", which has no dot.
TEST(MarkerParser, TextTemplateKinds) {
    for (const char* name : {"REPORT.HTML", "a.json", "x.TxT", "b.csv", "c.xml", "d.htm"}) {
        EXPECT_TRUE(is_text_template(name)) << name;
    }
    for (const char* name : {"a.xlsx", "a.docx", "txt", "a.txt.bak"}) {
        EXPECT_FALSE(is_text_template(name)) << name;
    }
}

TEST(MarkerParser, ScansTextTemplateWithByteOffsets) {
    const auto path = std::filesystem::temp_directory_path() / "tbn_marker_scan_test.txt";
    {
        // The inner block closes the stream, so the bytes are on disk before the scan; binary mode
        // keeps the newline as written.
        std::ofstream out(path, std::ios::binary);
        // The blank after \xFF ends the hex escape, which would otherwise swallow the letters
        // "abcde". The marker starts at byte 10 of the file but at 3 + 3 + 6 = 12 in the repaired
        // text, and the reference uses the latter.
        out << "\xE4\xB8\xAD\xFF abcde{% ds.FILTER(name LIKE '%x%') %}\n{%= n %}";
    }
    auto found = scan_text_template_markers(path);
    ASSERT_TRUE(found) << found.error().message;
    ASSERT_EQ(found->size(), 2u);
    // U+4E2D is 3 bytes and the invalid byte becomes U+FFFD (3 bytes) before " abcde".
    EXPECT_EQ((*found)[0].cell_ref, "pos:12");
    EXPECT_EQ((*found)[0].func_calls[0].args[0], "name LIKE %x%");
    EXPECT_EQ((*found)[1].value_ref_expr, "n");
    // Removing the file here also sets up the missing-file check below.
    std::filesystem::remove(path);

    auto missing = scan_text_template_markers(path);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory");
}

}  // namespace
}  // namespace tbn::engine
