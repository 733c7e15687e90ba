// A cell's style as the workbook reader resolved it, and the small `CellStyle` JSON object the
// preview keeps of it (font, colours, alignment, fill, borders, number format). Pure.
#pragma once

#include <optional>
#include <string>

#include "preview/sheet_records.h"

namespace tbn::preview {

// Colours are ARGB texts already resolved (explicit, indexed or theme with tint); "" when unset.
struct FontStyle {
    std::string name;
    std::optional<double> size;
    bool bold = false;
    bool italic = false;
    std::string underline = "none";
    std::string color;
};

struct AlignmentStyle {
    std::string horizontal = "general";
    std::string vertical = "bottom";
    bool wrap = false;
};

struct PatternFillStyle {
    std::string pattern_type = "none";
    std::optional<std::string> foreground;
};

struct BorderStyle {
    std::string top = "none";
    std::string bottom = "none";
    std::string left = "none";
    std::string right = "none";
};

struct SheetCellStyle {
    std::optional<std::string> number_format;
    std::optional<FontStyle> font;
    std::optional<AlignmentStyle> alignment;
    std::optional<PatternFillStyle> fill;  // pattern fills only; gradients are left out
    std::optional<BorderStyle> border;
};

// The `CellStyle` object; empty when nothing of the style matters for display.
Json build_cell_style(const SheetCellStyle& style);

}  // namespace tbn::preview
