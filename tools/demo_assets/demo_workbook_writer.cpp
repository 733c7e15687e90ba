/*
 * Produces the bytes of a one-sheet xlsx file from a WorkbookLayout. skeleton zips six fixed parts
 * into a valid but empty workbook, in which only the sheet name varies; write_demo_workbook opens
 * those bytes again through ooxml::Workbook, sets widths, the merged title, texts and styles, and
 * saves the result to memory. The parts refer to one another by path, by relationship id and by
 * style index, so a change in one constant usually needs a matching change in another. An error at
 * any step that reports one ends the work and is returned.
 */
#include <string_view>

#include "demo_workbooks.h"
#include "ooxml/cell_ref.h"
#include "ooxml/workbook.h"
#include "ooxml/xml_text.h"
#include "ooxml/zip_writer.h"

namespace tbn::demo_assets {

namespace {

// Gives the type of each part by its path. The paths start with a slash here, while the zip
// entries in skeleton have none. The line break is an ordinary literal because \n inside a raw
// string would remain two characters.
constexpr std::string_view kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(</Types>)";

// Entry point of the package: a reader finds the workbook part through this relationship. The
// target is relative to the package root.
constexpr std::string_view kRootRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";

// These targets are relative to the xl folder, where the workbook lies. rId1 must match the r:id
// that workbook_xml writes for its sheet, or the sheet cannot be found.
constexpr std::string_view kWorkbookRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

// The format requires a sheetData element even when there are no rows.
constexpr std::string_view kEmptySheet =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheetData/></worksheet>)";

// Cell formats by role; the indices are the xf numbers used below.
enum Xf : std::uint32_t { kPlain, kTitle, kTitleLarge, kHeader, kTableTop, kTableMiddle, kCaption };

// A cell stores the position of its xf in cellXfs, so the seven entries must keep the order of Xf:
// kHeader is 3, the fourth entry, with font 3 (bold white) and fill 2 (solid blue). Fills 0 and 1
// are reserved by Excel for none and gray125, so own fills begin at 2. The count attributes have
// to follow any added entry.
constexpr std::string_view kStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts count="5">)"
    R"(<font><sz val="11"/><color theme="1"/><name val="Calibri"/><family val="2"/><scheme val="minor"/></font>)"
    R"(<font><b/><sz val="14"/><color theme="1"/><name val="Calibri"/><family val="2"/><scheme val="minor"/></font>)"
    R"(<font><b/><sz val="16"/><color theme="1"/><name val="Calibri"/><family val="2"/><scheme val="minor"/></font>)"
    R"(<font><b/><sz val="11"/><color rgb="FFFFFFFF"/><name val="Calibri"/><family val="2"/><scheme val="minor"/></font>)"
    R"(<font><b/><sz val="11"/><color theme="1"/><name val="Calibri"/><family val="2"/><scheme val="minor"/></font>)"
    R"(</fonts>)"
    R"(<fills count="3"><fill><patternFill patternType="none"/></fill>)"
    R"(<fill><patternFill patternType="gray125"/></fill>)"
    R"(<fill><patternFill patternType="solid"><fgColor rgb="FF4472C4"/><bgColor indexed="64"/></patternFill></fill>)"
    R"(</fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="7">)"
    R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
    R"(<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1" applyAlignment="1"><alignment horizontal="center"/></xf>)"
    R"(<xf numFmtId="0" fontId="2" fillId="0" borderId="0" xfId="0" applyFont="1" applyAlignment="1"><alignment horizontal="center"/></xf>)"
    R"(<xf numFmtId="0" fontId="3" fillId="2" borderId="0" xfId="0" applyFont="1" applyFill="1" applyAlignment="1"><alignment horizontal="center"/></xf>)"
    R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" applyAlignment="1"><alignment vertical="top"/></xf>)"
    R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" applyAlignment="1"><alignment vertical="center"/></xf>)"
    R"(<xf numFmtId="0" fontId="4" fillId="0" borderId="0" xfId="0" applyFont="1"/>)"
    R"(</cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
    R"(</styleSheet>)";

