// The cell formats (cellXfs) of an .xlsx styles part, each resolved to a `SheetCellStyle` with
// its number-format code, font, alignment, fill and border; colours resolved to ARGB. Pure.
#pragma once

#include <pugixml.hpp>
#include <vector>

#include "preview/cell_style.h"
#include "preview/xlsx_colors.h"

namespace tbn::preview {

// Indexed by a cell's "s" attribute. An empty document gives no formats.
std::vector<SheetCellStyle> read_cell_formats(const pugi::xml_document& styles,
                                              const ThemeColors& theme);

// The code of a built-in number format id; "" for ids without one.
std::string builtin_number_format(long id);

}  // namespace tbn::preview
