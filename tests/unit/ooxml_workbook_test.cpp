/*
 * Loads fixture workbooks, edits them through sheets and cells, saves them to memory and checks
 * what comes back. The checks work on two levels: reread sends an edited workbook through writer
 * and reader to compare values, and reopen exposes the saved package so that single parts can be
 * compared byte for byte. The expected cells, sizes and merges are those of the fixture
 * layer_basic.xlsx, which many tests share, so a change to that file has to be followed through
 * all of them. The last two tests cover input that must be refused with a message saying why.
 */
#include <gtest/gtest.h>

#include <set>

#include "ooxml/workbook.h"
#include "ooxml/zip_package.h"

namespace tbn::ooxml {
namespace {

std::string fixture(const char* name) {
    return std::string(TBN_FIXTURES) + "/xlsx/" + name;
}

Workbook open(const char* name) {
    auto wb = Workbook::open_file(fixture(name));
    EXPECT_TRUE(wb) << (wb ? "" : wb.error().message);
    return std::move(*wb);
}

ZipPackage reopen(const std::string& bytes) {
    auto pkg = ZipPackage::open_bytes(bytes);
    EXPECT_TRUE(pkg);
    return std::move(*pkg);
}

// The result has passed through the writer and the reader, so checks on it cover what was saved
// and not what the edited object still holds in memory.
Workbook reread(Workbook& wb) {
    auto bytes = wb.save_to_bytes();
    EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().message);
    auto again = Workbook::open_bytes(*bytes);
    EXPECT_TRUE(again) << (again ? "" : again.error().message);
    return std::move(*again);
}

std::string text_at(Worksheet& ws, std::uint32_t row, std::uint32_t col) {
    const Cell* c = ws.find_cell(row, col);
    return c ? ws.value_text(*c) : "<none>";
}

std::string formula_at(Worksheet& ws, std::uint32_t row, std::uint32_t col) {
    const Cell* c = ws.find_cell(row, col);
    return c && c->formula() ? c->formula()->text : "<none>";
}

TEST(OoxmlWorkbook, ReadsSheetsValuesFormulasAndSizes) {
    auto wb = open("layer_basic.xlsx");
    ASSERT_EQ(wb.sheet_count(), 2u);
    auto& ws = *wb.sheet(0);
    EXPECT_EQ(ws.name(), "Data");
    // Both lookups must give the same object, so that an edit made through one is seen through the
    // other.
    EXPECT_EQ(wb.sheet_by_name("summary"), wb.sheet(1));
    struct Case {
        std::uint32_t row, col;
        const char* text;
        CellKind kind;
    };
    for (const Case& c :
         {Case{1, 1, "Title", CellKind::SharedString}, Case{3, 2, "10.5", CellKind::Number},
          Case{3, 3, "TRUE", CellKind::Bool}, Case{4, 1, "  padded  ", CellKind::SharedString},
          Case{4, 3, "FALSE", CellKind::Bool}, Case{6, 2, "3.25", CellKind::Number}}) {
        // Stops the test at a missing cell, because the kind check below dereferences the pointer.
        ASSERT_NE(ws.find_cell(c.row, c.col), nullptr) << c.text;
        EXPECT_EQ(text_at(ws, c.row, c.col), c.text);
        EXPECT_EQ(ws.find_cell(c.row, c.col)->kind(), c.kind) << c.text;
    }
    EXPECT_EQ(formula_at(ws, 5, 2), "SUM(B3:B4)");
    EXPECT_EQ(formula_at(*wb.sheet(1), 1, 1), "Data!B5");
    EXPECT_EQ(ws.max_row(), 6u);  // A7:B8 is merged but holds nothing
    EXPECT_EQ(ws.max_col(), 3u);
    EXPECT_EQ(ws.row_height(2), 30);
    // A height of 0 means that the row sets none of its own.
    EXPECT_EQ(ws.row_height(3), 0);
    EXPECT_EQ(ws.column_width(1), 20);
    EXPECT_EQ(wb.styles().number_format(ws.find_cell(6, 2)->style()), "0.00");
    auto merges = ws.merged_ranges();
    ASSERT_EQ(merges.size(), 2u);
    EXPECT_EQ(format_range(merges[0]), "A1:C1");
    EXPECT_EQ(format_range(merges[1]), "A7:B8");
}

TEST(OoxmlWorkbook, UnchangedWorkbookSavesTheTemplateBytes) {
    auto wb = open("layer_basic.xlsx");
    auto in = ZipPackage::open_file(fixture("layer_basic.xlsx"));
    ASSERT_TRUE(in);
    auto out = wb.save_to_bytes();
    ASSERT_TRUE(out);
    auto pkg = reopen(*out);
    // The lists are compared in order, so a part that moved within the package would fail too.
    EXPECT_EQ(pkg.entry_names(), in->entry_names());
    for (const auto& name : in->entry_names())
        EXPECT_EQ(*pkg.read_entry(name), *in->read_entry(name)) << name;
}

TEST(OoxmlWorkbook, ChangingOneSheetRewritesOnlyWhatMust) {
    auto wb = open("layer_basic.xlsx");
    wb.sheet(0)->cell(3, 1).set_string("south");
    auto out = wb.save_to_bytes();
    ASSERT_TRUE(out);
    auto in = ZipPackage::open_file(fixture("layer_basic.xlsx"));
    auto pkg = reopen(*out);
    // The sheet changes because of the edit and the workbook part because it gains the
    // recalculation flag. The relationships and content types change because they lose their
    // mention of the calculation chain.
    const std::set<std::string> rewritten = {"xl/worksheets/sheet1.xml", "xl/workbook.xml",
                                             "xl/_rels/workbook.xml.rels", "[Content_Types].xml"};
    for (const auto& name : in->entry_names()) {
        // The calculation chain lists the cells that hold formulas. It is only a cache which a
        // spreadsheet program can rebuild, so it is dropped rather than kept in step with the
        // edit.
        if (name == "xl/calcChain.xml") {
            EXPECT_FALSE(pkg.has_entry(name));
        } else if (!rewritten.contains(name)) {
            EXPECT_EQ(*pkg.read_entry(name), *in->read_entry(name)) << name;
        }
    }
    // A relationship or content type left behind would point to a part that is no longer in the
    // package.
    EXPECT_EQ(pkg.read_entry("xl/_rels/workbook.xml.rels")->find("calcChain"), std::string::npos);
    EXPECT_EQ(pkg.read_entry("[Content_Types].xml")->find("calcChain"), std::string::npos);
    // Saved formula results may be stale after the edit; this flag tells the program that opens
    // the file to compute them all again.
    EXPECT_NE(pkg.read_entry("xl/workbook.xml")->find("fullCalcOnLoad=\"1\""), std::string::npos);

    auto again = Workbook::open_bytes(*out);
    ASSERT_TRUE(again);
    auto& ws = *again->sheet(0);
    EXPECT_EQ(text_at(ws, 3, 1), "south");
    EXPECT_EQ(text_at(ws, 1, 1), "Title");  // shared strings still resolve
    EXPECT_EQ(text_at(ws, 4, 1), "  padded  ");
    EXPECT_EQ(formula_at(ws, 5, 2), "SUM(B3:B4)");
    EXPECT_EQ(ws.merged_ranges().size(), 2u);
    EXPECT_EQ(ws.row_height(2), 30);
    EXPECT_EQ(ws.column_width(1), 20);
}

TEST(OoxmlWorkbook, InsertRowsMovesCellsHeightsAndMerges) {
    auto wb = open("layer_basic.xlsx");
    auto& ws = *wb.sheet(0);
    // Two rows go in before row 3, so everything from row 3 on moves down by two: "north" from 3
    // to 5, the formula from 5 to 7, and the height of 18 from 7 to 9. Row 2 stays.
    ASSERT_TRUE(ws.insert_rows(3, 2));
    // The new rows hold no cells at all, not even blank ones.
    EXPECT_EQ(ws.find_cell(3, 1), nullptr);
    EXPECT_EQ(text_at(ws, 5, 1), "north");
    EXPECT_EQ(formula_at(ws, 7, 2), "SUM(B3:B4)");  // formula texts are the engine's job
    EXPECT_EQ(ws.row_height(2), 30);
    EXPECT_EQ(ws.row_height(9), 18);
    EXPECT_EQ(ws.row_height(7), 0);
    auto again = reread(wb);
    auto& moved = *again.sheet(0);
    auto merges = moved.merged_ranges();
    ASSERT_EQ(merges.size(), 2u);
    EXPECT_EQ(format_range(merges[0]), "A1:C1");
    // A7:B8 lies wholly below the insertion, so both its ends move by two, while A1:C1 lies above
    // and stays.
    EXPECT_EQ(format_range(merges[1]), "A9:B10");
    EXPECT_EQ(text_at(moved, 6, 1), "  padded  ");
    EXPECT_EQ(moved.row_height(9), 18);
    EXPECT_EQ(moved.max_row(), 8u);
}

TEST(OoxmlWorkbook, InsertColumnsMovesCellsWidthsAndMerges) {
    auto wb = open("layer_basic.xlsx");
    auto& ws = *wb.sheet(0);
    // One column goes in before column B, so B moves to C with its width of 12, and column A keeps
    // its width of 20.
    ASSERT_TRUE(ws.insert_cols(2, 1));
    EXPECT_EQ(text_at(ws, 3, 3), "10.5");
    EXPECT_EQ(text_at(ws, 3, 4), "TRUE");
    EXPECT_EQ(ws.find_cell(3, 2), nullptr);
    EXPECT_EQ(ws.column_width(3), 12);
    EXPECT_EQ(ws.column_width(1), 20);
    auto again = reread(wb);
    auto merges = again.sheet(0)->merged_ranges();
    ASSERT_EQ(merges.size(), 2u);
    EXPECT_EQ(format_range(merges[0]), "A1:D1");  // a merge across the insertion grows
    EXPECT_EQ(format_range(merges[1]), "A7:C8");
    EXPECT_EQ(again.sheet(0)->column_width(3), 12);
}

TEST(OoxmlWorkbook, ArrayFormulaRangesMoveWithTheirCells) {
    auto wb = open("layer_basic.xlsx");
    auto& ws = *wb.sheet(0);
    // Loads an array formula into C6 that fills C6:C7. The two insertions move its range to C8:C9
    // and then to D8:D9, and its cell to row 8, column 4.
    ws.cell(6, 3).load_formula({"B3:B4*2", "C6:C7"});
    ASSERT_TRUE(ws.insert_rows(5, 2));
    ASSERT_TRUE(ws.insert_cols(1, 1));
    auto again = reread(wb);
    const Cell* c = again.sheet(0)->find_cell(8, 4);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->formula(), nullptr);
    EXPECT_EQ(c->formula()->array_ref, "D8:D9");
}

