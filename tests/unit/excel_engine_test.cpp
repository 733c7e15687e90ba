/*
 * Fixture workbooks are filled by fill_workbook with datasets held in memory, and most checks are
 * made after saving and reopening, so they cover what is really written. FakeRun supplies the
 * callbacks through which the engine asks for data and text. The inserted rows and columns are the
 * main subject: with three records and one template row, what lies below moves down by two, and
 * formulas, merges, names, charts and drawings have to follow. Small readers address cells by A1
 * reference and give a fixed answer for a cell that does not exist.
 */
#include <gtest/gtest.h>

#include <map>
#include <span>

#include "engine/excel_fill.h"
#include "ooxml/workbook.h"
#include "ooxml/zip_package.h"

namespace tbn::engine {
namespace {

using ooxml::CellKind;
using ooxml::Workbook;
using ooxml::Worksheet;

std::string fixture(const char* name) {
    return std::string(TBN_FIXTURES) + "/xlsx/" + name;
}

DataFrame frame(std::vector<std::string> columns, std::vector<tbn::Row> rows) {
    return DataFrame{std::move(columns), std::move(rows)};
}

Value s(const char* t) {
    return Value::string(t);
}
Value f(double v) {
    return Value::number(v);
}

// Datasets held in memory, as the run loads them: a name it does not hold gives no dataset, a
// frame without rows a dataset without rows; a name in `failing` answers like a failing query.
struct FakeRun {
    std::map<std::string, DataFrame> datasets;
    std::set<std::string> failing;
    // Counts requests, including those for failing and unknown names, because it goes up before
    // the lookup.
    std::map<std::string, int> loads;
    ExcelRunData data;

