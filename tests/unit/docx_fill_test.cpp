/*
 * Checks how markers in the XML of a Word document are replaced by values. Small string helpers
 * build the documents, and the filled result is compared with a complete expected text, so a
 * change to the surrounding markup also fails. Most tests call fill_document_text with FakeValues,
 * which answers from a fixed table and records the questions. Two others go through
 * fill_docx_document_xml with a RenderContext, where values come from parameters and SQLite
 * datasets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/docx_engine.h"

namespace tbn::engine {
namespace {

// Puts the text in as it is, without escaping, so cases that need entities write them out
// themselves.
std::string r(std::string_view text) {
    return "<w:r><w:t>" + std::string(text) + "</w:t></w:r>";
}
// Bold and with preserve, so that a case can tell by the markup which run a value landed in.
std::string rb(std::string_view text) {
    return "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">" + std::string(text) +
           "</w:t></w:r>";
}
std::string p(std::string_view runs) {
    return "<w:p>" + std::string(runs) + "</w:p>";
}
// Takes finished paragraphs or whole tables, which is how the cases nest one table in another.
std::string tc(std::string_view paras) {
    return "<w:tc><w:tcPr/>" + std::string(paras) + "</w:tc>";
}
// Makes a table of a single row; the cells decide its width.
std::string tbl(std::string_view cells) {
    return "<w:tbl><w:tblPr/><w:tblGrid/><w:tr>" + std::string(cells) + "</w:tr></w:tbl>";
}
std::string doc(std::string_view body) {
    return "<?xml version=\"1.0\"?><w:document xmlns:w=\"ns\"><w:body>" + std::string(body) +
           "<w:sectPr/></w:body></w:document>";
}

// Values by the marker as written; markers not listed stay.
struct FakeValues {
    // Keyed by the marker with its delimiters. The transparent comparison lets find take a
    // string_view without building a string.
    std::map<std::string, std::string, std::less<>> values;
    std::vector<std::string> asked;
    // The returned function keeps a pointer to this object, so the object has to stay in place for
    // as long as the function is used.
    MarkerValuer valuer() {
        return [this](std::string_view written, const Marker&) -> std::optional<std::string> {
            // Recorded before the lookup, so markers that have no value show up in the list too.
            asked.emplace_back(written);
            auto it = values.find(written);
            if (it == values.end()) return std::nullopt;
            return it->second;
        };
    }
};

// Some values are awkward on purpose: one is itself marker text, one needs escaping and has blanks
// at its edges. The control value is given its length of 8 bytes: x, y and z, two control
// characters, and the three bytes of U+FFFF, which XML 1.0 does not allow either.
const std::map<std::string, std::string, std::less<>> kValues = {
    {"{% a %}", "A"},
    {"{% long %}", "a much longer value"},
    {"{% code %}", "{% a %}"},
    {"{% xml %}", " <b>&c "},
    {"{% ctl %}", std::string("x\x01y\x0Bz\xEF\xBF\xBF", 8)},
    {"{% f FILTER(name LIKE '%y%') %}", "F"},
};

// Covers paragraphs outside tables. A value goes into the run where its marker opens, and the
// other runs stay in the document even when the marker's text is taken out of them.
TEST(DocxFill, FillsParagraphsInPlace) {
    struct Case {
        const char* name;
        std::string body;
        std::string expected;
    };
    // In the split case the marker covers four runs: the one with the opening brace receives A,
    // the two in the middle become empty, and the last keeps " end". In the escaping case only the
    // second run gets preserve, because the brackets in the first keep its blanks away from the
    // edge. A text that is rewritten is decoded and escaped anew: &#x41;&#66;&amp; comes back as
    // AB&amp;.
    const std::vector<Case> cases = {
        {"label, marker and unit keep their runs", p(rb("Top: ") + r("{% a %}") + rb(" units")),
         p(rb("Top: ") + r("A") + rb(" units"))},
        {"a marker split over runs takes the formatting of its first run",
         p(r("Total ") + rb("{") + r("% a") + r(" %") + rb("} end")),
         p(r("Total ") + rb("A") + r("") + r("") + rb(" end"))},
        {"a marker without value stays, the next is filled", p(r("{% nothing %} and {% a %}")),
         p(r("{% nothing %} and A"))},
        {"a value holding marker text is not scanned again", p(r("{% code %}|{% a %}")),
         p(r("{% a %}|A"))},
        {"values are escaped and get preserve for an edge blank",
         p(r("[{% xml %}]") + r("{% xml %}")),
         p(r("[ &lt;b&gt;&amp;c ]") +
           "<w:r><w:t xml:space=\"preserve\"> &lt;b&gt;&amp;c </w:t></w:r>")},
        {"characters XML forbids are removed from values", p(r("{% ctl %}")), p(r("xyz"))},
        {"a body holding % lands on its own text", p(r("{% f FILTER(name LIKE '%y%') %}!{% a %}")),
         p(r("F!A"))},
        {"self-closing text elements are empty texts",
         p("<w:r><w:t/></w:r><w:r><w:t xml:space=\"preserve\"/></w:r>" + r("{% a %}")),
         p("<w:r><w:t/></w:r><w:r><w:t xml:space=\"preserve\"/></w:r>" + r("A"))},
        {"self-closing paragraphs stay apart from their neighbours",
         "<w:p w:rsidR=\"1\"/>" + p(r("one")) + p(r("{% a %}")),
         "<w:p w:rsidR=\"1\"/>" + p(r("one")) + p(r("A"))},
        {"entities outside the marker survive", p(r("x &amp; {% a %} &lt;")),
         p(r("x &amp; A &lt;"))},
        {"a rewritten text keeps what its references stood for", p(r("&#x41;&#66;&amp;{% a %}")),
         p(r("AB&amp;A"))},
        {"runs in links are filled too",
         p("<w:hyperlink>" + r("{% a %}") + "</w:hyperlink>" + r("!")),
         p("<w:hyperlink>" + r("A") + "</w:hyperlink>" + r("!"))},
    };
    for (const auto& c : cases) {
        // Each case starts from its own copy, so the record of questions does not grow from case
        // to case.
        FakeValues fake{kValues, {}};
        EXPECT_EQ(fill_document_text(doc(c.body), fake.valuer()), doc(c.expected)) << c.name;
    }
}

TEST(DocxFill, FillsTableCellsWithoutRepeatingRows) {
    struct Case {
        const char* name;
        std::string body;
        std::string expected;
    };
    // Replacements change the length of the text: {% long %} grows from 10 to 19 characters and {%
    // a %} shrinks from 7 to 1. Later markers, cells and tables must still be hit at their shifted
    // places, which is why the cases mix both, also across a nested table.
    const std::vector<Case> cases = {
        {"label and a marker split over three runs",
         tbl(tc(p(rb("East: ") + r("{%") + r(" a ") + r("%}")))),
         tbl(tc(p(rb("East: ") + r("A") + r("") + r(""))))},
        {"each paragraph of a cell is filled at its own place",
         tbl(tc(p(r("x")) + "<w:p/>" + p(r("{% a %}")))),
         tbl(tc(p(r("x")) + "<w:p/>" + p(r("A"))))},
        {"two markers of different lengths in one cell", tbl(tc(p(r("{% long %}-{% a %}")))),
         tbl(tc(p(r("a much longer value-A"))))},
        {"a nested table is filled",
         tbl(tc(p(r("out"))) + tc(tbl(tc(p(r("{% long %}")))) + p(r("{% a %}")))),
         tbl(tc(p(r("out"))) + tc(tbl(tc(p(r("a much longer value")))) + p(r("A"))))},
        {"two tables filled at their own places",
         tbl(tc(p(r("{% long %}")))) + p(r("between {% a %}")) + tbl(tc(p(r("{% a %}{% long %}")))),
         tbl(tc(p(r("a much longer value")))) + p(r("between A")) +
             tbl(tc(p(r("Aa much longer value"))))},
    };
    for (const auto& c : cases) {
        FakeValues fake{kValues, {}};
        EXPECT_EQ(fill_document_text(doc(c.body), fake.valuer()), doc(c.expected)) << c.name;
    }
}

TEST(DocxFill, TruncatedDocumentsAreFilledWithoutHarm) {
    // Brings together a split marker, a self-closing paragraph, an empty text, an entity and a
    // nested table, so that the cuts below fall inside each of these.
    std::string xml = doc(p(rb("L: ") + r("{% a %}")) + "<w:p w:rsidR=\"1\"/>" +
                          tbl(tc(p(r("{%") + r(" a %}") + "<w:r><w:t/></w:r>")) +
                              tc(tbl(tc(p(r("&amp;{% long %}")))))));
    // Runs from the empty text to the whole document, both ends included.
    for (std::size_t n = 0; n <= xml.size(); ++n) {
        std::string cut = xml.substr(0, n);
        FakeValues none{{}, {}};
        // With no values to put in, a document cut at any byte must come back unchanged.
        EXPECT_EQ(fill_document_text(cut, none.valuer()), cut) << "cut at " << n;
        FakeValues some{kValues, {}};
        auto filled = fill_document_text(cut, some.valuer());
        ASSERT_TRUE(filled.has_value());
        // Without a brace find gives npos, which min turns into the length of the cut. What stands
        // before the first marker must stay the same, even where the markup after it is broken
        // off.
        std::size_t first = std::min(cut.find('{'), cut.size());
        EXPECT_EQ(filled->substr(0, first), cut.substr(0, first)) << "cut at " << n;
    }
}

TEST(DocxFill, ValuesEachMarkerOnce) {
    FakeValues fake{kValues, {}};
    std::string body = tbl(tc(p(r("{% a %}")) + p(r("{% none %}")))) + p(r("{% none %}{% a %}"));
    // Filled for the questions it asks; the text is checked elsewhere.
    (void)fill_document_text(doc(body), fake.valuer());
    // Four markers, four questions: a marker that occurs twice is asked for twice, and one without
    // value is not asked again at the same place. The order is that of the document, table first.
    EXPECT_EQ(fake.asked,
              (std::vector<std::string>{"{% a %}", "{% none %}", "{% none %}", "{% a %}"}));
}

TEST(DocxFill, DocumentWithoutMarkersIsReturnedByteForByte) {
    FakeValues fake{kValues, {}};
    // These only resemble markers: one has a percent sign and a brace that do not open anything,
    // the other has blanks between brace and percent sign.
    std::string xml = doc(p(r("50% {x} %}")) + tbl(tc(p(r("{ % a % }")))));
    EXPECT_EQ(fill_document_text(xml, fake.valuer()), xml);
    EXPECT_TRUE(fake.asked.empty());
}

TEST(DocxFill, EvaluatesValueMarkersAgainstTheParameters) {
    RenderContext context;
    // The name holds marker text. It must appear in the output as plain text and not be evaluated
    // in turn.
    context.params = ParamValues::parse(R"({"year": 2024, "name": "{% a %}"})");
    auto out = fill_docx_document_xml(doc(p(r("{%= year %}/{%= name %}/{% nothing %}"))), context);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, doc(p(r("2024/{% a %}/{% nothing %}"))));
}

TEST(DocxFill, NoRowsAndNullCellsShowNothingWhileUnknownNamesStay) {
    RenderContext context;
    ConnectionSettings sqlite;
    sqlite.db_type = "sqlite";
    sqlite.file_path = (std::filesystem::path(TBN_FIXTURES) / "docx" / "sales.sqlite").string();
    // The key 7 is what the datasets below refer to with their second field.
    context.datasources[7] = sqlite;
    // WHERE 0 is never true, so the query succeeds without rows, while "nulls" gives one row
    // holding NULL. These are the two ways a known dataset can have nothing to show.
    context.datasets["nothing"] =
        ReportDataset{1, 7, "nothing", "SELECT region FROM sales WHERE 0"};
    context.datasets["nulls"] = ReportDataset{2, 7, "nulls", "SELECT NULL AS v"};
    context.params = ParamValues::parse(R"({"year": 2024})");
    // As the generator gives it: a declared parameter the run leaves out is empty.
    context.shown_params = ParamValues::parse(R"({"year": 2024, "qty": ""})");
    // In order: no rows show nothing, the same with zero shows 0, a NULL cell shows nothing, an
    // unknown dataset keeps its marker, and qty is empty through shown_params. In the table,
    // value("region") finds no row and is empty, year gives 2024, and the unknown name in {%=
    // other %} is written out as other.
    const std::string body =
        p(r("[{% nothing %}][{% nothing zero %}][{% nulls %}][{% missing %}][{%= qty %}]")) +
        tbl(tc(p(r("{%= nothing.value(\"region\") %}|{%= year %}|{%= other %}"))));
    auto out = fill_docx_document_xml(doc(body), context);
    ASSERT_TRUE(out.has_value()) << out.error().message;
    EXPECT_EQ(*out, doc(p(r("[][0][][{% missing %}][]")) + tbl(tc(p(r("|2024|other"))))));
}

TEST(DocxFill, TracesTheTablePhaseWhenAskedTo) {
    FakeValues fake{kValues, {}};
    std::string xml = doc(tbl(tc(p(r("say \"{% a %}\"")))));
    // Only the trace is looked at here.
    ::unsetenv("TBN_DOCX_DEBUG");
    // Both outcomes are checked in one process, so the variable has to be looked up on each fill
    // and not remembered from the first.
    testing::internal::CaptureStderr();
    (void)fill_document_text(xml, fake.valuer());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ::setenv("TBN_DOCX_DEBUG", "", 1);
    testing::internal::CaptureStderr();
    (void)fill_document_text(xml, fake.valuer());
    std::string traced = testing::internal::GetCapturedStderr();
    ::unsetenv("TBN_DOCX_DEBUG");
    // The trace gives the length of the table element alone, so it is worked out from the table
    // without the document around it.
    std::string len = std::to_string(tbl(tc(p(r("say \"{% a %}\"")))).size());
    // One line for the table, two for its cell and one for the marker. Quotes inside the cell text
    // are escaped with a backslash, which keeps each quoted text readable as a whole.
    EXPECT_EQ(traced, "[docx] tbl len=" + len +
                          " cells=1\n"
                          "[docx] cell text=\"say \\\"{% a %}\\\"\" paras=1\n"
                          "[docx] cell text=\"say \\\"{% a %}\\\"\" parsed=1\n"
                          "[docx] marker ds=\"a\" value=Some(\"A\")\n");
}

}  // namespace
}  // namespace tbn::engine