TEST(OoxmlWorkbook, InsertionThatWouldLeaveTheSheetChangesNothing) {
    auto wb = open("layer_basic.xlsx");
    auto& ws = *wb.sheet(0);
    // A cell in the last row has nowhere to go, so even an insertion of one row has to be refused
    // before anything moves.
    ws.cell(kMaxRows, 1).set_number(1);
    auto rows = ws.insert_rows(2, 1);
    ASSERT_FALSE(rows);
    EXPECT_NE(rows.error().message.find("past the last row"), std::string::npos);
    // Row 3 lies below the insertion point, so "north" would be in row 4 if part of the move had
    // been done.
    EXPECT_EQ(text_at(ws, 3, 1), "north");
    ws.cell(1, kMaxCols).set_number(1);
    auto cols = ws.insert_cols(1, 1);
    ASSERT_FALSE(cols);
    EXPECT_NE(cols.error().message.find("past the last column"), std::string::npos);
    EXPECT_EQ(text_at(ws, 3, 2), "10.5");
}

TEST(OoxmlWorkbook, SharedFormulasAreExpandedOnRead) {
    auto wb = open("shared_formulas.xlsx");
    auto& ws = *wb.sheet(0);
    // The formulas stand in C1 to C4. Each step down shifts A1 by one row, while the $ holds B$1
    // in place.
    const char* expected[] = {"A1+B$1", "A2+B$1", "A3+B$1", "A4+B$1"};
    for (std::uint32_t r = 1; r <= 4; ++r) EXPECT_EQ(formula_at(ws, r, 3), expected[r - 1]);
    // The edit forces the sheet to be written anew; the formulas then go out one by one as plain
    // text, with no shared group left.
    ws.cell(1, 1).set_number(5);
    auto bytes = wb.save_to_bytes();
    ASSERT_TRUE(bytes);
    auto sheet_xml = reopen(*bytes).read_entry("xl/worksheets/sheet1.xml");
    EXPECT_EQ(sheet_xml->find("shared"), std::string::npos);
    auto again = Workbook::open_bytes(*bytes);
    EXPECT_EQ(formula_at(*again->sheet(0), 4, 3), "A4+B$1");
}

