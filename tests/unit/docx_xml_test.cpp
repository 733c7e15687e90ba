/*
 * The functions that work on the document XML as plain text are checked here: finding elements,
 * gathering and cleaning text, and rewriting a run. Spans are byte offsets into the text that was
 * searched, so they mean something only together with that same text. Inputs are small fragments,
 * some of them unclosed or without a tag, because the functions have to cope with these without a
 * parser in front.
 */
#include "engine/docx_xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tbn::engine {
namespace {

// Offsets become the markup they cover, so a failed case prints readable XML. The end offset is
// exclusive.
std::vector<std::string> span_texts(std::string_view text, const std::vector<ElementSpan>& spans) {
    std::vector<std::string> out;
    for (const auto& s : spans) out.emplace_back(text.substr(s.start, s.end - s.start));
    return out;
}

using Texts = std::vector<std::string>;

// The cases fix what counts as an element: the whole tag name has to match, so w:tblPr is no
// w:tbl, an inner element of the same name belongs to the outer span, and an element that is never
// closed yields nothing.
TEST(DocxXmlElementSearch, FindsOutermostElementsOfOneTag) {
    struct Case {
        const char* name;
        std::string text;
        std::string tag;
        Texts expected;
    };
    // In the nested case the first closing tag belongs to the inner table. Ending the span there
    // would cut the outer table in half.
    const std::vector<Case> cases = {
        {"table with properties and grid is one span",
         "x<w:tbl><w:tblPr><w:tblW w:w=\"0\"/></w:tblPr><w:tblGrid><w:gridCol/></w:tblGrid>"
         "<w:tr/></w:tbl>y",
         "w:tbl",
         {"<w:tbl><w:tblPr><w:tblW w:w=\"0\"/></w:tblPr><w:tblGrid><w:gridCol/></w:tblGrid>"
          "<w:tr/></w:tbl>"}},
        {"nested table stays inside the outer one",
         "<w:tbl><w:tr><w:tc><w:tbl><w:tr/></w:tbl><w:p/></w:tc></w:tr></w:tbl><w:tbl></w:tbl>",
         "w:tbl",
         {"<w:tbl><w:tr><w:tc><w:tbl><w:tr/></w:tbl><w:p/></w:tc></w:tr></w:tbl>",
          "<w:tbl></w:tbl>"}},
        {"run properties and proofing marks are not runs",
         "<w:p><w:pPr><w:rPr/></w:pPr><w:proofErr w:type=\"a\"/><w:r><w:rPr><w:b/></w:rPr>"
         "<w:t>a</w:t></w:r><w:r w:rsidR=\"1\"><w:t>b</w:t></w:r></w:p>",
         "w:r",
         {"<w:r><w:rPr><w:b/></w:rPr><w:t>a</w:t></w:r>", "<w:r w:rsidR=\"1\"><w:t>b</w:t></w:r>"}},
        {"unclosed paragraph gives no span", "<w:p><w:r><w:t>a</w:t></w:r>", "w:p", {}},
        {"self-closing paragraphs are spans of their own",
         "<w:p/><w:p w:rsidR=\"1\"/><w:p><w:r/></w:p>",
         "w:p",
         {"<w:p/>", "<w:p w:rsidR=\"1\"/>", "<w:p><w:r/></w:p>"}},
        {"line break after the name still opens an element",
         "<w:p\n w:rsidR=\"1\"><w:r/></w:p><w:p><w:r/></w:p>",
         "w:p",
         {"<w:p\n w:rsidR=\"1\"><w:r/></w:p>", "<w:p><w:r/></w:p>"}},
        {"a paragraph nested in a text box stays inside its paragraph",
         "<w:p><w:r><w:txbxContent><w:p><w:r/></w:p></w:txbxContent></w:r></w:p><w:p/>",
         "w:p",
         {"<w:p><w:r><w:txbxContent><w:p><w:r/></w:p></w:txbxContent></w:r></w:p>", "<w:p/>"}},
        {"an open pattern at the very end is skipped", "<w:p></w:p><w:p", "w:p", {"<w:p></w:p>"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(span_texts(c.text, find_outer_element_spans(c.text, c.tag)), c.expected)
            << c.name;
    }
}

// The nested table sits in the second cell. Its own cell must not be counted, so three cells are
// expected and not four.
TEST(DocxXmlElementSearch, SplitsTableIntoCellsWithTheirOwnParagraphs) {
    const std::string inner =
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>in</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
    const std::string table =
        "<w:tbl><w:tblPr/><w:tr><w:tc><w:tcPr/><w:p><w:r><w:t>a</w:t></w:r></w:p>"
        "<w:p/><w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc><w:tc>" +
        inner +
        "<w:p><w:r><w:t>c</w:t></w:r></w:p></w:tc></w:tr>"
        "<w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>";
    auto cells = split_table_cells(table);
    ASSERT_EQ(cells.size(), 3u);
    std::vector<std::string> texts;
    for (const auto& c : cells) {
        // The cell's offsets refer to the whole table text, so the view is cut from there.
        std::string_view cell(table.data() + c.start, c.end - c.start);
        ASSERT_TRUE(cell.starts_with("<w:tc>") && cell.ends_with("</w:tc>"));
        texts.push_back(docx_cell_text(cell, c.paragraphs));
    }
    // The first cell has three paragraphs joined by line ends, and the empty middle one keeps its
    // place, hence two line ends between a and b. The nested text "in" is left out of the second
    // cell.
    EXPECT_EQ(texts, (Texts{"a\n\nb", "c", ""}));
    EXPECT_EQ(cells[1].paragraphs.size(), 1u)
        << "paragraphs of the nested table are not the cell's";
}

// Text is taken from w:t elements alone and unescaped a single time, so &amp;lt; ends as &lt; and
// not as a bare bracket.
TEST(DocxXmlText, GathersRunTextOfAFragment) {
    struct Case {
        const char* name;
        std::string fragment;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"one level of unescaping", "<w:t>&amp;lt;</w:t>", "&lt;"},
        {"named references", "<w:t>&lt;a&gt; &quot;b&quot; &apos;c&#39;</w:t>", "<a> \"b\" 'c'"},
        {"numeric references stay", "<w:t>&#65;</w:t>", "&#65;"},
        {"CDATA markers removed", "<w:t><![CDATA[x<y]]></w:t>", "x<y"},
        {"tabs, breaks and look-alike tags give nothing",
         "<w:r><w:tab/><w:br/><w:t xml:space=\"preserve\"> a </w:t><w:tbl/></w:r>", " a "},
        {"self-closing w:t is empty and does not swallow what follows",
         "<w:r><w:t/></w:r><w:r><w:t xml:space=\"preserve\"/></w:r><w:r><w:t>z</w:t></w:r>", "z"},
        {"nested runs in links and fields",
         "<w:hyperlink><w:r><w:t>x</w:t></w:r></w:hyperlink><w:fldSimple><w:r><w:t>y</w:t></w:r>"
         "</w:fldSimple>",
         "xy"},
    };
    for (const auto& c : cases) EXPECT_EQ(paragraph_text(c.fragment), c.expected) << c.name;
}

TEST(DocxXmlText, EscapesAndDecodes) {
    // Quotes stay as they are, which is fine for element text but not for an attribute value.
    EXPECT_EQ(xml_escape_text("a&b<c>d\"e'"), "a&amp;b&lt;c&gt;d\"e'");
    // Unlike paragraph_text, decoding resolves numeric references. It is also a single pass:
    // &amp;#67; becomes &#67; and stops there, while an unknown name and a lone ampersand pass
    // through.
    EXPECT_EQ(xml_decode_text("&#65;&#x42;&amp;#67;&bogus;&"), "AB&#67;&bogus;&");
    EXPECT_EQ(xml_unescape_text(xml_escape_text("&amp; <x>")), "&amp; <x>");
}

TEST(DocxXmlText, RemovesCharactersXmlForbids) {
    // The literal is split because a hex escape takes in each hex digit that follows it, and b and
    // d are hex digits.
    EXPECT_EQ(xml_safe_text(std::string("a\x01"
                                        "b\tc\n\x1F"
                                        "d\r",
                                        9)),
              "ab\tc\nd\r");
    EXPECT_EQ(xml_safe_text("x\xEF\xBF\xBEy\xEF\xBF\xBFz"), "xyz");  // U+FFFE, U+FFFF
    EXPECT_EQ(xml_safe_text("\xE4\xB8\xAD\xF0\x9F\x98\x80"), "\xE4\xB8\xAD\xF0\x9F\x98\x80");
    // C3 announces a two-byte character, but the bracket cannot continue it. Just the broken byte
    // becomes U+FFFD and the bracket survives.
    EXPECT_EQ(xml_safe_text("bad\xC3(end"), "bad\xEF\xBF\xBD(end");
    // The length is given because a string built from the bare literal would end at the zero byte.
    EXPECT_EQ(xml_safe_text(std::string("\0z", 2)), "z");
}

// The first w:t receives the whole value and later ones are emptied, not removed, so tabs and
// other elements of the run keep their places.
TEST(DocxXmlRewrite, RewritesTheFirstTextAndEmptiesTheRest) {
    struct Case {
        const char* name;
        std::string run;
        std::string text;
        std::string expected;
    };
    // Without xml:space="preserve" a blank or tab at the edge of a value may be dropped by the
    // reader, so the attribute depends on the new value and not on the old tag. A w:t that has to
    // be inserted carries it even for "v" or an empty value.
    const std::vector<Case> cases = {
        {"leading blank gets preserve, second text emptied", "<w:r><w:t>a</w:t><w:t>b</w:t></w:r>",
         " v", "<w:r><w:t xml:space=\"preserve\"> v</w:t><w:t></w:t></w:r>"},
        {"old attributes are not kept", "<w:r><w:t xml:space=\"preserve\"> a</w:t></w:r>", "v",
         "<w:r><w:t>v</w:t></w:r>"},
        {"trailing tab gets preserve", "<w:r><w:t>a</w:t></w:r>", "v\t",
         "<w:r><w:t xml:space=\"preserve\">v\t</w:t></w:r>"},
        {"value escaped", "<w:r><w:t>a</w:t></w:r>", "<&>", "<w:r><w:t>&lt;&amp;&gt;</w:t></w:r>"},
        {"no text: inserted after the run properties", "<w:r><w:rPr><w:b/></w:rPr><w:tab/></w:r>",
         "v", "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">v</w:t><w:tab/></w:r>"},
        {"no text, no properties: inserted after the opening tag", "<w:r><w:tab/></w:r>", "",
         "<w:r><w:t xml:space=\"preserve\"></w:t><w:tab/></w:r>"},
        {"self-closing text is the first text", "<w:r><w:t/><w:t>b</w:t></w:r>", "v",
         "<w:r><w:t>v</w:t><w:t></w:t></w:r>"},
        {"empty value empties every text", "<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r>", "",
         "<w:r><w:t></w:t><w:tab/><w:t></w:t></w:r>"},
        {"no tag at all stays", "plain", "v", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(rewrite_run_texts(c.run, c.text), c.expected) << c.name;
}

}  // namespace
}  // namespace tbn::engine
