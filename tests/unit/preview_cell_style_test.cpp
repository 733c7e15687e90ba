/*
 * Compares the compact JSON of build_cell_style with expected text, so key order and the form of
 * numbers count as much as the values. The cases fill parts of a SheetCellStyle and show what is
 * kept, rewritten or left out. A second test pins the keys that to_json writes for merged ranges,
 * column widths and row heights.
 */
#include <gtest/gtest.h>

#include <limits>

#include "preview/cell_style.h"

namespace tbn::preview {
namespace {

FontStyle font(std::string name, std::optional<double> size, std::string color = "") {
    FontStyle f;
    f.name = std::move(name);
    f.size = size;
    f.color = std::move(color);
    return f;
}

SheetCellStyle with_font(std::string color) {
    SheetCellStyle style;
    style.font = font("", std::nullopt, std::move(color));
    return style;
}

SheetCellStyle with_fill(std::string pattern, std::optional<std::string> fg) {
    SheetCellStyle style;
    style.fill = PatternFillStyle{std::move(pattern), std::move(fg)};
    return style;
}

struct StyleCase {
    const char* what;
    SheetCellStyle style;
    const char* expected;  // compact JSON
};

TEST(PreviewCellStyle, KeepsWhatTheBrowserDraws) {
    SheetCellStyle bare;
    SheetCellStyle general;
    general.number_format = "General";
    SheetCellStyle percent;
    percent.number_format = "0.00%";
    SheetCellStyle default_font;
    default_font.font = font("Calibri", 11.0);
    SheetCellStyle rich;
    // The kind of underline is lost: "double" comes out as plain true. The eight-digit colour
    // drops its first two digits, so FFFF0000 becomes FF0000.
    rich.font = FontStyle{"Arial", 14.5, true, true, "double", "FFFF0000"};
    SheetCellStyle infinite;
    // JSON has no infinity, so the size is dumped as null, while a size of zero leaves the key
    // out.
    infinite.font = font("", std::numeric_limits<double>::infinity());
    SheetCellStyle zero_size;
    zero_size.font = font("", 0.0);
    SheetCellStyle wrap_only;
    // Once an alignment is present, its textAlign and verticalAlign are written even if only wrap
    // was set: "general" and "bottom" here.
    wrap_only.alignment = AlignmentStyle{};
    wrap_only.alignment->wrap = true;
    SheetCellStyle borders;
    // The sides stand in the order top, bottom, left, right; "none" leaves a side's key out.
    borders.border = BorderStyle{"thin", "thin", "none", "none"};
    SheetCellStyle no_borders;
    // With no side drawn, borderStyle itself is left out instead of being written as an empty
    // object.
    no_borders.border = BorderStyle{};
    SheetCellStyle all;
    // Touches each group of keys at once to fix their order: font, alignment, fill, border and
    // last the number format. The missing font size and the false wrap leave no key.
    all.number_format = "#,##0";
    all.font = font("SimSun", std::nullopt);
    all.font->bold = true;
    all.alignment = AlignmentStyle{"center", "top", false};
    all.fill = PatternFillStyle{"solid", "FF00B050"};
    all.border = BorderStyle{"none", "medium", "dashed", "thick"};

    // Black depends on where it stands and how it is written. As a font colour, FF000000 and
    // 000000 are both kept, while 00000000 is dropped; as a solid fill, 000000 gives no
    // background. A colour of three digits is dropped too.
    const StyleCase cases[] = {
        {"nothing", bare, "{}"},
        {"General format", general, "{}"},
        {"percent format", percent, R"({"numberFormat":"0.00%"})"},
        {"default font", default_font, R"({"fontFamily":"Calibri","fontSize":11.0})"},
        {"full font", rich,
         R"({"fontFamily":"Arial","fontSize":14.5,"bold":true,"italic":true,"underline":true,"color":"FF0000"})"},
        {"infinite size", infinite, R"({"fontSize":null})"},
        {"zero size", zero_size, "{}"},
        {"black ARGB", with_font("FF000000"), R"({"color":"000000"})"},
        {"transparent black", with_font("00000000"), "{}"},
        {"six digits", with_font("000000"), R"({"color":"000000"})"},
        {"short colour", with_font("FFF"), "{}"},
        {"wrap only", wrap_only,
         R"({"textAlign":"general","verticalAlign":"bottom","wrapText":true})"},
        {"solid yellow", with_fill("solid", "FFFFFF00"), R"({"background":"FFFF00"})"},
        {"solid black 6", with_fill("solid", "000000"), "{}"},
        {"solid black 8", with_fill("solid", "00000000"), "{}"},
        {"pattern none", with_fill("none", "FFFFFF00"), "{}"},
        {"no foreground", with_fill("gray125", std::nullopt), "{}"},
        {"top and bottom", borders, R"({"borderStyle":{"top":"thin","bottom":"thin"}})"},
        {"no sides", no_borders, "{}"},
        {"key order", all,
         R"({"fontFamily":"SimSun","bold":true,"textAlign":"center","verticalAlign":"top","background":"00B050","borderStyle":{"bottom":"medium","left":"dashed","right":"thick"},"numberFormat":"#,##0"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(build_cell_style(c.style).dump(), c.expected) << c.what;
}

TEST(PreviewSheetRecords, JsonKeysInOrder) {
    EXPECT_EQ(to_json(MergedRangeEntry{2, 3, 4, 5}).dump(),
              R"({"min_row":2,"min_col":3,"max_row":4,"max_col":5})");
    EXPECT_EQ(to_json(ColumnWidthEntry{3, 12.5, true}).dump(),
              R"({"col":3,"width":12.5,"hidden":true})");
    EXPECT_EQ(to_json(RowHeightEntry{7, 15.0}).dump(), R"({"row":7,"height":15.0})");
}

}  // namespace
}  // namespace tbn::preview