    // The callbacks keep a pointer to this object, so a FakeRun has to stay where it was built. A
    // copy would still answer from the datasets of the first one.
    FakeRun() {
        data.load_dataset = [this](const Marker& m) -> Result<DatasetHandle> {
            ++loads[m.dataset_name];
            if (failing.contains(m.dataset_name)) return fail("no such table: " + m.dataset_name);
            auto it = datasets.find(m.dataset_name);
            // An unknown name gives an empty handle and not an error; the engine then leaves the
            // marker as written.
            if (it == datasets.end()) return DatasetHandle{};
            return std::make_shared<const LoadedDataset>(LoadedDataset{it->second, {}});
        };
        data.render_marker_text = [](std::string_view t) -> Result<std::string> {
            return std::string(t);
        };
        // Stands in for the evaluation of parameter markers and knows just this one spelling,
        // which is 11 characters long. The parameters are read when it is called, so a test may
        // set them after building the FakeRun.
        data.eval_value_marker = [this](std::string_view t) {
            std::string out(t);
            auto p = out.find("{%=region%}");
            if (p != std::string::npos) out.replace(p, 11, data.params.value("region", ""));
            return out;
        };
        data.expand_aliases = [](std::string_view t) { return std::string(t); };
    }
};

Workbook open(const char* name) {
    auto wb = Workbook::open_file(fixture(name));
    EXPECT_TRUE(wb) << (wb ? "" : wb.error().message);
    return std::move(*wb);
}

// A second reading from the saved bytes makes sure that a check does not merely see the state in
// memory.
Workbook saved_and_reopened(Workbook& wb) {
    auto bytes = wb.save_to_bytes();
    EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().message);
    auto again = Workbook::open_bytes(*bytes);
    EXPECT_TRUE(again) << (again ? "" : again.error().message);
    return std::move(*again);
}

std::string text(Worksheet& ws, const char* ref) {
    auto pos = ooxml::parse_a1(ref);
    const auto* c = ws.find_cell(pos->row, pos->col);
    return c ? ws.value_text(*c) : "<none>";
}

// A missing cell counts as blank here, so only text() can tell the two apart.
CellKind kind(Worksheet& ws, const char* ref) {
    auto pos = ooxml::parse_a1(ref);
    const auto* c = ws.find_cell(pos->row, pos->col);
    return c ? c->kind() : CellKind::Blank;
}

std::string formula(Worksheet& ws, const char* ref) {
    auto pos = ooxml::parse_a1(ref);
    const auto* c = ws.find_cell(pos->row, pos->col);
    return c && c->formula() ? c->formula()->text : "<none>";
}

// A missing cell gives style 0, so a check for a style other than 0 also proves that the cell
// exists.
std::uint32_t style(Worksheet& ws, const char* ref) {
    auto pos = ooxml::parse_a1(ref);
    const auto* c = ws.find_cell(pos->row, pos->col);
    return c ? c->style() : 0;
}

DataFrame three_regions() {
    return frame({"region", "amount"},
                 {{s("north"), f(10)}, {s("south"), f(20.5)}, {s("east"), f(30)}});
}

// The marker is in row 4. Three records take rows 4 to 6, so two rows are inserted and the total
// moves from row 5 to row 7.
TEST(ExcelEngine, VerticalFillMovesWhatIsBelowAndOtherSheetsFollow) {
    FakeRun run;
    run.datasets["sales"] = three_regions();
    run.data.params = {{"region", "north"}};
    auto wb = open("engine_vfill.xlsx");
    ASSERT_TRUE(fill_workbook(wb, run.data));
    auto out = saved_and_reopened(wb);
    auto& ws = *out.sheet(0);
    EXPECT_EQ(text(ws, "A2"), "Region: north");
    const char* regions[] = {"north", "south", "east"};
    const char* amounts[] = {"10", "20.5", "30"};
    for (int i = 0; i < 3; ++i) {
        std::string row = std::to_string(4 + i);
        EXPECT_EQ(text(ws, ("A" + row).c_str()), regions[i]);
        EXPECT_EQ(text(ws, ("B" + row).c_str()), amounts[i]);
        // The template's formula is copied with its reference moved along, so row 5 reads B5/100.
        EXPECT_EQ(formula(ws, ("C" + row).c_str()), "B" + row + "/100");
        EXPECT_EQ(ws.row_height(4 + i), 21);
    }
    // The template's look goes down with the copies.
    EXPECT_EQ(style(ws, "A5"), style(ws, "A4"));
    EXPECT_EQ(style(ws, "B6"), style(ws, "B4"));
    EXPECT_EQ(out.styles().number_format(style(ws, "B6")), "#,##0.00");
    EXPECT_EQ(text(ws, "A7"), "Total");
    // A range that ends at the template row does not reach the inserted rows.
    EXPECT_EQ(formula(ws, "B7"), "SUM(B4:B4)");
    EXPECT_EQ(text(ws, "A8"), "Rows: 3.0");  // a later marker moved with the rows
    auto merges = ws.merged_ranges();
    ASSERT_EQ(merges.size(), 2u);
    EXPECT_EQ(ooxml::format_range(merges[0]), "A1:C1");
    EXPECT_EQ(ooxml::format_range(merges[1]), "A9:C9");
    EXPECT_EQ(text(ws, "A9"), "note below the table");
    auto& other = *out.sheet(1);
    EXPECT_EQ(formula(other, "A1"), "Report!B7");
    EXPECT_EQ(formula(other, "A2"), "SUM(Report!B4:B4)");
    EXPECT_EQ(formula(other, "A3"), "A1");  // its own sheet did not change
    // This range ends at the total's row, which moved from 5 to 7, so it grows over the inserted
    // rows. The range in A2 ends at the template row and keeps its size.
    EXPECT_EQ(formula(other, "A4"), "SUM(Report!B4:B7)");
    auto names = out.defined_names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].formula, "Report!$B$7");
    EXPECT_EQ(run.loads["sales"], 2);  // the fake has no cache; one load per marker
}

// These parts are checked in the XML of the saved package, as their references stand outside the
// sheet's cells and must be moved separately.
TEST(ExcelEngine, TablesChartsAndDrawingsMoveWithTheRows) {
    FakeRun run;
    run.datasets["sales"] = three_regions();
    auto wb = open("engine_parts.xlsx");
    ASSERT_TRUE(fill_workbook(wb, run.data));
    auto bytes = wb.save_to_bytes();
    ASSERT_TRUE(bytes);
    auto pkg = ooxml::ZipPackage::open_bytes(*bytes);
    ASSERT_TRUE(pkg);
    EXPECT_NE(pkg->read_entry("xl/tables/table1.xml")->find("ref=\"A3:B7\""), std::string::npos);
    EXPECT_NE(pkg->read_entry("xl/charts/chart1.xml")->find("'Report'!$B$4:$B$7"),
              std::string::npos);
    // Drawing anchors count rows from 0, so 9 means the tenth row of the sheet.
    EXPECT_NE(pkg->read_entry("xl/drawings/drawing1.xml")->find("<row>9</row>"), std::string::npos);
}

