/*
 * Checks the filling of plain text templates, from parameter references to dataset markers and
 * whole files. Small cases pass a string to render_text_template, while file cases go through the
 * same open and render steps as a run. Two contexts feed them: one with parameters only, and one
 * that adds datasets over a SQLite fixture. Text that cannot be filled mostly stays as written,
 * whereas a failing query or an unreadable file fails the whole rendering.
 */
#include "engine/text_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "template_road.h"

namespace tbn::engine {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(TBN_FIXTURES) / "text";

// Binary mode keeps line ends and byte order marks as they are. A file that cannot be opened gives
// an empty string, not an error.
std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The note value itself contains a marker and a bar reference, to show that inserted values are
// not scanned again.
RenderContext params_context() {
    RenderContext context;
    context.params = ParamValues::parse(
        R"({"user": "Li", "region": "north", "名字": "王五", "a": "A", "b": "B", "n": 7,
            "f": 2.5, "none": null, "list": [1, "x"],
            "note": "a \"quote\", <b> & {% missing dash %} |user|"})");
    // A parameter the template declares and the run leaves out, as the generator adds it.
    context.shown_params = context.params;
    // Present only in shown_params, not in params. That makes it a known name with an empty text,
    // so |declared| vanishes where |nobody| would stay.
    context.shown_params["declared"] = "";
    return context;
}

std::string fill(std::string_view text) {
    auto out = render_text_template(text, params_context());
    // A function that returns a value cannot use ASSERT, so a failure is recorded here and the
    // placeholder text goes on to the caller's comparison.
    EXPECT_TRUE(out.has_value());
    return out.value_or("<error>");
}

TEST(TextEngine, ReplacesParameterReferences) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Matching goes on behind the closing bar: in "|a|b|" the part "|a|" becomes "A", and the "b|"
    // that is left has no opening bar, which gives "Ab|".
    const std::vector<Case> cases = {
        {"no placeholders", "plain {text} with $ and | and {%", "plain {text} with $ and | and {%"},
        {"dollar reference", "Hi ${user}!", "Hi Li!"},
        {"bar reference", "Hi |user|!", "Hi Li!"},
        {"unicode name", "${名字}/|名字|", "王五/王五"},
        {"values by their display text, null as nothing", "${n} ${f} ${none}|none| ${list}",
         "7 2.5  [1,\"x\"]"},
        {"a dollar reference without a value shows nothing", "[${nobody}]", "[]"},
        {"a bar word naming no parameter stays", "|nobody| a|b", "|nobody| a|b"},
        {"a declared parameter the run leaves out shows nothing", "[${declared}|declared|]", "[]"},
        {"matching resumes after a bar reference", "|a|b|", "Ab|"},
        {"pipe-separated rows keep unknown fields", "|x|y|\n|a|z|", "|x|y|\nAz|"},
        {"no word, no reference", "${} || ${ user } | user |", "${} || ${ user } | user |"},
        {"values are data, never scanned again", "${note}",
         "a \"quote\", <b> & {% missing dash %} |user|"},
        {"a value holding a bar reference is not expanded", "|note|",
         "a \"quote\", <b> & {% missing dash %} |user|"},
    };
    for (const auto& c : cases) EXPECT_EQ(fill(c.text), c.expected) << c.name;
}

// The context has no datasets at all, so a marker is replaced only if it brings its own empty text
// through dash, zero or EMPTY. The last case shows that such a text goes out as it is: the ${user}
// inside it is not replaced.
TEST(TextEngine, LeavesMarkersWithoutDataOrGivesTheirEmptyText) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"missing dataset stays", "[{% missing %}]", "[{% missing %}]"},
        {"dash", "[{% missing dash %}]", "[-]"},
        {"zero", "[{% missing zero %}]", "[0]"},
        {"EMPTY text", "[{% missing EMPTY(n/a) %}]", "[n/a]"},
        {"EMPTY text unchanged when there is no data", "[{% missing EMPTY(00) %}]", "[00]"},
        {"fill words have no effect", "[{% missing.amount vfill %}]",
         "[{% missing.amount vfill %}]"},
        {"blank body stays", "[{%   %}][{%%}]", "[{%   %}][{%%}]"},
        {"a body holding % is not a marker", "{% s FILTER(a LIKE '%x%') zero %}",
         "{% s FILTER(a LIKE '%x%') zero %}"},
        {"alias references stay", "&sales& {% &sales& %}", "&sales& {% &sales& %}"},
        {"parameters inside a marker body are not template input", "{% missing EMPTY(${user}) %}",
         "${user}"},
    };
    for (const auto& c : cases) EXPECT_EQ(fill(c.text), c.expected) << c.name;
}