std::string workbook_xml(const std::string& sheet_name) {
    std::string xml =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        "\n"
        R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
        R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
        R"(<sheets><sheet name=")";
    // The name lands inside a quoted attribute, so a raw ampersand or quote would break the XML;
    // R&D has to become R&amp;D.
    ooxml::append_escaped_attr(xml, sheet_name);
    xml += R"(" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    return xml;
}

// The layout matters for two roles: a Title is 2 with large_title and 1 without, a Table is 5 with
// middle_tables and 4 without.
std::uint32_t format_of(Role role, const WorkbookLayout& layout) {
    switch (role) {
        case Role::Title: return layout.large_title ? kTitleLarge : kTitle;
        case Role::Header: return kHeader;
        case Role::Table: return layout.middle_tables ? kTableMiddle : kTableTop;
        case Role::Caption: return kCaption;
        case Role::Plain: break;
    }
    return kPlain;
}

// The entry names must agree with the paths in the content types and relationships above.
Result<std::string> skeleton(const WorkbookLayout& layout) {
    ooxml::ZipWriter zip;
    const std::pair<std::string_view, std::string> parts[] = {
        {"[Content_Types].xml", std::string(kContentTypes)},
        {"_rels/.rels", std::string(kRootRels)},
        {"xl/workbook.xml", workbook_xml(layout.sheet_name)},
        {"xl/_rels/workbook.xml.rels", std::string(kWorkbookRels)},
        {"xl/styles.xml", std::string(kStyles)},
        {"xl/worksheets/sheet1.xml", std::string(kEmptySheet)},
    };
    // The error is wrapped again because add_entry and this function return different Result
    // types.
    for (const auto& [name, bytes] : parts)
        if (auto ok = zip.add_entry(name, bytes); !ok) return std::unexpected(ok.error());
    return zip.finish();
}

}  // namespace

Result<std::string> write_demo_workbook(const WorkbookLayout& layout) {
    auto bytes = skeleton(layout);
    if (!bytes) return bytes;
    auto book = ooxml::Workbook::open_bytes(std::move(*bytes));
    if (!book) return std::unexpected(book.error());
    // The skeleton declares exactly one sheet, so index 0 exists. The reference points into book,
    // which has to outlive its use.
    ooxml::Worksheet& sheet = *book->sheet(0);
    // Turns the letter into a column number counted from 1: 'E' gives 5, 'F' gives 6. A small
    // letter would give a far too large number.
    auto last = static_cast<std::uint32_t>(layout.last_col - 'A' + 1);
    for (std::uint32_t col = 1; col <= last; ++col) sheet.set_column_width(col, layout.width);
    // Corners are given as row, then column, so 'E' merges A1 to E1.
    sheet.add_merged_range({{1, 1}, {1, last}});
    for (const auto& c : layout.cells) {
        auto pos = ooxml::parse_a1(c.ref);
        // One bad reference gives up the whole workbook, so no file with a missing cell is
        // returned.
        if (!pos) return fail(std::string("bad cell reference ") + c.ref);
        ooxml::Cell& cell = sheet.cell(pos->row, pos->col);
        // Tags are stored as ordinary strings too, so they stand in the saved workbook exactly as
        // in the layout.
        cell.set_string(c.text);
        cell.set_style(format_of(c.role, layout));
    }
    // The merged title cells beside A1 carry the title's look, as a spreadsheet gives them.
    for (std::uint32_t col = 2; col <= last; ++col)
        sheet.cell(1, col).set_style(format_of(Role::Title, layout));
    // The bytes are returned in memory; the layout's file name plays no part here, so saving under
    // it is up to the caller.
    return book->save_to_bytes();
}

}  // namespace tbn::demo_assets