// Each record takes a column from B on and its fields run downwards. Three records need two more
// columns, which push the text on the right to G.
TEST(ExcelEngine, HorizontalFillWritesRecordsAcross) {
    FakeRun run;
    run.datasets["sales"] = three_regions();
    auto wb = open("engine_hfill.xlsx");
    ASSERT_TRUE(fill_workbook(wb, run.data));
    auto out = saved_and_reopened(wb);
    auto& ws = *out.sheet(0);
    EXPECT_EQ(text(ws, "B1"), "north");
    EXPECT_EQ(text(ws, "B2"), "10");
    EXPECT_EQ(text(ws, "C1"), "south");
    EXPECT_EQ(text(ws, "D2"), "30");
    EXPECT_EQ(text(ws, "G1"), "right");
    EXPECT_EQ(formula(ws, "B3"), "B1");
    EXPECT_EQ(formula(ws, "C3"), "C1");
    EXPECT_EQ(formula(ws, "D3"), "D1");
    // Column numbers start at 1, so 3 and 4 are the inserted columns C and D, which take over the
    // width of the template column.
    EXPECT_EQ(ws.column_width(3), 15);
    EXPECT_EQ(ws.column_width(4), 15);
    EXPECT_EQ(style(ws, "D1"), style(ws, "B1"));
}

// Three records of three columns insert two rows and two columns. The cell at the corner has to
// move both ways, while the one straight below the table moves down only.
TEST(ExcelEngine, TwoWayFillWritesAtThePositionsAfterInsertion) {
    FakeRun run;
    run.datasets["sales"] =
        frame({"a", "b", "c"}, {{f(1), f(2), f(3)}, {f(4), f(5), f(6)}, {f(7), f(8), f(9)}});
    auto wb = open("engine_fill.xlsx");
    ASSERT_TRUE(fill_workbook(wb, run.data));
    auto out = saved_and_reopened(wb);
    auto& ws = *out.sheet(0);
    EXPECT_EQ(text(ws, "B2"), "1");
    EXPECT_EQ(text(ws, "D2"), "3");
    EXPECT_EQ(text(ws, "D4"), "9");
    // The template row's formula moved right with its cell and down with each copy.
    EXPECT_EQ(formula(ws, "G2"), "B2");
    EXPECT_EQ(formula(ws, "G3"), "B3");
    EXPECT_EQ(formula(ws, "G4"), "B4");
    // E2 is where the formula stood before it moved two columns to G2, and nothing may remain
    // there.
    EXPECT_EQ(ws.find_cell(2, 5), nullptr);
    EXPECT_EQ(text(ws, "B7"), "below");
    EXPECT_EQ(text(ws, "G7"), "corner");
    EXPECT_EQ(style(ws, "D4"), style(ws, "B2"));
    EXPECT_NE(style(ws, "B2"), 0u);
}

// What a cell of a filled sheet holds: its text and kind, and no formula.
struct CellCase {
    const char* ref;
    const char* text;
    CellKind kind;
};

// The formula check matters for a value like =cmd(), which has to arrive as plain text and not as
// something Excel would calculate.
void expect_cells(Worksheet& ws, std::span<const CellCase> cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(text(ws, c.ref), c.text) << c.ref;
        EXPECT_EQ(kind(ws, c.ref), c.kind) << c.ref;
        EXPECT_EQ(formula(ws, c.ref), "<none>") << c.ref;
    }
}

