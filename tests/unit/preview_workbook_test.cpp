/*
 * Runs read_workbook_preview over real xlsx files and checks the text content, columns, rows and
 * formatting it returns, or the error message. Some files are fixtures; the others are made by
 * putting new sheet XML into plain.xlsx, saving that to the temp directory and reading it back, so
 * the zip and relationship handling is exercised too. workbook_with_sheet wraps bare rows and
 * hands them to workbook_with_sheet_xml, which takes a complete worksheet. Workbooks made under
 * the same name share one path, so each must be read before the next is built. Only the last test
 * calls a parser directly, for cell references.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ooxml/sheet_xml.h"
#include "ooxml/zip_package.h"
#include "preview/workbook_preview.h"

namespace tbn::preview {
namespace {

namespace fs = std::filesystem;

// Builds the path without looking at the disk, which lets the failure cases ask for a file that
// does not exist.
fs::path fixture(const std::string& name) {
    return fs::path(TBN_FIXTURES) / "preview" / name;
}

std::string read_file(const fs::path& path) {
    // Binary mode keeps line ends as stored, since the golden HTML is compared byte for byte. A
    // file that cannot be opened gives an empty string here, and the comparison or the JSON parse
    // then fails.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

fs::path temp_path(const std::string& name) {
    return fs::path(::testing::TempDir()) / ("tbn_preview_" + name);
}

// plain.xlsx with its worksheet (and optionally shared strings) replaced.
fs::path workbook_with_sheet_xml(const std::string& name, const std::string& sheet_xml,
                                 const std::string& shared_strings = "") {
    auto package = ooxml::ZipPackage::open_file(fixture("plain.xlsx"));
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so need a void
    // function. The same holds for the save below.
    EXPECT_TRUE(package.has_value());
    package->set_entry("xl/worksheets/sheet1.xml", sheet_xml);
    // An empty argument leaves the strings of plain.xlsx as they are.
    if (!shared_strings.empty()) {
        package->set_entry("xl/sharedStrings.xml", shared_strings);
        std::string rels = *package->read_entry("xl/_rels/workbook.xml.rels");
        // The new part is found through the workbook's relationships, so the entry goes in just
        // before the closing tag. The id must differ from those already in the fixture, and the
        // fixture must write that tag without a prefix, or rfind finds nothing and insert throws.
        rels.insert(
            rels.rfind("</Relationships>"),
            R"(<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)");
        package->set_entry("xl/_rels/workbook.xml.rels", rels);
    }
    fs::path path = temp_path(name + ".xlsx");
    EXPECT_TRUE(package->save_to_file(path).has_value());
    return path;
}

// The arguments are pasted in unescaped, so a caller can pass malformed XML or even close
// sheetData itself. What is given as extra lands before sheetData, the place for cols and
// sheetFormatPr. Only the default namespace is declared; sheets with prefixed names need
// workbook_with_sheet_xml.
fs::path workbook_with_sheet(const std::string& name, const std::string& sheet_data,
                             const std::string& extra = "",
                             const std::string& shared_strings = "") {
    return workbook_with_sheet_xml(
        name,
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" + extra +
            "<sheetData>" + sheet_data + "</sheetData></worksheet>",
        shared_strings);
}

Json without_html(const ReportPreview& p) {
    Json formatting = p.formatting.parse();
    // The HTML is one long string that would swamp a failure message; the callers compare it on
    // their own.
    formatting.erase("excelHtml");
    return Json{{"content", p.content},
                {"columns", p.columns},
                {"rows", p.rows.parse()},
                {"formatting", formatting}};
}

TEST(PreviewWorkbook, MatchesGoldenPreviews) {
    for (const std::string name : {"styled", "plain"}) {
        auto preview = read_workbook_preview(fixture(name + ".xlsx"));
        ASSERT_TRUE(preview.has_value()) << preview.error().message;
        EXPECT_EQ(without_html(*preview), Json::parse(read_file(fixture(name + ".expected.json"))))
            << name;
        EXPECT_EQ(preview->formatting.parse()["excelHtml"],
                  read_file(fixture(name + ".expected.html")))
            << name;
        // Written straight out, the texts are what the answers would write for these values.
        EXPECT_EQ(preview->formatting.text, json_dump(preview->formatting.parse())) << name;
        EXPECT_EQ(preview->rows.text, json_dump(preview->rows.parse())) << name;
        std::vector<std::string> keys;
        const Json formatting = preview->formatting.parse();
        for (const auto& [key, value] : formatting.items()) keys.push_back(key);
        // The order is part of the check: the list is not alphabetical, so it matches only while
        // the text is written in this order and Json keeps it.
        EXPECT_EQ(keys, (std::vector<std::string>{"cellStyles", "mergedCells", "colWidths",
                                                  "totalRows", "totalCols", "excelHtml"}));
    }
}

TEST(PreviewWorkbook, FailuresCarryTheirMessage) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before anything reads it.
    std::ofstream(temp_path("garbage.xlsx")) << "not a zip archive";
    struct FailureCase {
        fs::path path;
        const char* prefix;
    };
    // Only the start of each message is compared, as the rest can hold paths, offsets or system
    // text. The byte 0xFF never occurs in valid UTF-8, and the row and cell left open meet the
    // closing sheetData tag, which makes that XML malformed.
    const FailureCase cases[] = {
        {fixture("bad_error_code.xlsx"), "Unsupported cell error value '#SPILL!'"},
        {fixture("no_worksheet.xlsx"), "No worksheet"},
        {fixture("missing.xlsx"), "IoError: "},
        {temp_path("garbage.xlsx"), "ZipError: "},
        {workbook_with_sheet("bad_xml", "<row><c>"), "XmlError: "},
        {workbook_with_sheet("bad_utf8", "<row><c t=\"inlineStr\"><is><t>\xff</t></is></c></row>"),
         "Uft8Error: "},
    };
    for (const auto& c : cases) {
        auto preview = read_workbook_preview(c.path);
        ASSERT_FALSE(preview.has_value()) << c.path;
        EXPECT_TRUE(preview.error().message.starts_with(c.prefix))
            << c.path << ": " << preview.error().message;
    }
}

// The check skips ASCII in blocks of eight bytes: the bad byte must be found wherever it falls.
TEST(PreviewWorkbook, InvalidUtf8NamesItsByte) {
    // Must stay byte for byte what workbook_with_sheet writes before the rows, because its length
    // goes into the expected offset.
    const std::string head =
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        "<sheetData>";
    // Ten paddings move the bad byte through more than one full block of eight.
    for (std::size_t pad = 0; pad < 10; ++pad) {
        // A valid two-byte character comes first, so the scan has to leave the ASCII path and go
        // on correctly. The last byte starts a two-byte character, but the next byte is the
        // opening of a tag. With pad 4 the text has 4 + 2 + 1 + 1 = 8 bytes.
        std::string text = std::string(pad, 'a') + "\xC3\xA9" + std::string(pad % 3, 'b') + "\xC3";
        std::string data = "<row><c t=\"inlineStr\"><is><t>" + text + "</t></is></c></row>";
        auto path = workbook_with_sheet("utf8_" + std::to_string(pad), data);
        // Counts from zero in the whole part and points at the lone lead byte, not at the byte
        // after it. With pad 4 that is seven bytes past the start of the text.
        std::size_t offset = head.size() + data.find(text) + text.size() - 1;
        auto preview = read_workbook_preview(path);
        ASSERT_FALSE(preview.has_value()) << pad;
        EXPECT_EQ(preview.error().message,
                  "Uft8Error: invalid UTF-8 in xl/worksheets/sheet1.xml "
                  "at byte " +
                      std::to_string(offset))
            << pad;
    }
}

TEST(PreviewWorkbook, FarAwayCellStaysWithinTheBounds) {
    // The limits are 8 columns and 64 cells, so the preview shows 64 / 8 = 8 lines. The totals
    // checked next still give the full extent of the sheet.
    auto bounded = read_workbook_preview(fixture("far_cell.xlsx"), {8, 64});
    ASSERT_TRUE(bounded.has_value()) << bounded.error().message;
    EXPECT_EQ(bounded->formatting.parse()["totalRows"], 1048576);
    EXPECT_EQ(bounded->formatting.parse()["totalCols"], 16384);
    // Eight columns need seven separators, and blank lines inside the window keep theirs.
    std::string tabs(7, '\t');
    std::string expected = "near" + tabs + "\n";
    for (int line = 1; line < 8; ++line) expected += tabs + "\n";
    EXPECT_EQ(bounded->content, expected);
    EXPECT_EQ(bounded->columns.size(), 8u);
    // The first line went into the columns, and the seven blank ones give no rows here. A sheet
    // with a merge is expected to keep them, see SharedStringsAndMergedSheetsKeepBlankRows.
    EXPECT_EQ(bounded->rows.text, "[]");

    // Without explicit limits the defaults still apply: 1024 columns and 2,000,000 cells, which by
    // integer division makes 1953 lines.
    auto unbounded = read_workbook_preview(fixture("far_cell.xlsx"));
    ASSERT_TRUE(unbounded.has_value());
    EXPECT_EQ(unbounded->columns.size(), 1024u);
    EXPECT_EQ(std::count(unbounded->content.begin(), unbounded->content.end(), '\n'),
              2000000 / 1024);
}

// A run may write more cells than a template may hold; its preview reads the window it shows.
TEST(PreviewWorkbook, OutputBeyondTheTemplateBoundStillPreviews) {
    const int rows = 2000, cols = 1001;
    // 2000 * 1001 is 2,002,000 cells. Should the template bound be raised past that, this stops
    // the test instead of letting it pass without testing anything.
    ASSERT_GT(static_cast<std::size_t>(rows) * cols, ooxml::kMaxTemplateCells);
    std::string data;
    // An upper bound, so the string of about 32 MB grows without reallocating: a cell with a value
    // takes 15 bytes, an empty one 4, and the tags of a row at most 20.
    data.reserve(static_cast<std::size_t>(rows) * cols * 16 + rows * 20);
    for (int r = 1; r <= rows; ++r) {
        data += "<row r=\"" + std::to_string(r) + "\">";
        // Only the first three columns have values. The empty cells carry no reference but still
        // move the column on, which is why totalCols comes to 1001.
        for (int c = 1; c <= cols; ++c)
            data += c <= 3 ? "<c><v>" + std::to_string(c) + "</v></c>" : "<c/>";
        data += "</row>";
    }
    // 80 cells over 8 columns give the ten lines expected below.
    auto preview = read_workbook_preview(workbook_with_sheet("beyond_bound", data), {8, 80});
    ASSERT_TRUE(preview.has_value()) << preview.error().message;
    Json formatting = preview->formatting.parse();
    EXPECT_EQ(formatting["totalRows"], rows);
    EXPECT_EQ(formatting["totalCols"], cols);
    // Three values bring two tabs, and five more make the seven separators of eight columns.
    std::string line = "1\t2\t3" + std::string(5, '\t') + "\n";
    std::string expected;
    for (int r = 0; r < 10; ++r) expected += line;
    EXPECT_EQ(preview->content, expected);
}

TEST(PreviewWorkbook, SheetEdgeCases) {
    struct SheetCase {
        const char* what;
        std::string extra;  // elements before sheetData
        std::string data;
        const char* key;
        const char* expected;  // compact JSON of formatting[key], or of content
    };
    // A col range becomes one entry for each column. Column 5 has neither width nor hidden and is
    // left out, and a range from 3 to 1 is empty. A max that is missing or no number means the min
    // alone, a width that is no number gives 0.0, and a max past the sheet stops at 16384. A merge
    // reference without a colon is not listed, while B2:B2 is.
    const SheetCase cases[] = {
        {"empty sheet", "", "", "totalRows", "0"},
        {"empty sheet content", "", "", "content", R"("")"},
        {"widths of a col range, hidden as true",
         R"(<cols><col min="2" max="4" width="12.5" hidden="true"/><col min="5" max="5"/><col min="3" max="1" width="9"/></cols>)",
         R"(<row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c></row>)", "colWidths",
         R"([{"col":2,"width":12.5,"hidden":true},{"col":3,"width":12.5,"hidden":true},{"col":4,"width":12.5,"hidden":true}])"},
        {"hidden as 1 and as 0",
         R"(<cols><col min="1" width="7" hidden="1"/><col min="2" max="x" width="w" hidden="0"/></cols>)",
         "", "colWidths",
         R"([{"col":1,"width":7.0,"hidden":true},{"col":2,"width":0.0,"hidden":false}])"},
        {"col range beyond the sheet",
         R"(<cols><col min="16383" max="99999999999" width="3"/></cols>)", "", "colWidths",
         R"([{"col":16383,"width":3.0,"hidden":false},{"col":16384,"width":3.0,"hidden":false}])"},
        {"merged single cell and B2:B2",
         R"(<mergeCells><mergeCell ref="B2"/><mergeCell ref="B2:B2"/></mergeCells>)", "",
         "mergedCells", R"([{"min_row":2,"min_col":2,"max_row":2,"max_col":2}])"},
    };
    for (const auto& c : cases) {
        // mergeCells follows sheetData in a worksheet; put it there for the merge case.
        bool after = c.extra.starts_with("<mergeCells");
        // The merge case closes sheetData early and opens a second, empty one, which the closing
        // tag added by workbook_with_sheet then ends. The file name is the same each time, so
        // every turn overwrites the workbook of the last.
        auto path = workbook_with_sheet(
            "edge", after ? c.data + "</sheetData>" + c.extra + "<sheetData>" : c.data,
            after ? "" : c.extra);
        auto preview = read_workbook_preview(path);
        ASSERT_TRUE(preview.has_value()) << c.what << ": " << preview.error().message;
        // The key content selects the preview's text; any other key is a member of the formatting.
        Json actual = std::string(c.key) == "content" ? Json(preview->content)
                                                      : preview->formatting.parse()[c.key];
        EXPECT_EQ(actual.dump(), c.expected) << c.what;
    }
}

TEST(PreviewWorkbook, BaseColumnWidth) {
    // The base of 9.5 gives the same width as a sheet without the element: a value that is not a
    // whole number counts as not set.
    const std::pair<const char*, const char*> cases[] = {
        {R"(<sheetFormatPr baseColWidth="10" defaultRowHeight="15"/>)", "width:85px"},
        {R"(<sheetFormatPr baseColWidth="9.5"/>)", "width:69px"},
        {"", "width:69px"},
    };
    for (const auto& [element, width] : cases) {
        auto path =
            workbook_with_sheet("base", R"(<row r="1"><c r="A1"><v>1</v></c></row>)", element);
        auto preview = read_workbook_preview(path);
        ASSERT_TRUE(preview.has_value());
        EXPECT_NE(preview->formatting.parse()["excelHtml"].get<std::string>().find(width),
                  std::string::npos)
            << element;
    }
}

TEST(PreviewWorkbook, SharedStringsAndMergedSheetsKeepBlankRows) {
    // There are two shared strings. The second joins its runs into "rich " with the trailing space
    // kept and the phonetic text dropped, and index 7 lies past the end and reads as empty text.
    auto path = workbook_with_sheet(
        "shared",
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
        R"(<row r="3"><c r="A3" t="s"><v>7</v></c><c r="B3" t="str"><v>calc</v></c></row>)",
        "",
        R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<si><t>plain</t></si><si><r><t>ri</t></r><r><t xml:space="preserve">ch </t></r>)"
        R"(<rPh><t>phonetic</t></rPh></si></sst>)");
    // The merge must follow sheetData, where the extra argument cannot put it, so the saved
    // workbook is opened again and the element added. 12 is the length of the closing worksheet
    // tag being replaced.
    std::string data = *ooxml::ZipPackage::open_file(path)->read_entry("xl/worksheets/sheet1.xml");
    auto package = ooxml::ZipPackage::open_file(path);
    package->set_entry(
        "xl/worksheets/sheet1.xml",
        data.replace(data.find("</worksheet>"), 12,
                     R"(<mergeCells><mergeCell ref="A1:B1"/></mergeCells></worksheet>)"));
    ASSERT_TRUE(package->save_to_file(path).has_value());
    auto preview = read_workbook_preview(path);
    ASSERT_TRUE(preview.has_value()) << preview.error().message;
    EXPECT_EQ(preview->content, "plain\trich \n\t\n\tcalc\n");
    EXPECT_EQ(Json(preview->columns).dump(), R"(["plain","rich "])");
    // The first line has become the columns, so the rows start with the blank second one, which
    // this merged sheet keeps.
    EXPECT_EQ(preview->rows.text, R"([["",""],["","calc"]])");
}

TEST(PreviewWorkbook, CellsWrittenTwiceOrOutOfOrder) {
    auto path = workbook_with_sheet(
        "twice",
        R"(<row r="2"><c r="B2" s="1"><v>1</v></c><c r="A2"><v>2</v></c><c r="B2" s="1"><v>3</v></c></row>)"
        R"(<row r="1"><c r="A1"><v>0</v></c></row><row r="2"><c r="C2"><v>4</v></c></row>)");
    auto preview = read_workbook_preview(path);
    ASSERT_TRUE(preview.has_value()) << preview.error().message;
    // The rows come out sorted although row 2 is written first. The second B2 replaces the first,
    // so 3 is shown and not 1, and the later row 2 element adds C2 to the cells already read.
    EXPECT_EQ(preview->content, "0\t\t\n2\t3\t4\n");
    // B2 is written twice with a style but may be listed only once.
    EXPECT_EQ(preview->formatting.parse()["cellStyles"].size(), 1u);
}

// Rows are parsed a piece of the sheet at a time; where names in comments or CDATA fool the
// cutting, the sheet is read whole. Either way the preview is the same as from one piece.
TEST(PreviewWorkbook, SheetReadInPiecesMatchesTheWholeSheet) {
    const std::string ns = R"(xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
    std::string rows;
    // Every seventh row has a height, and even rows end in a tag with a space before the bracket,
    // so the cutting meets both spellings. to_string writes 1.250000 for row 1, which the preview
    // shows as 1.25.
    for (int r = 1; r <= 40; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"" + (r % 7 == 0 ? " ht=\"30\"" : "") +
                "><c r=\"A" + std::to_string(r) + "\" s=\"1\"><v>" + std::to_string(r * 1.25) +
                "</v></c><c r=\"B" + std::to_string(r) + "\" t=\"inlineStr\"><is><t>row " +
                std::to_string(r) + " &amp; more</t></is></c>" + (r % 2 ? "</row>" : "</row >");
    struct PieceCase {
        const char* name;
        std::string sheet;
        const char* expected_start;  // of the content
    };
    const PieceCase cases[] = {
        {"plain",
         R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
             rows + R"(</sheetData><mergeCells><mergeCell ref="C1:D2"/></mergeCells></worksheet>)",
         "1.25\trow 1 & more\n2.5\t"},
        {"prefixed",
         "<x:worksheet " + ns +
             R"(><x:sheetData><x:row r="1"><x:c r="A1"><x:v>5</x:v></x:c></x:row><x:row r="2">)"
             R"(<x:c r="B2" t="inlineStr"><x:is><x:t>b</x:t></x:is></x:c></x:row></x:sheetData>)"
             "</x:worksheet>",
         "5\t\n\tb\n"},
        {"comment_and_cdata",
         R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
         R"(<!-- <sheetData> --><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>)"
         R"(<![CDATA[a</row>b]]></t></is></c></row><!-- </row> --><row r="2"><c r="A2">)"
         R"(<v>2</v></c></row></sheetData><!-- </sheetData> --></worksheet>)",
         "a</row>b\n2\n"},
    };
    for (const auto& c : cases) {
        auto path = workbook_with_sheet_xml(std::string("pieces_") + c.name, c.sheet);
        auto whole = read_workbook_preview(path, {1024, 2'000'000, SIZE_MAX});
        ASSERT_TRUE(whole.has_value()) << c.name << ": " << whole.error().message;
        // Checks the reference itself, as the comparisons below would also pass if all readings
        // were wrong in the same way.
        EXPECT_TRUE(whole->content.starts_with(c.expected_start))
            << c.name << ": " << whole->content;
        // A row of the plain case is over 100 bytes long, so 1 and 37 are less than one row and
        // 300 reaches across several.
        for (std::size_t piece : {1, 37, 300}) {
            auto cut = read_workbook_preview(path, {1024, 2'000'000, piece});
            ASSERT_TRUE(cut.has_value()) << c.name << " " << piece << ": " << cut.error().message;
            EXPECT_EQ(without_html(*cut), without_html(*whole)) << c.name << " " << piece;
            // This text includes excelHtml, which the comparison above leaves out.
            EXPECT_EQ(cut->formatting.text, whole->formatting.text) << c.name;
        }
    }
}

// A fault inside one piece is reported at its place in the whole part.
TEST(PreviewWorkbook, FaultInAPieceNamesItsOffset) {
    std::string rows;
    for (int r = 1; r <= 5; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c><v>1</v></c></row>";
    // Row 6 closes while its cell is still open. Good rows stand on both sides, so with small
    // pieces the fault is neither in the first piece nor in the last.
    std::string bad = rows + "<row r=\"6\"><c><v>1</v></row>" + rows;
    auto path = workbook_with_sheet("piece_fault", bad);
    auto one = read_workbook_preview(path, {1024, 2'000'000, SIZE_MAX});
    auto cut = read_workbook_preview(path, {1024, 2'000'000, 1});
    ASSERT_FALSE(one.has_value());
    ASSERT_FALSE(cut.has_value());
    EXPECT_TRUE(one.error().message.starts_with("XmlError: ")) << one.error().message;
    // The whole message is compared, offset included: an offset counted from the start of the
    // piece would differ from the one found in a single piece.
    EXPECT_EQ(cut.error().message, one.error().message);
}

TEST(PreviewWorkbook, ParsesCellReferences) {
    struct RefCase {
        const char* ref;
        std::int64_t col, row;
    };
    // Column 0 means no letters, and row 1 stands in for a number that is missing or too large.
    // Letters count in base 26 whatever their case: AA is 26 + 1 = 27, and XFD is 24 * 676 + 6 *
    // 26 + 4 = 16384. Letters after the digits count too, so B1x has the column of BX, 2 * 26 + 24
    // = 76.
    const RefCase cases[] = {
        {"B12", 2, 12}, {"AA3", 27, 3}, {"c", 3, 1},   {" xfd1048576 ", 16384, 1048576},
        {"12", 0, 12},  {"A-", 1, 1},   {"A+5", 1, 5}, {"A99999999999999999999", 1, 1},
        {"", 0, 1},     {"B1x", 76, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_cell_ref(c.ref), std::make_pair(c.col, c.row)) << c.ref;
}

}  // namespace
}  // namespace tbn::preview
