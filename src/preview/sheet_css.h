// The CSS declarations of one preview cell from its `CellStyle` object: fonts, colours,
// alignment, wrapping, fill and borders; values that could leave the declaration are dropped. Pure.
#pragma once

#include <string>

#include "preview/sheet_records.h"

namespace tbn::preview {

// Replaces `out` with the declarations joined by ";" (no trailing one); "" for no style.
void write_cell_css(const Json& style, std::string& out);

// The declarations escaped for a style attribute, worked out once per style rather than per cell.
// They hold no quote, backslash or control character, so a JSON string takes them as they are.
std::string cell_css_attribute(const Json& style);

}  // namespace tbn::preview
