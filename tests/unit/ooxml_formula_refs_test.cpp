/*
 * Pins how cell references inside formula text are rewritten when a formula is copied or when rows
 * or columns are inserted. A copy moves only the parts without "$", while an insertion moves
 * pinned parts too, because the cell they point at has itself moved. The smaller tests cover what
 * such rewriting rests on: column letters, hiding string literals, and telling a reference from
 * part of a longer name.
 */
#include <gtest/gtest.h>

#include "ooxml/cell_ref.h"
#include "ooxml/formula_refs.h"

namespace tbn::ooxml {
namespace {

// Column letters count in base 26 without a zero digit: 27 is 1 * 26 + 1, so AA, and 702 is 26 *
// 26 + 26, so ZZ.
TEST(OoxmlFormulaRefs, ColumnLetters) {
    const std::pair<std::uint64_t, const char*> cases[] = {{1, "A"},     {26, "Z"},     {27, "AA"},
                                                           {52, "AZ"},   {53, "BA"},    {702, "ZZ"},
                                                           {703, "AAA"}, {16384, "XFD"}};
    for (const auto& [n, letters] : cases) {
        EXPECT_EQ(column_letters(n), letters);
        EXPECT_EQ(column_index_from_letters(letters), n);
        EXPECT_EQ(column_number(letters), n);
    }
    // The row comes first in the arguments although the column comes first in the text.
    EXPECT_EQ(a1_ref(10, 3), "C10");
    // One past either edge of the sheet (column XFD, row 1048576) is refused, as is row 0.
    EXPECT_FALSE(parse_a1("XFE1"));
    EXPECT_FALSE(parse_a1("A1048577"));
    EXPECT_FALSE(parse_a1("A0"));
}

struct CopyCase {
    const char* in;
    std::int64_t dr, dc;
    const char* out;
};

// With one row down, "=A1+$B$1+B$2+$C3" changes only A1 and $C3. A part that would leave the sheet
// stays put while the other still moves, so XFD1 moved by one each way becomes XFD2. LOG10 before
// "(" and TAX2023_OLD only look like references and must survive.
TEST(OoxmlFormulaRefs, CopyMovesRelativeParts) {
    // A rewritten part is written afresh, so A007 becomes B7 and b:b comes out in capitals, while
    // a pinned $007 keeps its zeros. Whole columns ignore the row offset and whole rows the column
    // offset.
    const CopyCase cases[] = {
        {"=A1+$B$1+B$2+$C3", 1, 0, "=A2+$B$1+B$2+$C4"},
        {"=A1+$B$1+B$2+$C3", 0, 1, "=B1+$B$1+C$2+$C3"},
        {"=SUM(A1:B2)", 2, 0, "=SUM(A3:B4)"},
        {"=Sheet2!A1", 1, 0, "=Sheet2!A2"},
        {"='My Sheet'!C5", 0, 1, "='My Sheet'!D5"},
        {"=\"A1\"&A1", 1, 0, "=\"A1\"&A2"},
        {"=\"say \"\"A1\"\"\"&A1", 1, 0, "=\"say \"\"A1\"\"\"&A2"},
        {"=LOG10(A1)", 1, 0, "=LOG10(A2)"},
        {"=ATAN2(A1,B1)", 1, 0, "=ATAN2(A2,B2)"},
        {"=TAX2023_OLD+A1", 1, 0, "=TAX2023_OLD+A2"},
        {"=XFD1", 1, 1, "=XFD2"},  // the column cannot pass XFD
        {"=A007", 0, 1, "=B7"},
        {"=A$007", 0, 1, "=B$007"},
        {"A1+B1", 1, 1, "A1+B1"},  // not a formula text
        {"", 1, 1, ""},
        {"=A1", 0, 0, "=A1"},
        {"=A1", -1, 0, "=A1"},               // a row cannot fall below 1
        {"=A\xD9\xA3", 1, 0, "=A\xD9\xA3"},  // Arabic-Indic digit: matched, not read
        // Whole columns and rows move as the spreadsheet moves them.
        {"=CELL(\"width\",B:B)", 0, 1, "=CELL(\"width\",C:C)"},
        {"=SUM($B:C)+SUM(b:b)", 0, 2, "=SUM($B:E)+SUM(D:D)"},
        {"=SUM(Data!B:B)+'My Sheet'!A:B", 0, 1, "=SUM(Data!C:C)+'My Sheet'!B:C"},
        {"=SUM(2:3)+SUM($2:3)", 2, 5, "=SUM(4:5)+SUM($2:5)"},
        {"=SUM(A:A)+SUM(1:1)", 0, 0, "=SUM(A:A)+SUM(1:1)"},
        {"=SUM(A:A)", 5, 0, "=SUM(A:A)"},
        {"=SUM(XFD:XFD)+SUM(1048576:1048576)", 1, 1, "=SUM(XFD:XFD)+SUM(1048576:1048576)"},
        {"=\"C:C\"&LEN(\"2:3\")", 1, 1, "=\"C:C\"&LEN(\"2:3\")"},
    };
    for (const auto& c : cases) EXPECT_EQ(shift_formula_refs(c.in, c.dr, c.dc), c.out) << c.in;
}

// The kind picks the axis that position and count refer to; position is 1-based and names the
// first row or column that moves.
struct InsertCase {
    const char* in;
    std::int64_t position, count;
    const char* kind;
    const char* out;
};

TEST(OoxmlFormulaRefs, InsertionMovesEverythingAtOrAfterThePoint) {
    // Each end of a range is judged alone: with two rows inserted at 3, A2:A5 keeps its start and
    // becomes A2:A7. A single cell pushed off the sheet turns into #REF!, but a range end stops at
    // the last row. This function ignores sheet names, so Other!A4 moves as well.
    const InsertCase cases[] = {
        {"=A1", 3, 2, "row", "=A1"},
        {"=A3", 3, 2, "row", "=A5"},
        {"=$A$3", 3, 2, "row", "=$A$5"},
        {"=SUM(A2:A5)", 3, 2, "row", "=SUM(A2:A7)"},
        {"=SUM(A2:A2)", 3, 2, "row", "=SUM(A2:A2)"},
        {"=SUM(A4:A6)", 3, 2, "row", "=SUM(A6:A8)"},
        {"=Other!A4", 3, 2, "row", "=Other!A6"},
        {"=B1+C1+$D$2", 3, 1, "col", "=B1+D1+$E$2"},
        {"=\"A3\"&A3", 3, 1, "row", "=\"A3\"&A4"},
        {"=A1048576", 2, 1, "row", "=#REF!"},                     // pushed off the sheet
        {"=SUM(A2:A1048576)", 2, 1, "row", "=SUM(A3:A1048576)"},  // the end stays at the edge
        {"=A3", 3, 0, "row", "=A3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shift_formulas_after_insert(c.in, c.position, c.count, c.kind), c.out) << c.in;
}

// own_sheet is the sheet that holds the formula; references without a sheet name belong to it.
struct SheetCase {
    const char* formula;
    const char* own_sheet;
    const char* out;
};

// The same A3 moves or stays depending on where the formula lives: on "Data" the plain A3 becomes
// A5, on "Other" only Data!A3 does. The workbook prefix [1] keeps a reference still even though
// the sheet name matches.
TEST(OoxmlFormulaRefs, InsertionTellsSheetsApart) {
    // Two rows inserted before row 3 of "Data".
    const SheetCase cases[] = {
        {"=A3+Other!A3", "Data", "=A5+Other!A3"},
        {"=A3+Data!A3", "Other", "=A3+Data!A5"},
        {"=SUM('data'!B3:B4)", "Other", "=SUM('data'!B5:B6)"},  // names compare without case
        {"='It''s'!A3", "Data", "='It''s'!A3"},
        {"=[1]Data!A3", "Other", "=[1]Data!A3"},  // another workbook
    };
    for (const auto& c : cases)
        EXPECT_EQ(shift_formula_for_sheet_insert(c.formula, c.own_sheet, "Data", 3, 2, "row"),
                  c.out)
            << c.formula;
    // The surrounding quotes are removed and a doubled quote becomes one, so the result compares
    // with a plain sheet name.
    EXPECT_EQ(reference_sheet("'It''s'!A1:B2"), "It's");
    // No sheet name is nullopt rather than an empty string, which leaves the caller to apply the
    // formula's own sheet.
    EXPECT_EQ(reference_sheet("A1"), std::nullopt);
}

TEST(OoxmlFormulaRefs, LiteralsMaskAndRestoreExactly) {
    // A doubled quote stays inside its literal, and the unclosed "open is not taken out, which
    // leaves two literals.
    auto [masked, literals] = mask_string_literals("=\"a\"\"b\"&A1&\"c\"&\"open");
    ASSERT_EQ(literals.size(), 2u);
    EXPECT_EQ(literals[0], "\"a\"\"b\"");
    EXPECT_EQ(masked.find('a'), std::string::npos);
    EXPECT_EQ(restore_string_literals(masked, literals), "=\"a\"\"b\"&A1&\"c\"&\"open");
    // A placeholder is an index between two NUL characters. Index 9 has no literal, so it is
    // dropped instead of read out of range. The explicit length 4 is needed because a plain C
    // string would end at the first NUL.
    EXPECT_EQ(restore_string_literals(std::string("x\0"
                                                  "9\0",
                                                  4),
                                      literals),
              "x");
}

// The arguments are the characters before and after a candidate, with nullopt for the edge of the
// text. A "$" before it means the match began too late, and "(" after it marks a function name.
// They are whole code points, so é counts as a letter.
TEST(OoxmlFormulaRefs, BoundaryRules) {
    EXPECT_TRUE(is_reference_boundary(std::nullopt, std::nullopt));
    EXPECT_TRUE(is_reference_boundary(U'(', U')'));
    EXPECT_FALSE(is_reference_boundary(U'$', std::nullopt));
    EXPECT_FALSE(is_reference_boundary(U'\u00e9', std::nullopt));  // a letter outside ASCII
    EXPECT_FALSE(is_reference_boundary(std::nullopt, U'('));
    EXPECT_FALSE(is_reference_boundary(std::nullopt, U'.'));
}

}  // namespace
}  // namespace tbn::ooxml
