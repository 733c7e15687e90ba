/*
 * Turns a resolved cell style into a sparse JSON object. Each helper adds its own keys to the
 * shared object and mostly leaves out values equal to the default, so a missing key means the
 * default. Alignment differs: when present, both directions are written even if they are defaults.
 */
#include "preview/cell_style.h"

#include <cmath>
#include <utility>

namespace tbn::preview {

namespace {

// Drops the alpha pair: "FF112233" gives "112233". Callers check for at least six characters
// first, since a shorter text would make the start wrap round and substr throw.
std::string last_six(const std::string& argb) {
    return argb.substr(argb.size() - 6);
}

void add_font(Json& out, const FontStyle& font) {
    if (!font.name.empty()) out["fontFamily"] = font.name;
    // JSON has no infinity, so an infinite size is written as null; zero, negative and NaN sizes
    // fail the comparison and add no key.
    if (font.size && *font.size > 0)
        out["fontSize"] = std::isinf(*font.size) ? Json(nullptr) : Json(*font.size);
    if (font.bold) out["bold"] = true;
    if (font.italic) out["italic"] = true;
    if (font.underline != "none") out["underline"] = true;
    if (font.color.size() >= 6 && font.color != "00000000") out["color"] = last_six(font.color);
}

void add_alignment(Json& out, const AlignmentStyle& alignment) {
    out["textAlign"] = alignment.horizontal;
    out["verticalAlign"] = alignment.vertical;
    if (alignment.wrap) out["wrapText"] = true;
}

void add_fill(Json& out, const PatternFillStyle& fill) {
    if (fill.pattern_type == "none" || !fill.foreground) return;
    const std::string& argb = *fill.foreground;
    // Only these two spellings count as no fill; opaque black, "FF000000", passes and gives
    // "000000".
    if (argb.size() >= 6 && argb != "000000" && argb != "00000000")
        out["background"] = last_six(argb);
}

void add_border(Json& out, const BorderStyle& border) {
    const std::pair<const char*, const std::string*> sides[] = {{"top", &border.top},
                                                                {"bottom", &border.bottom},
                                                                {"left", &border.left},
                                                                {"right", &border.right}};
    Json styled = Json::object();
    for (const auto& [side, word] : sides)
        if (*word != "none") styled[side] = *word;
    // Added only when at least one side has a line, so a borderless cell gets no empty object.
    if (!styled.empty()) out["borderStyle"] = std::move(styled);
}

}  // namespace

Json build_cell_style(const SheetCellStyle& style) {
    Json out = Json::object();
    if (style.font) add_font(out, *style.font);
    if (style.alignment) add_alignment(out, *style.alignment);
    if (style.fill) add_fill(out, *style.fill);
    if (style.border) add_border(out, *style.border);
    if (style.number_format && !style.number_format->empty() && *style.number_format != "General")
        out["numberFormat"] = *style.number_format;
    return out;
}

}  // namespace tbn::preview