RenderContext data_context() {
    RenderContext context = params_context();
    ConnectionSettings sqlite;
    sqlite.db_type = "sqlite";
    sqlite.file_path = (std::filesystem::path(TBN_FIXTURES) / "docx" / "sales.sqlite").string();
    // The datasets below refer to this key, so the two sevens have to agree.
    context.datasources[7] = sqlite;
    // The broken query is harmless until a marker names it: the other cases share this context and
    // still render.
    const std::pair<const char*, const char*> datasets[] = {
        {"sales", "SELECT region, amount FROM sales"},
        {"pi", "SELECT 3.14159 AS v"},
        {"kv", "SELECT 'pi' AS k, 3.14159 AS v"},
        {"nothing", "SELECT region FROM sales WHERE 0"},
        {"broken", "SELECT * FROM no_such_table"},
    };
    for (auto [name, sql] : datasets) context.datasets[name] = ReportDataset{1, 7, name, sql};
    return context;
}

// A marker without options shows the first cell of the first row, here "north"; COLUMN picks
// another column of that row and VALUE looks up a row by its key. Arithmetic runs in the written
// order, so MULTI(2) SUBTRACT(1) turns 10 into 20 and then 19.
TEST(TextEngine, FillsMarkersFromTheirDataset) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // TRIMROUND works only together with VALUE or arithmetic: alone it leaves 3.14159, with ADD(0)
    // it gives 3.14. A word in place of the digits counts as zero places and gives 3, and a
    // negative number rounds nothing. EMPTY(00) comes out as "0" for the NULL cell of west but as
    // "00" for a dataset without rows. An unknown column leaves a value call as written if the
    // dataset has rows, and shows nothing if it has none.
    const std::vector<Case> cases = {
        {"{% sales %}", "north"},
        {"{% sales.amount vfill %}", "north"},
        {"{% sales.amount COLUMN(amount) %}", "10"},
        {"{% sales VALUE(south) %}", "12.5"},
        {"{% sales VALUE( east ) %}", "7"},
        {"{% sales VALUE(west) %}", ""},  // a NULL cell shows nothing
        {"{% sales VALUE(nowhere) %}", ""},
        {"{% sales VALUE(nowhere) dash %}", "-"},
        {"{% sales VALUE(west) EMPTY(00) %}", "0"},
        {"{% nothing EMPTY(00) %}", "00"},
        // A dataset without rows gives its empty text, the empty text included; options that
        // take every row leave the marker as written.
        {"[{% nothing %}]", "[]"},
        {"[{% nothing dash %}]", "[-]"},
        {"[{% nothing VALUE(north) ADD(1) %}]", "[]"},
        {"{% sales FILTER(region = 'nobody') %}", "{% sales FILTER(region = 'nobody') %}"},
        {"{% sales FILTER(region = 'nobody') zero %}", "0"},
        {"{% pi TRIMROUND(2) %}", "3.14159"},
        {"{% kv VALUE(pi) TRIMROUND(2) %}", "3.14"},
        {"{% pi TRIMROUND(2) ADD(0) %}", "3.14"},
        {"{% pi TRIMROUND(two) ADD(0) %}", "3"},
        {"{% pi TRIMROUND(-1) ADD(0) %}", "3.14159"},
        {"{% sales VALUE(north) ADD(abc) %}", "10"},
        {"{% sales VALUE(north) MULTI(2) SUBTRACT(1) %}", "19"},
        {"{% sales SORTBY(region) FIRSTN(2) %}", "north"},
        {"{%= user %}", "Li"},
        {"{%= n + 1 %}", "8"},
        // A VALUE key naming a column, a quoted COLUMN list and the value reference call.
        {"{% sales VALUE(amount) %}", "10"},
        {"{% sales COLUMN(\"amount,region\") %}", "10"},
        {"{% sales COLUMN(region, amount) %}", "north"},
        {"{%= sales.value(\"amount\") %}", "10"},
        {"{%= sales.VALUE('region') %}", "north"},
        {"[{%= sales.value(\"nosuch\") %}]", "[{%= sales.value(\"nosuch\") %}]"},
        {"[{%= nothing.value(\"region\") %}]", "[]"},
        {"[{%= nothing.value(\"nosuch\") %}]", "[]"},
        {"[{%= missing.value(\"region\") %}]", "[{%= missing.value(\"region\") %}]"},
        {"[{%= undeclared %}|{%= declared %}]", "[undeclared|]"},
    };
    for (const auto& c : cases) {
        // Each case gets a new context, so nothing left behind by one rendering can affect the
        // next.
        auto out = render_text_template(c.text, data_context());
        ASSERT_TRUE(out.has_value()) << c.text << ": " << out.error().message;
        EXPECT_EQ(*out, c.expected) << c.text;
    }
}

