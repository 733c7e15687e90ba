/*
 * Resolves the cell formats of a styles part into styles that stand on their own.
 * read_cell_formats first reads number formats, fonts, fills and borders, then walks the xf
 * elements of cellXfs and copies in what their ids refer to. Fonts, fills and borders are referred
 * to by position, so an entry must not be dropped from those lists: later indexes would shift.
 * Missing elements and bad indexes lead to defaults or unset fields, not to errors.
 */
#include "preview/xlsx_styles.h"

#include <map>
#include <string_view>

#include "ooxml/styles.h"
#include "preview/xlsx_parts.h"

namespace tbn::preview {

namespace {

// Comments and other nodes between the elements are skipped, so a position in the result is the
// index that an xf uses.
std::vector<pugi::xml_node> elements(const pugi::xml_node& list, std::string_view local) {
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node node : list.children())
        if (node.type() == pugi::node_element && local_name(node) == local) out.push_back(node);
    return out;
}

// <b/>, <b val="1"/> and <b val="true"/> are set; <b val="0"/> is not.
bool flag(const pugi::xml_node& parent, std::string_view local) {
    pugi::xml_node node = child_named(parent, local);
    return node && node.attribute("val").as_bool(true);
}

FontStyle read_font(const pugi::xml_node& font, const ThemeColors& theme) {
    FontStyle out;
    out.name = child_named(font, "name").attribute("val").value();
    // A size without val keeps the default of FontStyle; as_double on the missing attribute would
    // give 0.
    if (pugi::xml_node size = child_named(font, "sz"); size.attribute("val"))
        out.size = size.attribute("val").as_double();
    out.bold = flag(font, "b");
    out.italic = flag(font, "i");
    // <u/> without val means a single underline; otherwise the text of val is kept as written.
    if (pugi::xml_node u = child_named(font, "u"))
        out.underline = u.attribute("val") ? u.attribute("val").value() : "single";
    out.color = resolve_color(child_named(font, "color"), theme);
    return out;
}

// Gives nullopt for a fill without a pattern, such as a gradient. The caller still stores that
// entry, which keeps the fill indexes right.
std::optional<PatternFillStyle> read_fill(const pugi::xml_node& fill, const ThemeColors& theme) {
    pugi::xml_node pattern = child_named(fill, "patternFill");
    if (!pattern) return std::nullopt;
    PatternFillStyle out;
    if (auto type = pattern.attribute("patternType")) out.pattern_type = type.value();
    if (pugi::xml_node fg = child_named(pattern, "fgColor"))
        out.foreground = resolve_color(fg, theme);
    return out;
}

BorderStyle read_border(const pugi::xml_node& border) {
    // The second name is tried only when the first is absent. A missing side and a side without a
    // style both give "none".
    auto side = [&](std::string_view name, std::string_view alias) {
        pugi::xml_node node = child_named(border, name);
        if (!node) node = child_named(border, alias);
        auto style = node.attribute("style");
        return std::string(style ? style.value() : "none");
    };
    // The order has to match the fields of BorderStyle: all four are strings, so a swap would
    // still compile.
    return {side("top", "top"), side("bottom", "bottom"), side("left", "start"),
            side("right", "end")};
}

AlignmentStyle read_alignment(const pugi::xml_node& alignment) {
    AlignmentStyle out;
    if (auto h = alignment.attribute("horizontal")) out.horizontal = h.value();
    if (auto v = alignment.attribute("vertical")) out.vertical = v.value();
    out.wrap = alignment.attribute("wrapText").as_bool(false);
    return out;
}

// Follows an index attribute of an xf into one of the lists. A missing attribute counts as index
// 0, and an index out of range gives nullopt: with 3 fonts, fontId 2 gives the last one and fontId
// 3 gives none.
template <typename T>
std::optional<T> pick(const std::vector<T>& list, const pugi::xml_node& xf, const char* attr) {
    long index = xf.attribute(attr).as_int(0);
    if (index < 0 || index >= static_cast<long>(list.size())) return std::nullopt;
    return list[static_cast<std::size_t>(index)];
}

}  // namespace

std::string builtin_number_format(long id) {
    // Negative ids are turned away before the cast, which would make large unsigned ids of them.
    const char* code = id < 0 ? nullptr : ooxml::builtin_format(static_cast<unsigned>(id));
    return code ? code : std::string();
}

std::vector<SheetCellStyle> read_cell_formats(const pugi::xml_document& styles,
                                              const ThemeColors& theme) {
    pugi::xml_node root = styles.document_element();
    std::map<long, std::string> custom;
    // If an id is defined twice, the later code replaces the earlier one.
    for (pugi::xml_node fmt : elements(child_named(root, "numFmts"), "numFmt"))
        custom[fmt.attribute("numFmtId").as_int(-1)] = fmt.attribute("formatCode").value();
    std::vector<FontStyle> fonts;
    for (pugi::xml_node font : elements(child_named(root, "fonts"), "font"))
        fonts.push_back(read_font(font, theme));
    std::vector<std::optional<PatternFillStyle>> fills;
    for (pugi::xml_node fill : elements(child_named(root, "fills"), "fill"))
        fills.push_back(read_fill(fill, theme));
    std::vector<BorderStyle> borders;
    for (pugi::xml_node border : elements(child_named(root, "borders"), "border"))
        borders.push_back(read_border(border));

    std::vector<SheetCellStyle> out;
    for (pugi::xml_node xf : elements(child_named(root, "cellXfs"), "xf")) {
        SheetCellStyle style;
        long format_id = xf.attribute("numFmtId").as_int(0);
        auto code = custom.find(format_id);
        // A code defined in the file wins over the built-in one of the same id. If the text ends
        // up empty, number_format stays unset.
        std::string text = code != custom.end() ? code->second : builtin_number_format(format_id);
        if (!text.empty()) style.number_format = text;
        style.font = pick(fonts, xf, "fontId");
        // `fill` is an optional within an optional: the outer one is empty for a bad index, the
        // inner one for a fill without a pattern.
        if (auto fill = pick(fills, xf, "fillId")) style.fill = *fill;
        style.border = pick(borders, xf, "borderId");
        if (pugi::xml_node alignment = child_named(xf, "alignment"))
            style.alignment = read_alignment(alignment);
        out.push_back(std::move(style));
    }
    return out;
}

}  // namespace tbn::preview
