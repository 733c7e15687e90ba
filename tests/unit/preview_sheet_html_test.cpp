/*
 * Pins the HTML that render_sheet_html builds from sheet rows, styles, merged ranges, column
 * widths and row heights, mostly by exact text. The Sheet builder gathers these inputs and html()
 * passes them on; body() then cuts out the table rows so that a case need not repeat the frame
 * around them. Rows, columns, ranges and styles are matched by sheet numbers counted from 1, not
 * by position in a list. The last test checks that append_sheet_html_json writes the same
 * fragment, escaped for a JSON string.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "preview/sheet_html.h"
#include "util/json_text.h"

namespace tbn::preview {
namespace {

// The frame up to the table's width; the pixel total and the rest follow in each expected text.
const std::string opening =
    R"(<div style="overflow:auto;-webkit-overflow-scrolling:touch;padding:4px"><table style="table-layout:fixed;border-collapse:collapse;width:)";

// Numbers the rows from 1 without gaps; tests about dropped rows build their SheetRow list by hand
// instead.
std::vector<SheetRow> numbered(std::vector<std::vector<std::string>> texts) {
    std::vector<SheetRow> rows;
    for (std::size_t i = 0; i < texts.size(); ++i)
        rows.push_back({static_cast<std::int64_t>(i + 1), std::move(texts[i])});
    return rows;
}

// The 7 is the length of "<tbody>", so the result starts right behind the tag. The html must hold
// both tags.
std::string body(const std::string& html) {
    auto start = html.find("<tbody>") + 7;
    return html.substr(start, html.find("</tbody>") - start);
}

// Built step by step: Sheet().rows(...).cols(3) and so on.
struct Sheet {
    std::vector<SheetRow> rows_;
    // Keys are "row,column" in sheet numbers, so "1,1" is the top left cell.
    Json styles = Json::object();
    std::vector<MergedRangeEntry> merged_;
    std::vector<ColumnWidthEntry> widths_;
    std::int64_t cols_ = 1;
    std::vector<RowHeightEntry> heights_;

    // The comma operator assigns first and then yields *this, which lets the calls chain. The
    // reference is to a temporary Sheet, so the tests store the result with plain auto, which
    // copies it; auto& would be left dangling.
    Sheet& rows(std::vector<SheetRow> v) { return rows_ = std::move(v), *this; }
    Sheet& merged(std::vector<MergedRangeEntry> v) { return merged_ = std::move(v), *this; }
    Sheet& widths(std::vector<ColumnWidthEntry> v) { return widths_ = std::move(v), *this; }
    Sheet& cols(std::int64_t v) { return cols_ = v, *this; }
    Sheet& heights(std::vector<RowHeightEntry> v) { return heights_ = std::move(v), *this; }

    std::string html() const {
        // The 8 is the default column width in characters, which comes out as 69 pixels.
        return render_sheet_html(rows_, styles, merged_, widths_, cols_, 8, heights_);
    }
};

TEST(PreviewSheetHtml, EmptySheets) {
    auto two_columns = Sheet().cols(2);
    // Two columns of 69 pixels make the table 138 wide. Columns are written even when there are no
    // rows.
    EXPECT_EQ(two_columns.html(), opening +
                                      R"(138px;font-size:12px;font-family:sans-serif"><colgroup>)" +
                                      R"(<col style="width:69px"><col style="width:69px">)" +
                                      "</colgroup><tbody></tbody></table></div>");
    auto no_columns = Sheet().cols(0);
    EXPECT_EQ(no_columns.html(), opening +
                                     R"(0px;font-size:12px;font-family:sans-serif"><colgroup>)" +
                                     "</colgroup><tbody></tbody></table></div>");
}

TEST(PreviewSheetHtml, ColumnPixelWidths) {
    double nan = std::nan("");
    // The numbers fit 8 pixels a character plus 5, but at least 20: width 10 gives 85, and width 1
    // would give 13 and is raised to 20. For column 3 the first entry wins over the later 50. Zero
    // and NaN fall back to the default, as do columns without an entry.
    std::vector<ColumnWidthEntry> widths = {
        {2, 1, false}, {3, 10, false}, {3, 50, false}, {4, 0, false}, {5, nan, false}};
    EXPECT_EQ(collect_column_widths(widths, 6, 8),
              (std::vector<std::int64_t>{69, 20, 85, 69, 69, 69}));
    // A default that is itself NaN leaves nothing to fall back on and gives the minimum of 20.
    EXPECT_EQ(collect_column_widths({}, 1, nan), (std::vector<std::int64_t>{20}));
    EXPECT_EQ(collect_column_widths({}, 2, 10), (std::vector<std::int64_t>{85, 85}));
    // A width too large for the integer type is held at its maximum, since converting such a
    // double directly would be undefined.
    EXPECT_EQ(collect_column_widths({{1, 1e300, false}}, 1, 8),
              (std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::max()}));
}

TEST(PreviewSheetHtml, HiddenColumnsLeaveNoTextAndNoWidth) {
    auto sheet = Sheet()
                     .rows(numbered({{"a", "secret", "c"}, {"d", "e", "f"}}))
                     .widths({{2, 30, true}})
                     .cols(3);
    std::string html = sheet.html();
    // Only the two visible columns count: 2 * 69 = 138.
    EXPECT_NE(html.find("width:138px;"), std::string::npos);
    EXPECT_NE(html.find(R"(<col style="width:0;display:none">)"), std::string::npos);
    // The hidden cell stays as an empty element so that the cells after it keep their columns, but
    // its text must not reach the page. The first row uses th, later rows td.
    EXPECT_EQ(body(html),
              R"(<tr><th style="">a</th><th style="display:none"></th><th style="">c</th></tr>)"
              R"(<tr><td style="">d</td><td style="display:none"></td><td style="">f</td></tr>)");
}

TEST(PreviewSheetHtml, MergedRangesSpanAndHideCoveredCells) {
    auto square =
        Sheet().rows(numbered({{"a", "b", "c"}, {"d", "e", "f"}})).merged({{1, 1, 2, 2}}).cols(3);
    // The range holds first row, first column, last row, last column. Its top left cell carries
    // the spans, and b, d and e are left out altogether, since a covered cell that was still
    // written would push the others aside.
    EXPECT_EQ(body(square.html()),
              R"(<tr><th rowspan="2" colspan="2" style="">a</th><th style="">c</th></tr>)"
              R"(<tr><td style="">f</td></tr>)");
    auto column = Sheet().rows(numbered({{"x"}, {""}, {""}})).merged({{1, 1, 3, 1}});
    // Rows 2 and 3 lose their only cell to the span but are still written as empty rows, which the
    // rowspan of 3 needs.
    EXPECT_EQ(body(column.html()), R"(<tr><th rowspan="3" style="">x</th></tr><tr></tr><tr></tr>)");
}

TEST(PreviewSheetHtml, LongTextSpillsIntoEmptyNeighbours) {
    std::string latin20(20, 'x');
    // The text runs over the blanks up to "filled", giving a colspan of 4. A cell holding only a
    // space counts as blank. The first row has one text and so writes one cell, although the sheet
    // has six columns.
    auto sheet = Sheet().rows(numbered({{"h"}, {latin20, "", " ", "", "filled", ""}})).cols(6);
    EXPECT_EQ(body(sheet.html()), R"(<tr><th style="">h</th></tr><tr><td colspan="4" style="">)" +
                                      latin20 +
                                      R"(</td><td style="">filled</td><td style=""></td></tr>)");

    std::string chinese6 =
        "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87";
    // Six Chinese characters already overflow the column, while the nine Latin ones below fit in
    // it: width is judged by the kind of character, not by their number or bytes.
    auto wide = Sheet().rows(numbered({{chinese6, ""}})).cols(2);
    EXPECT_EQ(body(wide.html()), R"(<tr><th colspan="2" style="">)" + chinese6 + "</th></tr>");

    auto fits = Sheet().rows(numbered({{"123456789", ""}})).cols(2);
    EXPECT_EQ(body(fits.html()), R"(<tr><th style="">123456789</th><th style=""></th></tr>)");

    auto blocked =
        Sheet().rows(numbered({{latin20, "", ""}, {"", "", ""}})).merged({{1, 3, 2, 3}}).cols(3);
    // The merged range in column 3 stops the spill, so the span is 2 although that cell is empty.
    // The 36 characters compared are the 29 of the opening tags and seven of the text.
    EXPECT_EQ(body(blocked.html()).substr(0, 36), R"(<tr><th colspan="2" style="">xxxxxxx)");
}

TEST(PreviewSheetHtml, SpillWalkStopsAfterElevenColumns) {
    std::vector<std::string> texts(15, "");
    texts[0] = std::string(200, 'w');
    auto sheet = Sheet().rows(numbered({texts})).cols(15);
    std::string row = body(sheet.html());
    // The cell itself and eleven neighbours make 12, however much text is left over. Columns 13 to
    // 15 then follow as cells of their own.
    EXPECT_NE(row.find(R"(colspan="12")"), std::string::npos);
    EXPECT_TRUE(
        row.ends_with(R"(</th><th style=""></th><th style=""></th><th style=""></th></tr>)"))
        << row;
}

// Declarations keep nothing that HTML or JSON would escape: they go into answers as they are.
TEST(PreviewSheetHtml, EscapesTextsAndAttributes) {
    auto sheet = Sheet().rows(numbered({{"<b>", "&amp; \"q\" 'a'"}})).cols(2);
    sheet.styles["1,1"] =
        Json{{"fontFamily", "Evil\" onmouseover=\"alert(1)<x>;background:url(y)\\\n\t"}};
    std::string row = body(sheet.html());
    // In the font name only letters, digits and spaces are left. Dropping quotes keeps it within
    // the attribute, and dropping ; and : keeps it from starting another declaration. Cell text is
    // escaped instead of cut, so an "&amp;" typed in the sheet becomes "&amp;amp;" and shows as
    // typed.
    EXPECT_EQ(row,
              R"(<tr><th style="font-family:Evil onmouseoveralert1xbackgroundurly">&lt;b&gt;</th>)"
              R"(<th style="">&amp;amp; &quot;q&quot; &#39;a&#39;</th></tr>)");
}

TEST(PreviewSheetHtml, StyleDeclarations) {
    struct CssCase {
        Json style;
        const char* css;
    };
    // Values with no CSS counterpart, such as "general" and "distributed", write nothing. Colours
    // need exactly six hex digits and keep their letter case. A side's border looks the same
    // whatever its style is called, and the sides follow a fixed order instead of the order given.
    // A null font size, as an infinite one is stored, is written as None.
    const CssCase cases[] = {
        {{{"verticalAlign", "center"}}, "vertical-align:middle"},
        {{{"verticalAlign", "distributed"}}, ""},
        {{{"textAlign", "general"}, {"verticalAlign", "bottom"}}, "vertical-align:bottom"},
        {{{"textAlign", "right"}}, "text-align:right"},
        {{{"borderStyle", {{"bottom", "thin"}}}}, "border-bottom:1px solid #999"},
        {{{"fontSize", 11.0}}, "font-size:11.0pt"},
        {{{"fontSize", nullptr}}, "font-size:None"},
        {{{"color", "ff0000"}, {"background", "00FF00"}}, "color:#ff0000;background:#00FF00"},
        {{{"color", "FF0000FF"}, {"background", "GGGGGG"}}, ""},
        {{{"fontFamily", "Calibri"},
          {"bold", true},
          {"italic", true},
          {"underline", true},
          {"wrapText", true},
          {"numberFormat", "0.00"}},
         "font-family:Calibri;font-weight:700;font-style:italic;text-decoration:underline;"
         "white-space:normal;word-break:break-all"},
        {{{"borderStyle", {{"right", "thin"}, {"top", "thick"}, {"left", "x"}}}},
         "border-top:1px solid #999;border-left:1px solid #999;border-right:1px solid #999"},
    };
    for (const auto& c : cases) {
        auto sheet = Sheet().rows(numbered({{"v"}}));
        sheet.styles["1,1"] = c.style;
        EXPECT_EQ(body(sheet.html()), "<tr><th style=\"" + std::string(c.css) + "\">v</th></tr>")
            << c.style.dump();
    }
}

TEST(PreviewSheetHtml, RowsAreLookedUpBySheetRowNumber) {
    // Row 2 was blank and dropped: row 3's style and height must stay with row 3.
    auto sheet =
        Sheet().rows({{1, {"head"}}, {3, {"third"}}}).heights({{2, 30}, {3, 15}, {3, 45}, {1, 0}});
    sheet.styles["2,1"] = Json{{"bold", true}};
    sheet.styles["3,1"] = Json{{"italic", true}};
    // Row 3 has two heights and the later one wins: 45 points are 45 * 4 / 3 = 60 pixels. A height
    // of 0 for row 1 writes no style, and the bold and height meant for row 2 must not slip onto
    // the row that follows.
    EXPECT_EQ(body(sheet.html()),
              R"(<tr><th style="">head</th></tr>)"
              R"(<tr style="height:60px"><td style="font-style:italic">third</td></tr>)");

    // The range names sheet rows 4 and 5, which are second and third in the list. Matching by list
    // position would miss them and leave c without its span.
    auto merged = Sheet()
                      .rows({{1, {"a", "b"}}, {4, {"c", "d"}}, {5, {"e", "f"}}})
                      .merged({{4, 1, 5, 1}})
                      .cols(2);
    EXPECT_EQ(body(merged.html()), R"(<tr><th style="">a</th><th style="">b</th></tr>)"
                                   R"(<tr><td rowspan="2" style="">c</td><td style="">d</td></tr>)"
                                   R"(<tr><td style="">f</td></tr>)");
}

TEST(PreviewSheetHtml, RowHeightInPixels) {
    auto sheet = Sheet().rows(numbered({{"a"}, {"b"}})).heights({{1, 15}, {2, 0.3}});
    // 15 points give 20 pixels. 0.3 points come to 0.4 and are cut to 0, yet the height is still
    // written, unlike a height that was 0 to begin with.
    EXPECT_EQ(body(sheet.html()), R"(<tr style="height:20px"><th style="">a</th></tr>)"
                                  R"(<tr style="height:0px"><td style="">b</td></tr>)");
}

// The fragment written into a JSON answer is the HTML escaped as the answers escape strings.
TEST(PreviewSheetHtml, WrittenAsTheInsideOfAJsonString) {
    // Supplies the declarations through the CellCssSource interface in place of the JSON styles.
    // The returned views point at string literals, so they stay valid after the call.
    struct FixedCss : CellCssSource {
        std::string_view css(std::int64_t row, std::int64_t col) const override {
            return row == 2 && col == 1 ? "font-family:A &amp; B;color:#ff0000" : "";
        }
    } styles;
    // Mixes what the two writers could treat differently: quotes, backslashes, control characters,
    // markup, a byte that is not UTF-8 and a gap at row 3. The merged range also reaches row 5,
    // which is not in the list, and column 3 is hidden.
    std::vector<SheetRow> rows = {{1, {"say \"hi\"", "back\\slash", "tab\tline\nend"}},
                                  {2, {"<b>&</b>", "", "a long text that spills over"}},
                                  {4, {"\xE4\xB8\xAD\xE6\x96\x87 bad \xFF byte", "x", ""}}};
    std::vector<MergedRangeEntry> merged = {{4, 2, 5, 3}};
    std::vector<ColumnWidthEntry> widths = {{3, 3, true}};
    std::vector<RowHeightEntry> heights = {{2, 30}};
    std::string html = render_sheet_html(rows, styles, merged, widths, 3, 8, heights);
    // Both strings start with "head", so a writer that replaced its target instead of appending to
    // it would fail.
    std::string expected = "head";
    append_json_escaped(expected, html);
    std::string json = "head";
    append_sheet_html_json(json, rows, styles, merged, widths, 3, 8, heights);
    EXPECT_EQ(json, expected);
    // Makes sure the input really produced a span and a hidden cell, so that the equality above
    // covers those paths.
    EXPECT_NE(html.find("rowspan"), std::string::npos);
    EXPECT_NE(html.find("display:none"), std::string::npos);
}

}  // namespace
}  // namespace tbn::preview