// The dash option covers missing data only. A query that fails must not be shown as "-", and its
// message has to name the table.
TEST(TextEngine, AFailingQueryFailsTheRun) {
    auto out = render_text_template("a {% broken dash %} b", data_context());
    ASSERT_FALSE(out.has_value());
    EXPECT_NE(out.error().message.find("no_such_table"), std::string::npos) << out.error().message;
}

TEST(TextEngine, FillsTemplatesOfEveryKindWhole) {
    // Each template has a neighbour with ".expected" added to its full name, such as
    // letter.txt.expected, and the two are compared byte by byte.
    for (const char* name : {"letter.txt", "table.csv", "data.json", "page.xml", "page.html"}) {
        auto out = render_template_file(TemplateKind::Text, kFixtures / name, params_context());
        ASSERT_TRUE(out.has_value()) << name << ": " << out.error().message;
        EXPECT_EQ(*out, read_bytes(kFixtures / (std::string(name) + ".expected"))) << name;
    }
}

// All three encodings share one expected file, so the UTF-16 templates have to come out as the
// same bytes as the UTF-8 one.
TEST(TextEngine, ReadsTemplatesWithAByteOrderMark) {
    const std::string expected = read_bytes(kFixtures / "bom.expected");
    for (const char* name : {"bom_utf8.txt", "bom_utf16le.txt", "bom_utf16be.txt"}) {
        auto out = render_template_file(TemplateKind::Text, kFixtures / name, params_context());
        ASSERT_TRUE(out.has_value()) << name;
        EXPECT_EQ(*out, expected) << name;
    }
}

TEST(TextEngine, DecodesBrokenTextWithReplacementCharacters) {
    // FF can never occur in UTF-8, and E4 B8 is a three-byte character cut short; each gives one
    // replacement character, not one per byte.
    EXPECT_EQ(fill("a\xFF"
                   "b\xE4\xB8"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    // The length is passed because the text contains zero bytes. FF FE marks little-endian UTF-16,
    // 61 00 is "a", 00 D8 is a surrogate without its partner and the last byte has no second half.
    // The output is UTF-8 and starts with that encoding's own mark.
    EXPECT_EQ(fill(std::string("\xFF\xFE"
                               "a\x00\x00\xD8"
                               "b",
                               7)),
              "\xEF\xBB\xBF"
              "a\xEF\xBF\xBD\xEF\xBF\xBD");  // lone surrogate, odd byte
}

TEST(TextEngine, FailsWithTheSystemTextWhenTheFileCannotBeRead) {
    auto out = render_template_file(TemplateKind::Text, kFixtures / "no-such-template.txt",
                                    params_context());
    ASSERT_FALSE(out.has_value());
    // The message is the system's text alone, without the path, so a caller that wants to name the
    // file has to add it.
    EXPECT_EQ(out.error().message, "No such file or directory");
}

}  // namespace
}  // namespace tbn::engine
