/*
 * Checks how spreadsheet colours become eight-digit ARGB strings, first the tint arithmetic on a
 * bare RGB text, then whole color elements. For the second part a palette is read from theme XML
 * and handed to each resolving call together with the element. An empty string is the answer for a
 * colour that cannot be worked out.
 */
#include <gtest/gtest.h>

#include "preview/xlsx_colors.h"

namespace tbn::preview {
namespace {

TEST(PreviewXlsxColors, TintsLightenAndDarkenTheThemeColour) {
    struct TintCase {
        const char* rgb;
        double tint;
        const char* argb;
    };
    // Tints as a spreadsheet stores its "lighter 40%", "darker 25%", ... choices.
    const TintCase cases[] = {
        {"4F81BD", 0, "FF4F81BD"},
        {"4f81bd", 0, "FF4F81BD"},
        {"4F81BD", 0.39997558519241921, "FF95B3D7"},
        {"4F81BD", -0.249977111117893, "FF376092"},
        {"000000", 0.499984740745262, "FF7F7F7F"},
        {"000000", 0.34998626667073579, "FF595959"},
        {"000000", 0.049989318521683403, "FF0D0D0D"},
        {"FFFFFF", -0.14999847407452621, "FFD9D9D9"},
        {"FFFFFF", -0.499984740745262, "FF808080"},
        {"FFFFFF", -1, "FF000000"},
        {"000000", 1, "FFFFFFFF"},
        {"12345", 0.5, ""},
        {"GGGGGG", 0.5, ""},
    };
    // Black and white show the arithmetic best: 000000 at about 0.35 gives 255 * 0.35 = 89, 59 in
    // hex, and FFFFFF at about -0.15 gives 255 * 0.85 = 217, D9 in hex.
    for (const auto& c : cases)
        EXPECT_EQ(tinted_argb(c.rgb, c.tint), c.argb) << c.rgb << " " << c.tint;
}

TEST(PreviewXlsxColors, ResolvesExplicitIndexedAndThemeColours) {
    pugi::xml_document theme;
    ASSERT_TRUE(theme.load_string(
        R"(<a:theme xmlns:a="x"><a:themeElements><a:clrScheme name="Office">)"
        R"(<a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1>)"
        R"(<a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1>)"
        R"(<a:dk2><a:srgbClr val="1F497D"/></a:dk2><a:lt2><a:srgbClr val="EEECE1"/></a:lt2>)"
        R"(<a:accent1><a:srgbClr val="4F81BD"/></a:accent1></a:clrScheme></a:themeElements></a:theme>)"));
    // The palette puts light before dark although the theme lists dk1 first, which is why theme 1
    // is black below.
    ThemeColors colors = read_theme_colors(theme);
    EXPECT_EQ(colors, (ThemeColors{"FFFFFF", "000000", "EEECE1", "1F497D", "4F81BD"}));

    pugi::xml_document cells;
    ASSERT_TRUE(cells.load_string(
        R"(<c><color rgb="FF00B050"/><color indexed="10"/><color indexed="64"/><color indexed="99"/>)"
        R"(<color theme="1"/><color theme="4" tint="0.4"/><color theme="12"/><color auto="1"/></c>)"));
    std::vector<std::string> resolved;
    // Theme 12 is past the five colours read; it, index 99 and auto give an empty entry, so the
    // list still lines up with the elements.
    for (pugi::xml_node color : cells.first_child().children())
        resolved.push_back(resolve_color(color, colors));
    EXPECT_EQ(resolved, (std::vector<std::string>{"FF00B050", "FFFF0000", "FF000000", "",
                                                  "FF000000", "FF95B3D7", "", ""}));
}

}  // namespace
}  // namespace tbn::preview
