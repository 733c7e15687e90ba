// Workbook shapes written by other producers: namespace prefixes on every part, empty
// shared-string values and shared formulas over whole columns.
#include <gtest/gtest.h>

#include <string>

#include "ooxml/workbook.h"
#include "ooxml/zip_package.h"
#include "ooxml/zip_writer.h"

namespace tbn::ooxml {
namespace {

constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A workbook of one sheet whose SpreadsheetML parts use `p` ("x:" or "") as their prefix.
std::string make_xlsx(const std::string& p, const std::string& sheet_data,
                      const std::string& strings) {
    const std::string ns = p.empty() ? "xmlns" : "xmlns:" + p.substr(0, p.size() - 1);
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    ZipWriter w;
    auto add = [&](std::string_view name, const std::string& text) {
        EXPECT_TRUE(w.add_entry(name, text));
    };
    add("[Content_Types].xml",
        head + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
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
            kRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" Type=\"" +
            kRel + "/styles\" Target=\"styles.xml\"/></Relationships>");
    add("xl/workbook.xml", head + "<" + p + "workbook " + ns + "=\"" + kMain + "\" xmlns:r=\"" +
                               kRel + "\"><" + p + "sheets><" + p +
                               "sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></" + p +
                               "sheets></" + p + "workbook>");
    add("xl/styles.xml", head + "<" + p + "styleSheet " + ns + "=\"" + kMain + "\"><" + p +
                             "cellXfs count=\"2\"><" + p + "xf numFmtId=\"0\"/><" + p +
                             "xf numFmtId=\"14\"/></" + p + "cellXfs></" + p + "styleSheet>");
    add("xl/sharedStrings.xml",
        head + "<" + p + "sst " + ns + "=\"" + kMain + "\">" + strings + "</" + p + "sst>");
    add("xl/worksheets/sheet1.xml", head + "<" + p + "worksheet " + ns + "=\"" + kMain + "\"><" +
                                        p + "sheetData>" + sheet_data + "</" + p +
                                        "sheetData></" + p + "worksheet>");
    auto bytes = w.finish();
    EXPECT_TRUE(bytes);
    return *bytes;
}

std::string sheet_part(const std::string& xlsx) {
    auto pkg = ZipPackage::open_bytes(xlsx);
    EXPECT_TRUE(pkg);
    return *pkg->read_entry("xl/worksheets/sheet1.xml");
}

Workbook open_book(const std::string& xlsx) {
    auto wb = Workbook::open_bytes(xlsx);
    EXPECT_TRUE(wb) << (wb ? "" : wb.error().message);
    return std::move(*wb);
}

std::string text_at(Worksheet& ws, std::uint32_t row, std::uint32_t col) {
    const Cell* c = ws.find_cell(row, col);
    return c ? ws.value_text(*c) : "<none>";
}

TEST(OoxmlSheetShapes, PrefixedPartsKeepEveryCellInTheirNamespace) {
    const std::string data =
        "<x:row r=\"1\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c><x:c r=\"B1\" s=\"1\">"
        "<x:v>45000</x:v></x:c><x:c r=\"C1\"><x:f>B1*2</x:f><x:v>90000</x:v></x:c></x:row>"
        "<x:row r=\"2\"><x:c r=\"A2\" t=\"inlineStr\"><x:is><x:t>inline</x:t></x:is></x:c></x:row>";
    auto wb = open_book(make_xlsx("x:", data, "<x:si><x:t>Region</x:t></x:si>"));
    auto& ws = *wb.sheet(0);
    EXPECT_EQ(text_at(ws, 1, 1), "Region");
    EXPECT_EQ(wb.styles().number_format(ws.find_cell(1, 2)->style()), "mm-dd-yy");
    ws.cell(3, 1).set_string("filled");
    ws.cell(3, 2).set_formula("SUM(B1:B2)");
    auto saved = wb.save_to_bytes();
    ASSERT_TRUE(saved) << saved.error().message;

    std::string xml = sheet_part(*saved);
    EXPECT_EQ(xml.find("<row"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<c "), std::string::npos) << xml;
    EXPECT_NE(xml.find("<x:row r=\"3\"><x:c r=\"A3\" t=\"inlineStr\"><x:is><x:t>filled</x:t>"),
              std::string::npos)
        << xml;
    auto again = open_book(*saved);
    auto& out = *again.sheet(0);
    EXPECT_EQ(text_at(out, 1, 1), "Region");
    EXPECT_EQ(text_at(out, 1, 2), "45000");
    EXPECT_EQ(out.find_cell(1, 3)->formula()->text, "B1*2");
    EXPECT_EQ(text_at(out, 2, 1), "inline");
    EXPECT_EQ(text_at(out, 3, 1), "filled");
    EXPECT_EQ(out.find_cell(3, 2)->formula()->text, "SUM(B1:B2)");
}

TEST(OoxmlSheetShapes, EmptyValuesStayEmpty) {
    const std::string data =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\" s=\"1\"><v/></c>"
        "<c r=\"C1\" t=\"b\"><v></v></c><c r=\"D1\" t=\"e\"><v/></c><c r=\"E1\"><v/></c></row>";
    auto wb = open_book(make_xlsx("", data, "<si><t>Region</t></si>"));
    auto& ws = *wb.sheet(0);
    for (std::uint32_t col = 2; col <= 5; ++col)
        EXPECT_EQ(ws.find_cell(1, col)->kind(), CellKind::Blank) << col;
    EXPECT_EQ(ws.find_cell(1, 2)->style(), 1u);
    ws.cell(2, 1).set_number(1);
    auto saved = wb.save_to_bytes();
    ASSERT_TRUE(saved);
    std::string xml = sheet_part(*saved);
    EXPECT_NE(xml.find("<c r=\"B1\" s=\"1\"/>"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<v>0</v>", xml.find("B1")), std::string::npos) << xml;
}

TEST(OoxmlSheetShapes, SharedFormulasOverWholeColumnsAndRowsMove) {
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
    EXPECT_EQ(ws.find_cell(4, 1)->formula()->text, "SUM(2:2)+SUM($B:B)");
}

}  // namespace
}  // namespace tbn::ooxml