TEST(ExcelEngine, SingleValuesTakeEachRoad) {
    FakeRun run;
    run.datasets["sales"] =
        frame({"region", "amount"}, {{s("north"), f(1.5)}, {s("south"), f(2.5)}});
    // Each value here could be damaged on the way into a cell: leading zeros, more digits than a
    // number holds, a leading equals sign and a control character.
    run.datasets["codes"] = frame({"k", "v"}, {{s("a"), s("007")},
                                               {s("b"), s("12345678901234567")},
                                               {s("c"), s("=cmd()")},
                                               {s("d"), s("bad\x01text")}});
    run.datasets["a"] = frame({"x"}, {{s("left")}});
    run.datasets["b"] = frame({"x"}, {{f(7)}});
    auto wb = open("engine_values.xlsx");
    ASSERT_TRUE(fill_workbook(wb, run.data));
    auto out = saved_and_reopened(wb);
    auto& ws = *out.sheet(0);
    // The amounts 1.5 and 2.5 add up to 4, stored as a number when alone and written 4.0 inside
    // text. A16 draws on two datasets, a and b, in one cell.
    const CellCase cases[] = {
        {"A1", "4", CellKind::Number},
        {"A2", "Total: 4.0", CellKind::String},
        {"A3", "2", CellKind::Number},
        {"A4", "-", CellKind::String},
        {"A5", "{% nodata %}", CellKind::String},  // left as written
        {"A6", "Note: n/a", CellKind::String},     // the text around the marker stays
        {"A7", "2.5", CellKind::Number},
        {"A8", "north\xE3\x80\x81south", CellKind::String},
        {"A9", "007", CellKind::String},  // nothing is lost to a number
        {"A10", "12345678901234567", CellKind::String},
        {"A11", "=cmd()", CellKind::String},
        {"A12", "badtext", CellKind::String},
        {"A13", "1.5", CellKind::Number},
        {"A14", "Rate: 0%", CellKind::String},  // a marker body holding "%"
        {"A15", "3", CellKind::Number},
        {"A16", "left and 7.0", CellKind::String},
        {"A17", "3", CellKind::Number},
    };
    expect_cells(ws, cases);
    // An ordinary formula next to the markers has to survive the fill.
    EXPECT_EQ(formula(ws, "C1"), "A1*2");
}

// Several kinds of nothing are kept apart: a dataset without rows empties the cell or shows its
// empty text, an unknown name leaves the marker standing, and so does a filter that removes the
// rows of a dataset that has some.
TEST(ExcelEngine, DatasetsWithoutRowsShowTheirEmptyTextAndUnknownNamesStay) {
    FakeRun run;
    run.datasets["empty"] = frame({"region", "amount"}, {});
    run.datasets["sales"] = frame({"region", "amount"}, {{s("north"), f(1.5)}});
    // This dataset does have a row, so it is not empty; just its value is NULL.
    run.datasets["nulls"] = frame({"v"}, {{Value()}});
    auto wb = open("engine_no_rows.xlsx");
    ASSERT_TRUE(fill_workbook(wb, run.data));
    auto out = saved_and_reopened(wb);
    auto& ws = *out.sheet(0);
    const CellCase cases[] = {
        {"A1", "", CellKind::Blank},  // no rows and no empty text: the cell empties
        {"A2", "", CellKind::Blank},  // a fill word adds nothing
        {"A3", "-", CellKind::String},
        {"A4", "0", CellKind::Number},
        {"A5", "Note: n/a", CellKind::String},
        {"A6", "Total: 0.0", CellKind::String},  // an aggregate over no rows, as after FILTER
        {"A7", "0", CellKind::Number},
        {"A8", "Names: !", CellKind::String},
        {"A9", "", CellKind::Blank},
        {"A10", "Top: ", CellKind::String},
        {"A11", "", CellKind::Blank},
        {"A12", "{% missing %}", CellKind::String},  // a name the run does not know stays
        {"A13", "{%= missing.region %}", CellKind::String},
        {"A14", "-", CellKind::String},
        {"A15", "{% sales.FILTER(amount > 100) %}", CellKind::String},  // options took every row
        {"A16", "x ", CellKind::String},  // a NULL cell inside text shows nothing
        {"A17", "", CellKind::Blank},
        {"A18", "y ", CellKind::String},
    };
    expect_cells(ws, cases);
}

