/*
 * These tests fix how a value becomes a typed cell: which texts turn into numbers, booleans or
 * errors, and which stay text because a conversion would lose something. Typed values and markers
 * with text around them are held to the same idea. The sheets are built in memory, and in the
 * table-driven tests one cell is written again for each case, so a case also shows that nothing of
 * the former content remains.
 */
#include "engine/excel_cells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tbn::engine {
namespace {

using ooxml::Cell;
using ooxml::CellKind;

struct TextCase {
    const char* text;
    CellKind kind;
    const char* stored;  // the value as text afterwards
};

// A text becomes a number only if its written form carries nothing a number would drop: 007, +5
// and "5." stay text, although 1.50 may lose its last zero. Fifteen digits still fit, while the
// sixteenth would be lost in Excel.
TEST(ExcelCells, TypedSettingLosesNothing) {
    const TextCase cases[] = {
        {"", CellKind::Blank, ""},
        {"123", CellKind::Number, "123"},
        {"-2.5", CellKind::Number, "-2.5"},
        {"0.25", CellKind::Number, "0.25"},
        {"1.50", CellKind::Number, "1.5"},
        {"1e3", CellKind::Number, "1000"},
        {"007", CellKind::String, "007"},
        {"+5", CellKind::String, "+5"},
        {"5.", CellKind::String, "5."},
        {" 5", CellKind::String, " 5"},
        {"123456789012345", CellKind::Number, "123456789012345"},
        {"1234567890123456", CellKind::String, "1234567890123456"},
        {"0.000000000000001234", CellKind::Number, "1.234e-15"},
        {"1e999", CellKind::String, "1e999"},
        {"nan", CellKind::String, "nan"},
        {"inf", CellKind::String, "inf"},
        {"true", CellKind::Bool, "TRUE"},
        {"FALSE", CellKind::Bool, "FALSE"},
        {"#DIV/0!", CellKind::Error, "#DIV/0!"},
        {"#n/a", CellKind::Error, "#N/A"},
        {"=SUM(A1)", CellKind::String, "=SUM(A1)"},
        {"a\x01\x1f"
         "b",
         CellKind::String, "ab"},
    };
    ooxml::Worksheet ws("S", "s.xml", nullptr);
    for (const auto& c : cases) {
        Cell& cell = ws.cell(1, 1);
        // The formula is set first so that each case must also remove it, even when the new text
        // is empty.
        cell.set_formula("A2");
        set_cell_from_text(cell, c.text);
        EXPECT_EQ(cell.kind(), c.kind) << c.text;
        EXPECT_EQ(ws.value_text(cell), c.stored) << c.text;
        EXPECT_FALSE(cell.has_formula()) << c.text;
    }
}

// The 19-digit integer is kept as text, as its last digits would be lost in a number cell. A
// string value goes by the rules for text, so "123" turns into a number, while a date stays text.
TEST(ExcelCells, TypedValues) {
    ooxml::Worksheet ws("S", "s.xml", nullptr);
    struct Case {
        Value value;
        CellKind kind;
        const char* stored;
    };
    const Case cases[] = {
        {Value(), CellKind::Blank, ""},
        {Value::boolean(true), CellKind::Bool, "TRUE"},
        {Value::integer(42), CellKind::Number, "42"},
        {Value::integer(1234567890123456789), CellKind::String, "1234567890123456789"},
        {Value::number(3.0), CellKind::Number, "3"},
        {Value::number(std::nan("")), CellKind::String, "nan"},
        {Value::number(std::numeric_limits<double>::infinity()), CellKind::String, "inf"},
        {Value::string("123"), CellKind::Number, "123"},
        {Value::date("2024-01-31"), CellKind::String, "2024-01-31"},
    };
    for (const auto& c : cases) {
        Cell& cell = ws.cell(1, 1);
        set_cell_value(cell, c.value);
        EXPECT_EQ(cell.kind(), c.kind) << c.stored;
        EXPECT_EQ(ws.value_text(cell), c.stored);
    }
}

TEST(ExcelCells, MixedCellsKeepTheirText) {
    ooxml::Worksheet ws("S", "s.xml", nullptr);
    // The marker carries just its position; the text to fill comes in separately as cell_text.
    Marker m;
    m.row = 2;
    m.col = 2;
    struct Case {
        const char* cell_text;
        Value value;
        const char* empty;
        const char* stored;
        CellKind kind;
    };
    // A marker alone in its cell, blanks aside, gives a typed value; any other text makes the cell
    // a string. So the number 4 is stored as 4 alone but written 4.0 after "Total: ". With two
    // markers in a cell the first is replaced and the second stays as written. The percent signs
    // inside the quoted filter must not end the marker early.
    const Case cases[] = {
        {"Total: {% s.SUM(a) %}", Value::number(4), "", "Total: 4.0", CellKind::String},
        {"{% s.SUM(a) %}", Value::number(4), "", "4", CellKind::Number},
        {"  {% s %}  ", Value::string("007"), "", "007", CellKind::String},
        {"Code {% s %}", Value::string("007"), "", "Code 007", CellKind::String},
        {"{% s %}", Value(), "", "", CellKind::Blank},
        {"{% s %}", Value(), "-", "-", CellKind::String},
        {"x {% s %}", Value(), "", "x ", CellKind::String},  // Null inside text shows nothing
        {"x {% s %}", Value(), "-", "x -", CellKind::String},
        {"x {% s %}", Value::boolean(false), "", "x False", CellKind::String},
        {"{% a %}{% b %}", Value::integer(5), "", "5{% b %}", CellKind::String},
        {"{% s.FILTER(n like '%x%') %} left", Value::string("v"), "", "v left", CellKind::String},
    };
    for (const auto& c : cases) {
        write_single_value(ws, m, c.value, c.empty, c.cell_text);
        const Cell* cell = ws.find_cell(2, 2);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(ws.value_text(*cell), c.stored) << c.cell_text;
        EXPECT_EQ(cell->kind(), c.kind) << c.cell_text;
    }
}

TEST(ExcelCells, CellTextOfMissingCells) {
    ooxml::Worksheet ws("S", "s.xml", nullptr);
    EXPECT_EQ(get_cell_text(ws, 3, 3), "");
    // Rows count from 1, so row 0 lies outside the sheet and reads as empty instead of failing.
    EXPECT_EQ(get_cell_text(ws, 0, 1), "");
    EXPECT_EQ(ws.find_cell(3, 3), nullptr);  // reading creates nothing
    EXPECT_TRUE(contains_marker_open("a{%b"));
    EXPECT_FALSE(contains_marker_open("a{ %b"));
    // The markers go but the blanks around them stay, hence two blanks between a and b.
    EXPECT_EQ(strip_markers("a {% x %} b {% y %}"), "a  b ");
}

}  // namespace
}  // namespace tbn::engine
