// Workbook shapes written by other producers: namespace prefixes on every part, empty
// shared-string values and shared formulas over whole columns.
#include <gtest/gtest.h>

#include <string>

#include "ooxml/number_text.h"
#include "ooxml/part_order.h"
#include "ooxml/sheet_xml.h"
#include "ooxml/workbook.h"
#include "ooxml/xml_markup.h"
#include "ooxml/zip_package.h"
#include "ooxml/zip_writer.h"

namespace tbn::ooxml {
namespace {

constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// This serves twice: as the namespace bound to the r: prefix in the workbook part, and as the stem
// that each relationship Type extends with /worksheet, /styles and so on.
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A workbook of one sheet whose SpreadsheetML parts use `p` ("x:" or "") as their prefix.
std::string make_xlsx(const std::string& p, const std::string& sheet_data,
                      const std::string& strings) {
    // The prefix arrives with its colon, which a namespace declaration must not carry: "x:" gives
    // xmlns:x, while an empty prefix gives the default declaration xmlns.
    const std::string ns = p.empty() ? "xmlns" : "xmlns:" + p.substr(0, p.size() - 1);
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    ZipWriter w;
    auto add = [&](std::string_view name, const std::string& text) {
        EXPECT_TRUE(w.add_entry(name, text));
    };
    // There are no Override elements, so every part but the relationships has the generic type
    // application/xml. The content types therefore cannot tell which part is the workbook; only
    // the relationships below do.
    add("[Content_Types].xml",
        head +
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" ContentType=\"application/"
            "vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
    add("_rels/.rels", head +
                           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                           "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                           kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    add("xl/_rels/workbook.xml.rels",
        head +
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
            "relationships\"><Relationship Id=\"rId1\" Type=\"" +
            kRel +
            "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
            kRel +
            "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" Type=\"" +
            kRel + "/styles\" Target=\"styles.xml\"/></Relationships>");
    add("xl/workbook.xml", head + "<" + p + "workbook " + ns + "=\"" + kMain + "\" xmlns:r=\"" +
                               kRel + "\"><" + p + "sheets><" + p +
                               "sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></" + p +
                               "sheets></" + p + "workbook>");
    // Cells refer to these formats by position: s="0" is number format 0 and s="1" is number
    // format 14. Neither has a format code in this part, so the reader must know the code of a
    // built-in format itself.
    add("xl/styles.xml", head + "<" + p + "styleSheet " + ns + "=\"" + kMain + "\"><" + p +
                             "cellXfs count=\"2\"><" + p + "xf numFmtId=\"0\"/><" + p +
                             "xf numFmtId=\"14\"/></" + p + "cellXfs></" + p + "styleSheet>");
    // The caller's strings go in verbatim as whole si elements, and a cell's index counts them
    // from 0. An empty argument gives a table without entries.
    add("xl/sharedStrings.xml",
        head + "<" + p + "sst " + ns + "=\"" + kMain + "\">" + strings + "</" + p + "sst>");
    add("xl/worksheets/sheet1.xml", head + "<" + p + "worksheet " + ns + "=\"" + kMain + "\"><" +
                                        p + "sheetData>" + sheet_data + "</" + p + "sheetData></" +
                                        p + "worksheet>");
    auto bytes = w.finish();
    // ASSERT_TRUE would not compile here, because it returns without a value from a function that
    // returns a string.
    EXPECT_TRUE(bytes);
    return *bytes;
}

// Gives the sheet's XML as it was saved. Tests search this text for prefixes, attributes and
// element forms, which reading the workbook back would hide.
std::string sheet_part(const std::string& xlsx) {
    auto pkg = ZipPackage::open_bytes(xlsx);
    EXPECT_TRUE(pkg);
    return *pkg->read_entry("xl/worksheets/sheet1.xml");
}

Workbook open_book(const std::string& xlsx) {
    auto wb = Workbook::open_bytes(xlsx);
    EXPECT_TRUE(wb) << (wb ? "" : wb.error().message);
    // The dereferenced result is an lvalue, so the explicit move is what takes the workbook out of
    // its wrapper instead of asking for a copy.
    return std::move(*wb);
}

std::string text_at(Worksheet& ws, std::uint32_t row, std::uint32_t col) {
    const Cell* c = ws.find_cell(row, col);
    return c ? ws.value_text(*c) : "<none>";
}

// Elements added on saving must carry the x: prefix like those read. Without it they would belong
// to no namespace, because these parts declare no default one, and a reader that respects
// namespaces would pass over them.
TEST(OoxmlSheetShapes, PrefixedPartsKeepEveryCellInTheirNamespace) {
    const std::string data =
        "<x:row r=\"1\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c><x:c r=\"B1\" s=\"1\">"
        "<x:v>45000</x:v></x:c><x:c r=\"C1\"><x:f>B1*2</x:f><x:v>90000</x:v></x:c></x:row>"
        "<x:row r=\"2\"><x:c r=\"A2\" t=\"inlineStr\"><x:is><x:t>inline</x:t></x:is></x:c></x:row>";
    auto wb = open_book(make_xlsx("x:", data, "<x:si><x:t>Region</x:t></x:si>"));
    auto& ws = *wb.sheet(0);
    EXPECT_EQ(text_at(ws, 1, 1), "Region");
    EXPECT_EQ(wb.styles().number_format(ws.find_cell(1, 2)->style()), "mm-dd-yy");
    // Row 3 does not exist in the input, so these two calls make the writer create the row and its
    // cells from nothing.
    ws.cell(3, 1).set_string("filled");
    ws.cell(3, 2).set_formula("SUM(B1:B2)");
    auto saved = wb.save_to_bytes();
    ASSERT_TRUE(saved) << saved.error().message;

    std::string xml = sheet_part(*saved);
    // The prefixed form "<x:row" does not contain "<row", so a hit here can only be an element
    // written without its prefix.
    EXPECT_EQ(xml.find("<row"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<c "), std::string::npos) << xml;
    // A string set through the API is written inline in the cell, so the shared string table needs
    // no new entry and the indexes of the other cells still hold.
    EXPECT_NE(xml.find("<x:row r=\"3\"><x:c r=\"A3\" t=\"inlineStr\"><x:is><x:t>filled</x:t>"),
              std::string::npos)
        << xml;
    auto again = open_book(*saved);
    auto& out = *again.sheet(0);
    EXPECT_EQ(text_at(out, 1, 1), "Region");
    // The cell has a date format, yet its text is the stored number: value_text does not apply the
    // number format.
    EXPECT_EQ(text_at(out, 1, 2), "45000");
    EXPECT_EQ(out.find_cell(1, 3)->formula()->text, "B1*2");
    EXPECT_EQ(text_at(out, 2, 1), "inline");
    EXPECT_EQ(text_at(out, 3, 1), "filled");
    EXPECT_EQ(out.find_cell(3, 2)->formula()->text, "SUM(B1:B2)");
}

TEST(OoxmlSheetShapes, RewrittenCellsKeepEdgeSpaceAndRichRuns) {
    // Two runs, one of them bold, whose texts join to "Bold plain". The space between the words
    // belongs to the second run and is kept by its xml:space attribute.
    const std::string runs =
        "<x:r><x:rPr><x:b/></x:rPr><x:t>Bold</x:t></x:r><x:r><x:t xml:space=\"preserve\"> "
        "plain</x:t></x:r>";
    // C1 and D1 start with the same runs. Only D1 is set later, so C1 shows what rewriting the
    // sheet does to a rich string nobody touched.
    const std::string data =
        "<x:row r=\"1\"><x:c r=\"A1\" t=\"str\"><x:f>\" lead\"</x:f><x:v> lead</x:v></x:c>"
        "<x:c r=\"B1\" t=\"str\"><x:f>\"trail \"</x:f><x:v>trail </x:v></x:c>"
        "<x:c r=\"C1\" t=\"inlineStr\"><x:is>" +
        runs +
        "</x:is></x:c>"
        "<x:c r=\"D1\" t=\"inlineStr\"><x:is>" +
        runs + "</x:is></x:c></x:row>";
    auto wb = open_book(make_xlsx("x:", data, ""));
    auto& ws = *wb.sheet(0);
    EXPECT_EQ(text_at(ws, 1, 3), "Bold plain");
    ws.cell(1, 4).set_string("Bold plain");  // written by the fill: plain text
    ws.cell(2, 1).set_string("new");
    auto saved = wb.save_to_bytes();
    ASSERT_TRUE(saved) << saved.error().message;
    std::string xml = sheet_part(*saved);
    // The input values have edge spaces but no xml:space attribute, and the writer has to add it.
    // D1 loses its runs even though the new text equals the old, because setting a string replaces
    // the content.
    for (const char* kept :
         {"<x:f>\" lead\"</x:f><x:v xml:space=\"preserve\"> lead</x:v>",
          "<x:f>\"trail \"</x:f><x:v xml:space=\"preserve\">trail </x:v>",
          "<x:c r=\"D1\" t=\"inlineStr\"><x:is><x:t>Bold plain</x:t></x:is></x:c>"})
        EXPECT_NE(xml.find(kept), std::string::npos) << kept << "\n" << xml;
    // The untouched cell must come back with the same markup, bold run included, although the
    // sheet around it was written anew.
    EXPECT_NE(xml.find("<x:c r=\"C1\" t=\"inlineStr\"><x:is>" + runs + "</x:is></x:c>"),
              std::string::npos)
        << xml;
    auto again = open_book(*saved);
    EXPECT_EQ(text_at(*again.sheet(0), 1, 1), " lead");
    EXPECT_EQ(text_at(*again.sheet(0), 1, 3), "Bold plain");
}

TEST(OoxmlSheetShapes, ARowNumberOutsideTheSheetIsSaidSo) {
    // The nearest values outside the range on either side: 0 is one below the first row, and
    // 1048577 is one above the last, 1048576.
    for (const char* row : {"0", "1048577"}) {
        auto refused = Workbook::open_bytes(
            make_xlsx("", "<row r=\"" + std::string(row) + "\"><c r=\"A1\"/></row>", ""));
        ASSERT_FALSE(refused) << row;
        EXPECT_EQ(refused.error().message, "XmlError: xl/worksheets/sheet1.xml: row number " +
                                               std::string(row) +
                                               " is outside the sheet (rows 1 to 1048576)");
    }
}

TEST(OoxmlSheetShapes, EmptyValuesStayEmpty) {
    // Each cell from B1 to E1 has a different type and an empty value, written as <v/> or <v></v>.
    // If the empty text were taken as 0, B1 would turn into string 0, "Region", C1 into FALSE and
    // E1 into the number 0.
    const std::string data =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\" s=\"1\"><v/></c>"
        "<c r=\"C1\" t=\"b\"><v></v></c><c r=\"D1\" t=\"e\"><v/></c><c r=\"E1\"><v/></c></row>";
    auto wb = open_book(make_xlsx("", data, "<si><t>Region</t></si>"));
    auto& ws = *wb.sheet(0);
    for (std::uint32_t col = 2; col <= 5; ++col)
        EXPECT_EQ(ws.find_cell(1, col)->kind(), CellKind::Blank) << col;
    // Being blank does not cost a cell its format.
    EXPECT_EQ(ws.find_cell(1, 2)->style(), 1u);
    // An edit elsewhere forces the sheet to be written anew. Without one the input would be saved
    // as it stands and the checks below would test nothing.
    ws.cell(2, 1).set_number(1);
    auto saved = wb.save_to_bytes();
    ASSERT_TRUE(saved);
    std::string xml = sheet_part(*saved);
    // The type attribute goes together with the value, while the style stays.
    EXPECT_NE(xml.find("<c r=\"B1\" s=\"1\"/>"), std::string::npos) << xml;
    // The search begins at B1 because A1 may rightly hold <v>0</v>, its index into the shared
    // strings. The number set above is 1, so it cannot match either.
    EXPECT_EQ(xml.find("<v>0</v>", xml.find("B1")), std::string::npos) << xml;
}

// A value that is not what its type asks for must not turn into another value on saving.
TEST(OoxmlSheetShapes, ValuesOfTheWrongFormKeepTheirMeaning) {
    // A1 and B1 hold no usable string index, "x" being no number and -1 being negative. C1 and D1
    // spell their booleans as words instead of 1 and 0. E1 is the sound case: index 1 is the
    // second string, "Town".
    const std::string data =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>x</v></c><c r=\"B1\" t=\"s\"><v>-1</v></c>"
        "<c r=\"C1\" t=\"b\"><v>true</v></c><c r=\"D1\" t=\"b\"><v>false</v></c>"
        "<c r=\"E1\" t=\"s\"><v>1</v></c></row>";
    auto wb = open_book(make_xlsx("", data, "<si><t>Region</t></si><si><t>Town</t></si>"));
    auto& ws = *wb.sheet(0);
    EXPECT_EQ(ws.find_cell(1, 1)->kind(), CellKind::Blank);
    EXPECT_EQ(ws.find_cell(1, 2)->kind(), CellKind::Blank);
    EXPECT_EQ(text_at(ws, 1, 3), "TRUE");
    EXPECT_EQ(text_at(ws, 1, 4), "FALSE");
    EXPECT_EQ(text_at(ws, 1, 5), "Town");
    // Forces a rewrite without altering any cell, so what is saved comes only from what was read.
    ws.mark_changed();
    auto saved = wb.save_to_bytes();
    ASSERT_TRUE(saved);
    std::string xml = sheet_part(*saved);
    // The cells with unusable indexes are saved without type or value, so they cannot become
    // string 0, and the word "true" is saved as 1.
    EXPECT_NE(xml.find("<c r=\"A1\"/><c r=\"B1\"/><c r=\"C1\" t=\"b\"><v>1</v></c>"),
              std::string::npos)
        << xml;
}

// Streaming hands every row over as met, keeps none, and refuses no order or count.
TEST(OoxmlSheetShapes, StreamedRowsComeAsWritten) {
    // B3 stands before A3 on purpose. "C" has no row number but still gives column 3, and the cell
    // without a reference follows it as column 4. XFE is column 16385, one past the last, and "9"
    // has no letters, so both are left out.
    const std::string xml =
        "<worksheet><cols><col min=\"2\" width=\"9\"/></cols><sheetData>"
        "<row r=\"3\" ht=\"20\"><c r=\"B3\"><v>1</v></c><c r=\"A3\"><f>B3</f><v>2</v></c></row>"
        "<row r=\"1\"><c r=\"C\"><v>3</v></c><c><v>4</v></c><c r=\"XFE1\"><v>5</v></c>"
        "<c r=\"9\"><v>6</v></c></row><row r=\"0\"><c><v>7</v></c></row><row><c><v>8</v></c>"
        "</row></sheetData></worksheet>";
    // A limit of 1 byte and one of 1 MiB, far above the size of this sheet, must yield the same
    // rows: how the text is cut into runs may not show.
    for (std::size_t run_bytes : {std::size_t{1}, std::size_t{1} << 20}) {
        std::string seen;
        auto sheet = stream_worksheet(
            xml, "s.xml", nullptr,
            [&](Row& row) {
                // A row without a height prints 0, as in "1/0".
                seen += std::to_string(row.index) + "/" + number_text(row.height) + ":";
                for (const auto& c : row.cells)
                    seen += " " + std::to_string(c.col()) + "=" + number_text(c.number()) +
                            (c.has_formula() ? "f" : "");
                seen += "\n";
            },
            run_bytes);
        ASSERT_TRUE(sheet) << sheet.error().message;
        // Rows 3 and 1 come in document order. Row 0 is not handed over, yet it sets the count:
        // the unnumbered row after it is 1, not 2.
        EXPECT_EQ(seen, "3/20: 2=1 1=2\n1/0: 3=3 4=4\n1/0: 1=8\n") << run_bytes;
        EXPECT_TRUE((*sheet)->rows().empty());
        // The column widths are not parsed into the sheet here; their element stays in the tree of
        // what lies around the rows.
        EXPECT_TRUE((*sheet)->columns().empty());
        EXPECT_TRUE(child_named((*sheet)->rest().document_element(), "cols"));
    }
}

TEST(OoxmlSheetShapes, SharedFormulasOverWholeColumnsAndRowsMove) {
    // C2 and A3 hold the formula texts, and the other cells name them only by si. A dependent cell
    // gets the text shifted by its distance from the holder: D2 is one column to the right, so B:B
    // becomes C:C, while the quoted "width" stays as it is.
    const std::string data =
        "<row r=\"2\"><c r=\"C2\"><f t=\"shared\" ref=\"C2:E2\" si=\"0\">CELL(\"width\",B:B)</f>"
        "<v>9</v></c><c r=\"D2\"><f t=\"shared\" si=\"0\"/><v>9</v></c>"
        "<c r=\"E2\"><f t=\"shared\" si=\"0\"/><v>9</v></c></row>"
        "<row r=\"3\"><c r=\"A3\"><f t=\"shared\" ref=\"A3:A4\" si=\"1\">SUM(1:1)+SUM($B:B)</f>"
        "</c></row><row r=\"4\"><c r=\"A4\"><f t=\"shared\" si=\"1\"/></c></row>";
    auto wb = open_book(make_xlsx("", data, ""));
    auto& ws = *wb.sheet(0);
    EXPECT_EQ(ws.find_cell(2, 3)->formula()->text, "CELL(\"width\",B:B)");
    EXPECT_EQ(ws.find_cell(2, 4)->formula()->text, "CELL(\"width\",C:C)");
    EXPECT_EQ(ws.find_cell(2, 5)->formula()->text, "CELL(\"width\",D:D)");
    // A4 lies one row below A3, so 1:1 becomes 2:2. A whole-column reference has no row to shift,
    // so $B:B stays, including its relative half.
    EXPECT_EQ(ws.find_cell(4, 1)->formula()->text, "SUM(2:2)+SUM($B:B)");
}

// One input for the search, with the result expected from it. When found is false, inner is not
// looked at.
struct SpanCase {
    const char* xml;
    bool found;
    const char* inner;  // the text between the child's tags
};

TEST(OoxmlSheetShapes, FindsTheRowsWithoutATree) {
    // The found cases hold decoys: > and /> inside attribute values, the tag's name in a comment
    // and in CDATA, and a sheetData nested deeper than the root's own children. The refused ones
    // have a missing end tag, an attribute without its closing quote, or no such child.
    const SpanCase cases[] = {
        {"<w><sheetData><row/></sheetData></w>", true, "<row/>"},
        {"<x:w xmlns:x='m'><x:sheetData a='>' b=\"/>\"><x:row/></x:sheetData></x:w>", true,
         "<x:row/>"},
        {"<?xml version='1.0'?><!--<sheetData>--><w><![CDATA[<sheetData>]]><sheetData/></w>", true,
         ""},
        {"<w><sheetPr><sheetData>deep</sheetData></sheetPr><sheetData>top</sheetData></w>", true,
         "top"},
        {"<w><sheetData><row></sheetData>", false, ""},
        {"<w><sheetData a='unclosed></sheetData></w>", false, ""},
        {"<w><cols/></w>", false, ""},
    };
    for (const auto& c : cases) {
        std::string_view xml = c.xml;
        ChildSpan span;
        // The name is given without a prefix and still has to match x:sheetData.
        ASSERT_EQ(find_root_child(xml, "sheetData", span), c.found) << c.xml;
        if (c.found) {
            // For the self-closing <sheetData/> both offsets must be equal, which makes the inner
            // text empty.
            EXPECT_EQ(xml.substr(span.open_end, span.close_start - span.open_end), c.inner)
                << c.xml;
        }
    }
}

// Each value is row * 100 + column, so C15000 holds 1500003. Values stay distinct as long as there
// are fewer than 100 columns.
std::string rows_xml(std::uint32_t rows, std::uint32_t cols) {
    std::string out;
    for (std::uint32_t r = 1; r <= rows; ++r) {
        out += "<row r=\"" + std::to_string(r) + "\">";
        for (std::uint32_t c = 1; c <= cols; ++c)
            out += "<c r=\"" + column_letters(c) + std::to_string(r) + "\"><v>" +
                   std::to_string(r * 100 + c) + "</v></c>";
        out += "</row>";
    }
    return out;
}

TEST(OoxmlSheetShapes, LongSheetsAreReadInRunsLikeShortOnes) {
    // Over 2 MiB of rows: several runs, with a comment and a shared formula across them.
    std::string data = rows_xml(30000, 3);
    // The row inside the comment would be out of order if it were read, since it has number 1 and
    // follows row 14999.
    data.insert(data.find("<row r=\"15000\""), "<!-- <row r=\"1\"/> -->");
    data +=
        "<row r=\"30001\"><c r=\"A30001\"><f t=\"shared\" ref=\"A30001:A30002\" si=\"0\">"
        "A1+1</f></c></row><row r=\"30002\"><c r=\"A30002\"><f t=\"shared\" si=\"0\"/></c>"
        "</row>";
    // Guards the setup: with less text the sheet might fit into fewer runs and the test would lose
    // its point.
    ASSERT_GT(data.size(), 2u << 20);
    auto wb = open_book(make_xlsx("", data, ""));
    auto& ws = *wb.sheet(0);
    ASSERT_EQ(ws.rows().size(), 30002u);
    std::size_t cells = 0;
    for (const auto& r : ws.rows()) cells += r.cells.size();
    // 30000 rows of 3 cells, plus the two formula cells at the end.
    EXPECT_EQ(cells, 90002u);
    for (std::uint32_t r : {1u, 14999u, 15000u, 29999u, 30000u})
        EXPECT_EQ(text_at(ws, r, 3), std::to_string(r * 100 + 3)) << r;
    EXPECT_EQ(ws.find_cell(30002, 1)->formula()->text, "A2+1");

    // Order is checked across runs too.
    std::string late = rows_xml(30000, 3) + "<row r=\"7\"/>";
    auto refused = Workbook::open_bytes(make_xlsx("", late, ""));
    ASSERT_FALSE(refused);
    // Loading a workbook insists on ascending rows, unlike streaming, which passes them on in any
    // order.
    EXPECT_EQ(refused.error().message, "XmlError: xl/worksheets/sheet1.xml: row 7 out of order");
}

TEST(OoxmlSheetShapes, CellsAndTagsAreBounded) {
    std::string xml = "<worksheet><sheetData>" + rows_xml(3, 4) + "</sheetData></worksheet>";
    // Three rows of four cells make 12, so a limit of 12 is just met and 11 is exceeded by one.
    EXPECT_TRUE(read_worksheet(xml, "S", "s.xml", nullptr, 12));
    auto over = read_worksheet(xml, "S", "s.xml", nullptr, 11);
    ASSERT_FALSE(over);
    // The message quotes the constant, not the 11 passed in.
    EXPECT_EQ(over.error().message, "XmlError: s.xml: the workbook holds more than " +
                                        std::to_string(kMaxTemplateCells) + " cells");

    // One row whose tags alone would make a tree many times the text.
    std::string wide = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><is>";
    // The empty runs alone are one tag over the limit in about 4 MB of text, all within a single
    // cell, so no limit on cells would stop them.
    for (int i = 0; i < 1'000'001; ++i) wide += "<r/>";
    wide += "</is></c></row></sheetData></worksheet>";
    auto tags = read_worksheet(wide, "S", "s.xml", nullptr);
    ASSERT_FALSE(tags);
    EXPECT_EQ(tags.error().message, "XmlError: s.xml: more than 1000000 XML tags");
}

}  // namespace
}  // namespace tbn::ooxml