TEST(ExcelEngine, ReadingsOfListsReferencesAndComputedNumbers) {
    FakeRun run;
    run.datasets["sales"] =
        frame({"region", "amount"}, {{s("north"), f(1.5)}, {s("south"), f(2.5)}});
    auto wb = open("engine_readings.xlsx");
    ASSERT_TRUE(fill_workbook(wb, run.data));
    auto out = saved_and_reopened(wb);
    auto& ws = *out.sheet(0);
    // The computed 0.8333333333333334 has sixteen digits and still becomes a number, whereas a
    // whole number of that length given as text would stay text. In A9 to B10 the listed order,
    // amount before region, wins over the dataset's own order.
    const CellCase cases[] = {
        {"A1", "north\xE3\x80\x81south", CellKind::String},  // LISTTEXT lists the first column
        {"A2", "1.5", CellKind::Number},  // dataset.value("column"): that column, first row
        {"A3", "1.5", CellKind::Number},  // a VALUE key naming a column and matching no row
        {"A4", "2.5", CellKind::Number},  // a key that matches keeps its meaning
        {"A5", "0.8333333333333334", CellKind::Number},  // computed, alone in its cell
        {"A6", "Per third: 0.8333333333333334", CellKind::String},
        {"A7", "0.83", CellKind::Number},
        {"A8", "{%= sales.value(\"nosuch\") %}", CellKind::String},  // no such column: as written
        {"A9", "1.5", CellKind::Number},  // COLUMN("amount,region"): the listed columns in order
        {"B9", "north", CellKind::String},
        {"A10", "2.5", CellKind::Number},
        {"B10", "south", CellKind::String},
    };
    expect_cells(ws, cases);
}

// The message has to name both the sheet and cell of the marker and the reason the query gave. The
// marker in A2 asks for no dataset, so A4 is the first to fail.
TEST(ExcelEngine, FailingQueryFailsTheRunWithItsMessage) {
    FakeRun run;
    run.failing.insert("sales");
    auto wb = open("engine_vfill.xlsx");
    auto filled = fill_workbook(wb, run.data);
    ASSERT_FALSE(filled);
    EXPECT_NE(filled.error().message.find("Report!A4"), std::string::npos)
        << filled.error().message;
    EXPECT_NE(filled.error().message.find("no such table: sales"), std::string::npos);
}

TEST(ExcelEngine, TableThatWouldLeaveTheSheetFailsClearly) {
    FakeRun run;
    run.datasets["sales"] = three_regions();
    auto wb = open("engine_hfill.xlsx");
    auto& ws = *wb.sheet(0);
    // The fixture's own marker in B1 is removed first, so that the one added below decides the
    // result.
    ws.find_cell(1, 2)->clear();
    // From the last row but one, three records would need one row more than the sheet has.
    ws.cell(ooxml::kMaxRows - 1, 1).set_string("{% sales vfill %}");
    auto filled = fill_workbook(wb, run.data);
    ASSERT_FALSE(filled);
    EXPECT_NE(filled.error().message.find("past the last row"), std::string::npos)
        << filled.error().message;
    // The same workbook is filled again, so the first marker must go or it would fail the run with
    // the message about rows once more.
    ws.find_cell(ooxml::kMaxRows - 1, 1)->clear();
    ws.cell(1, ooxml::kMaxCols - 1).set_string("{% sales hfill %}");
    filled = fill_workbook(wb, run.data);
    ASSERT_FALSE(filled);
    EXPECT_NE(filled.error().message.find("past the last column"), std::string::npos);
}

TEST(ExcelEngine, TemplateWithoutMarkersComesBackUnchanged) {
    FakeRun run;
    auto wb = open("layer_basic.xlsx");
    ASSERT_TRUE(fill_workbook(wb, run.data));
    auto bytes = wb.save_to_bytes();
    ASSERT_TRUE(bytes);
    auto in = ooxml::ZipPackage::open_file(fixture("layer_basic.xlsx"));
    auto out = ooxml::ZipPackage::open_bytes(*bytes);
    ASSERT_TRUE(in && out);
    EXPECT_EQ(out->entry_names(), in->entry_names());
    // Entries are compared byte for byte, so a sheet that was parsed and written again with the
    // same meaning but other text would fail.
    for (const auto& n : in->entry_names()) EXPECT_EQ(*out->read_entry(n), *in->read_entry(n)) << n;
}

// Nothing is filled here, so the references are positions in the template: the marker in A6 is the
// one the vertical fill moves to A8. A parameter marker is listed too, with its expression instead
// of a dataset name.
TEST(ExcelEngine, ListsMarkersWithTheirCells) {
    auto wb = open("engine_vfill.xlsx");
    auto list = list_workbook_markers(wb);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].value_ref_expr, "region");
    EXPECT_EQ(list[0].cell_ref, "A2");
    EXPECT_EQ(list[1].dataset_name, "sales");
    EXPECT_EQ(list[1].expand_type, Expansion::VFill);
    EXPECT_EQ(list[1].cell_ref, "A4");
    EXPECT_EQ(list[2].cell_ref, "A6");
}

}  // namespace
}  // namespace tbn::engine