TEST(OoxmlWorkbook, WrittenValuesRoundTrip) {
    auto wb = open("layer_basic.xlsx");
    auto& ws = *wb.sheet(0);
    // XML cannot hold the control character, so it is dropped, and the invalid UTF-8 byte comes
    // back as U+FFFD. The literal is split because a hex escape would swallow the letters b and c
    // that follow.
    ws.cell(10, 1).set_string(
        "a\x01"
        "b\xff"
        "c & <d>");
    ws.cell(10, 2).set_number(-0.125);
    ws.cell(10, 3).set_bool(true);
    ws.cell(10, 4).set_error("#N/A");
    ws.cell(11, 1).set_string(" lead");
    ws.cell(11, 2).set_formula("A10&\"x\"");
    // Clearing empties the cell without removing it: after the round trip it is found and is
    // blank.
    ws.cell(3, 2).clear();
    ws.set_row_height(10, 40, true);
    ws.set_column_width(2, 9);
    ws.add_merged_range({{12, 1}, {12, 4}});
    auto again = reread(wb);
    auto& out = *again.sheet(0);
    EXPECT_EQ(text_at(out, 10, 1),
              "ab\xEF\xBF\xBD"
              "c & <d>");
    EXPECT_EQ(text_at(out, 10, 2), "-0.125");
    EXPECT_EQ(text_at(out, 10, 3), "TRUE");
    EXPECT_EQ(out.find_cell(10, 4)->kind(), CellKind::Error);
    EXPECT_EQ(text_at(out, 11, 1), " lead");
    EXPECT_EQ(formula_at(out, 11, 2), "A10&\"x\"");
    EXPECT_EQ(out.find_cell(3, 2)->kind(), CellKind::Blank);
    EXPECT_EQ(out.row_height(10), 40);
    EXPECT_EQ(out.column_width(2), 9);
    // Setting the width of column 2 must not disturb its neighbour.
    EXPECT_EQ(out.column_width(1), 20);
    EXPECT_EQ(out.merged_ranges().size(), 3u);
}

