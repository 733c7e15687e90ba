// Colours of an .xlsx workbook as ARGB texts: the standard indexed palette, theme colours and
// their tints. Pure functions.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace tbn::preview {

// RGB texts ("1F497D") by theme colour index, in the order cells refer to them (light 1,
// dark 1, light 2, dark 2, accents, links).
using ThemeColors = std::vector<std::string>;

ThemeColors read_theme_colors(const pugi::xml_document& theme);
// The same from the text of the theme part `part`; errors read "Uft8Error: ..." or "XmlError: ...".
Result<ThemeColors> read_theme_text(std::string_view text, std::string_view part);

// The standard palette entry ("FFFF0000" for 2); "" for an index outside it.
std::string indexed_color_argb(long index);

// Lightens (tint > 0) or darkens (tint < 0) an RGB text; the result is "FF" and six digits.
std::string tinted_argb(std::string_view rgb, double tint);

// A colour element (<color rgb=.. theme=.. indexed=.. tint=..>) as ARGB; "" when unset.
std::string resolve_color(const pugi::xml_node& color, const ThemeColors& theme);

}  // namespace tbn::preview
