/*
 * Feeds small pieces of worksheet XML to read_worksheet and compares what comes back, mostly as
 * text. sheet() wraps row markup into a whole worksheet, read() parses it with fixed limits and a
 * chosen piece size, and describe() flattens the result or the error into one string that
 * EXPECT_EQ can compare and print. Two tests check that cutting the rows differently leaves the
 * reading unchanged, one over hand-written cases and one over randomly damaged markup. The other
 * two pin actual values: positions, styles and heights, and the digits a number is shown with.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ooxml/shared_strings.h"
#include "preview/sheet_scan.h"
#include "preview/xlsx_sheet.h"

namespace tbn::preview {
namespace {

// Three strings, so a shared string cell resolves with index 0 to 2; the cases use 9 and -1 to
// leave that range on either side.
const ooxml::SharedStrings shared = *ooxml::SharedStrings::parse(
    "<sst><si><t>zero</t></si><si><t>one</t></si><si><t>two</t></si></sst>",
    "xl/sharedStrings.xml");

// The default namespace and the prefix x are bound to the same URI, so row and x:row name the same
// element and a case may mix them.
std::string sheet(const std::string& data) {
    return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
           R"(xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
           "<sheetData>" +
           data + "</sheetData></worksheet>";
}

// Everything a worksheet read gives, as one text to compare; a fault without its offset.
std::string describe(const Result<PreviewSheet>& read) {
    if (!read) {
        const std::string& message = read.error().message;
        // The offset has to go because the comment put before the rows moves them by seven bytes.
        // When the message has no such marker, find gives npos and substr keeps all of it.
        return "error: " + message.substr(0, message.find(" at offset "));
    }
    std::string out = std::to_string(read->max_row) + "x" + std::to_string(read->max_col) + "\n";
    for (const auto& row : read->rows) {
        out += "row " + std::to_string(row.row) + ":";
        for (const auto& cell : row.cells) {
            out += " [" + std::to_string(cell.col) + " '" + cell.text + "'";
            // Only numeric cells get n=, so a change of cell type shows up even where the text
            // stays the same, as with 12 stored as a number or as a string.
            if (cell.is_number) out += " n=" + std::to_string(cell_number(cell));
            out += " s=" + std::to_string(cell.style) + "]";
        }
        out += "\n";
    }
    for (const auto& [row, height] : read->heights)
        out += "height " + std::to_string(row) + "=" + std::to_string(height) + "\n";
    return out;
}

// The default piece of 64 KiB is larger than any sheet built here, so the rows fit in one piece; a
// piece size of 1 is the other extreme, with each row in a run of its own.
Result<PreviewSheet> read(const std::string& xml, std::size_t piece_bytes = 64 * 1024) {
    return read_worksheet(xml, "xl/worksheets/sheet1.xml", shared, {1024, 2'000'000, piece_bytes});
}

struct RowsCase {
    const char* what;
    std::string data;
};

// The rows are parsed a run at a time: a comment at the start of the sheet data, or runs of one
// row each, must not change the reading, faults included.
TEST(PreviewSheetRows, ReadTheSameWhereverTheRowsAreCut) {
    // Broken markup belongs here as well as good: describe turns an error into text, so a case
    // needs no expected result. The readings are only compared with each other; what the common
    // forms should read as is pinned in ReadsTheForms.
    const RowsCase cases[] = {
        {"values of each type",
         R"(<row r="1" ht="20.25" spans="1:6"><c r="A1" t="inlineStr"><is><t>Hi &amp; &lt;you&gt; &quot;&apos; &#65;&#x263A;</t></is></c>)"
         R"(<c r="B1"><v>2.50</v></c><c r="C1" t="s"><v>1</v></c><c r="D1" t="s"><v>9</v></c>)"
         R"(<c r="E1" t="b"><v>1</v></c><c r="F1" t="b"><v>0</v></c><c r="G1" t="e"><v>#N/A</v></c>)"
         R"(<c r="H1" t="str"><v>12</v></c><c r="I1" t="d"><v>2024-01-02</v></c><c r="J1"><v>abc</v></c></row>)"},
        {"prefixed names",
         R"(<x:row r="2"><x:c r="A2" t="inlineStr"><x:is><x:t>p</x:t></x:is></x:c><x:c r="B2"><x:v>5</x:v></x:c></x:row>)"},
        {"rows and cells without references",
         R"(<row><c><v>1</v></c><c s="3"><v>2</v></c></row><row><c r="C"><v>3</v></c><c><v>4</v></c></row><row r="7"><c r="B"><v>5</v></c></row>)"},
        {"empty elements",
         R"(<row r="3"/><row r="4"><c r="A4" s="2"/><c r="B4"><v/></c><c r="C4" t="inlineStr"/><c r="D4" t="s"></c></row>)"},
        {"formulas, runs and phonetic text",
         R"(<row r="5"><c r="A5" t="inlineStr"><is><r><rPr><b/><sz val="11"/></rPr><t xml:space="preserve"> bold </t></r>)"
         R"(<r><t>tail</t><t>ignored</t></r><r/><rPh sb="0" eb="1"><t>ph</t></rPh><t>end</t></is><is><t>second</t></is></c>)"
         R"(<c r="B5"><f>SUM(A1:A2)&amp;"x"</f><v>3</v><v>4</v></c><c r="C5" t="inlineStr"><v>9</v><is><t>in</t></is></c></row>)"},
        {"white space",
         "\n  <row r=\"6\" >\n <c r = 'A6' t='str' ><v>  </v></c>\t<c r=\"B6\"><v></v></c> text "
         "</row >\n"},
        {"rows out of order and cells written twice",
         R"(<row r="10"><c r="B10"><v>1</v></c><c r="A10"><v>2</v></c><c r="B10"><v>3</v></c></row><row r="9"><c r="A9"><v>0</v></c></row>)"},
        {"unknown elements",
         R"(<foo a="1"><row r="99"><c r="A99"><v>7</v></c></row></foo><row r="1"><extLst><ext><c r="Z1"><v>1</v></c></ext></extLst><c r="A1"><v>1</v></c></row>)"},
        {"attribute values the parser rewrites",
         "<row r=\" 11\"><c r=\"A11\"><v>1</v></c></row><row r=\"12\" ht=\"1e1\"><c "
         "r=\"A&#66;12\"><v>1</v></c><c s=\"\"><v>2</v></c></row>"},
        {"duplicate attributes",
         R"(<row r="13" r="14" ht="5" ht="6"><c r="A13" r="B13" s="1" s="2"><v>1</v></c></row>)"},
        {"shared index not plain",
         R"(<row r="15"><c r="A15" t="s"><v> 2</v></c><c r="B15" t="s"><v>-1</v></c><c r="C15" t="s"><v>0x1</v></c></row>)"},
        {"line ends and references in text",
         "<row r=\"16\"><c r=\"A16\" t=\"inlineStr\"><is><t>a\r\nb&#13;c&#10;</t></is></c><c "
         "r=\"B16\" t=\"str\"><v>&unknown; &#0; &#xD800;</v></c></row>"},
        {"close to the common forms",
         R"(<row r="20"><c r="A20"><v>1</v></c ><c r="B20" t="inlineStr"><is><t>a</t></is><is><t>b</t></is></c>)"
         R"(<x:c r="C20"><v>2</v></x:c><c r="D20" t="inlineStr"><is><t>x&amp;y</t></is></c><c r="E20"><v>3<!-- --></v></c></row>)"},
        {"the common forms",
         R"(<row r="21"><c r="A21"><v>1</v></c><c r="B21" t="inlineStr"><is><t>a&lt;b</t></is></c><x:c r="C21"><v>2</v></x:c></row>)"},
        {"cells far away",
         R"(<row r="1048576"><c r="XFD1048576"><v>1</v></c><c r="XFE1"><v>2</v></c></row><row r="1048577"><c><v>3</v></c></row>)"},
        {"unknown error code", R"(<row r="1"><c r="A1" t="e"><v>#BAD!</v></c></row>)"},
        {"end tag that does not match", R"(<row r="1"><c r="A1"><v>1</v></row>)"},
        {"unclosed row", R"(<row r="1"><c r="A1"><v>1</v></c>)"},
        {"stray end tag", R"(<row r="1"></row></c>)"},
        {"bad attribute", R"(<row r=1><c r="A1"><v>1</v></c></row>)"},
        {"processing instruction and CDATA",
         R"(<row r="1"><?pi x?><c r="A1" t="inlineStr"><is><t><![CDATA[<b>]]></t></is></c></row>)"},
    };
    for (const auto& [what, data] : cases) {
        std::string whole = describe(read(sheet(data)));
        EXPECT_EQ(describe(read(sheet("<!---->" + data))), whole) << what;
        EXPECT_EQ(describe(read(sheet(data), 1)), whole) << what;
    }
}

// Damaged sheets: however the rows are cut, they read the same way.
TEST(PreviewSheetRows, DamagedSheetsReadTheSameWhereverCut) {
    // Mixes prefixed and plain names, both quote styles, an entity, a formula and phonetic text,
    // so that small edits land in many kinds of markup.
    const std::string original =
        R"(<row r="1" ht="15"><c r="A1" t="inlineStr"><is><t>a &amp; b</t></is></c>)"
        R"(<c r="B1" s="1"><v>2.5</v></c><c r="C1" t="s"><v>2</v></c></row>)"
        R"(<x:row r="2"><x:c r="A2" t="b"><x:v>1</x:v></x:c><c r='B2' t="str"><f>A1</f><v>x</v></c>)"
        R"(<c r="C2" t="inlineStr"><is><r><t>r</t></r><rPh><t>p</t></rPh></is></c></x:row>)";
    // Whole tags, halves of tokens and single delimiters: inserted at random they tend to
    // unbalance elements, open quotes or make new references, which random letters would seldom
    // do.
    const std::string pieces[] = {"<",    ">",   "/",    "\"",    "'",      "=",    " ",
                                  "&",    ";",   "#",    "x",     "\r",     "\n",   "<c>",
                                  "</c>", "<v>", "</v>", "<row>", "</row>", "r=\"", "&#65;",
                                  "&lt;", ":",   "t",    "s",     "1",      "e"};
    // The seed is fixed and the C++ standard defines the output of mt19937, so each run damages
    // the sheets in the same way. Plain % keeps that so, where the standard distributions may
    // differ between libraries.
    std::mt19937 random(20261216);
    int readable = 0;  // damaged sheets that still read as sheets
    for (int round = 0; round < 3000; ++round) {
        std::string data = original;
        // One, two or three edits by turns: round 0 makes one, round 2 makes three, and round 3
        // starts again with one. Later edits work on text already damaged.
        for (int edit = 0; edit < 1 + round % 3; ++edit) {
            // The position may equal the size, which insert accepts as appending. Nothing is left
            // to erase there, so that draw falls through to the insert; near the end, erase stops
            // at the last byte by itself.
            std::size_t at = random() % (data.size() + 1);
            if (random() % 2 == 0 && at < data.size())
                data.erase(at, 1 + random() % 3);
            else
                data.insert(at, pieces[random() % std::size(pieces)]);
        }
        auto whole = read(sheet(data));
        EXPECT_EQ(describe(whole), describe(read(sheet("<!---->" + data)))) << data;
        EXPECT_EQ(describe(whole), describe(read(sheet(data), 1))) << data;
        readable += whole ? 1 : 0;
    }
    // Guards against a run that compares little but errors: more than 150 of the 3000 damaged
    // sheets, one in twenty, must still parse.
    EXPECT_GT(readable, 150);
}

TEST(PreviewSheetRows, ReadsTheForms) {
    auto sheet_read = read(sheet(
        R"(<row r="1" ht="20.25"><c r="A1" t="inlineStr"><is><t>Hi &amp; &#x263A;</t></is></c>)"
        R"(<c r="B1" s="4"><v>2.50</v></c><c t="s"><v>2</v></c></row><x:row><x:c r="B"><x:v>1</x:v></x:c></x:row>)"));
    // The third cell and the second row carry no reference: the cell after B1 takes column 3, and
    // the row after row 1 takes row 2. The reference B gives a column alone. A style of -1 stands
    // for no s attribute.
    EXPECT_EQ(describe(sheet_read),
              "2x3\n"
              "row 1: [1 'Hi & \xE2\x98\xBA' s=-1] [2 '2.5' n=2.500000 s=4] [3 'two' s=-1]\n"
              "row 2: [2 '1' n=1.000000 s=-1]\n"
              "height 1=20.250000\n");
}

TEST(PreviewSheetRows, NumbersShowTheirShortestFixedDigits) {
    // The expected text has the fewest digits that give the same double back, written without an
    // exponent. 123456789012345678 falls between two doubles, which lie 16 apart at that size, and
    // becomes 123456789012345680; the long form of 0.1 is the same double as 0.1 and shrinks to
    // it.
    const std::pair<const char*, const char*> cases[] = {
        {"2.50", "2.5"},
        {"2.5", "2.5"},
        {"-0", "-0"},
        {"0.25", "0.25"},
        {"1e3", "1000"},
        {"00012", "12"},
        {"1.0", "1"},
        {"-12.125", "-12.125"},
        {"1E-7", "0.0000001"},
        {"123456789012345", "123456789012345"},
        {"123456789012345678", "123456789012345680"},
        {"0.1000000000000000055511151231257827", "0.1"},
        {"1e20", "100000000000000000000"},
    };
    for (const auto& [stored, shown] : cases) {
        auto read_back =
            read(sheet(std::string(R"(<row r="1"><c r="A1"><v>)") + stored + "</v></c></row>"));
        ASSERT_TRUE(read_back.has_value());
        // at() throws when the row or cell is missing, which fails the test rather than reading
        // past the end. The cell is copied so that moving it into value_text leaves the sheet
        // whole.
        SheetCell cell = read_back->rows.at(0).cells.at(0);
        ASSERT_TRUE(cell.is_number) << stored;
        EXPECT_EQ(value_text(std::move(cell)), shown) << stored;
    }
}

}  // namespace
}  // namespace tbn::preview