TEST(OoxmlWorkbook, DerivedFormatsAreSharedNotOnePerCell) {
    auto wb = open("layer_basic.xlsx");
    auto& st = wb.styles();
    auto& ws = *wb.sheet(0);
    std::uint32_t header = ws.find_cell(2, 1)->style();
    ASSERT_TRUE(st.has_own_format(header));
    std::size_t before = st.format_count();
    // Format 0 is the plain default, so combining it with the header's format gives nothing new
    // and the existing index is returned.
    EXPECT_EQ(st.derive_format(0, header), header);  // a plain cell takes the template's format
    EXPECT_EQ(st.format_count(), before);
    EXPECT_EQ(st.derive_format(header, header), header);
    // Neither call added a format, so the table must not report a change.
    EXPECT_FALSE(st.changed());
}

TEST(OoxmlWorkbook, RefusesLegacyAndBrokenFiles) {
    auto xls = Workbook::open_bytes(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) +
                                    std::string(600, '\0'));
    ASSERT_FALSE(xls);
    EXPECT_NE(xls.error().message.find("legacy .xls"), std::string::npos);
    auto junk = Workbook::open_bytes("not a workbook");
    ASSERT_FALSE(junk);
    // rfind with position 0 finds a match only at the start, so this checks the prefix of the
    // message.
    EXPECT_EQ(junk.error().message.rfind("ZipError: ", 0), 0u);
}

TEST(OoxmlWorkbook, RefusesPackagesWithoutAWorkbookPart) {
    // A Word document renamed .xlsx: its main part is a document.
    auto document = Workbook::open_file(std::string(TBN_FIXTURES) + "/docx/plain.docx");
    ASSERT_FALSE(document);
    EXPECT_EQ(document.error().message,
              "ZipError: not an .xlsx workbook (word/document.xml is no workbook part)");
    // A package without a main part relationship and without xl/workbook.xml.
    auto bytes = open("layer_basic.xlsx").save_to_bytes();
    ASSERT_TRUE(bytes);
    auto pkg = reopen(*bytes);
    // With no relationship to lead to the main part, the usual path xl/workbook.xml is what the
    // refusal names, so that part has to go as well.
    pkg.set_entry(
        "_rels/.rels",
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"/>)");
    ASSERT_TRUE(pkg.remove_entry("xl/workbook.xml"));
    auto stripped = pkg.save_to_bytes();
    ASSERT_TRUE(stripped);
    auto without = Workbook::open_bytes(*stripped);
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error().message, "ZipError: not an .xlsx workbook (no xl/workbook.xml)");
}

}  // namespace
}  // namespace tbn::ooxml
