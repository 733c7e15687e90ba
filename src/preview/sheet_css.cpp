/*
 * Turns one cell's JSON style into CSS declarations, looked up key by key and written in a fixed
 * order into a buffer the caller may reuse. A key that is missing or of the wrong type adds
 * nothing. Colours and alignments are written only when they match a known form, and font names
 * and sizes are filtered character by character, so a style value cannot add declarations of its
 * own.
 */
#include "preview/sheet_css.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "util/html_text.h"
#include "util/value.h"

namespace tbn::preview {

namespace {

bool is_hex6(const Json& value) {
    if (!value.is_string()) return false;
    const auto& s = value.get_ref<const std::string&>();
    return s.size() == 6 && std::all_of(s.begin(), s.end(), [](char c) {
               // The cast is needed because `isxdigit` is undefined for negative values, which a
               // plain `char` above 0x7F may have.
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

// Declarations joined by ";", written into one buffer that is reused from cell to cell.
class CssText {
  public:
    // Empties the caller's buffer, so the previous cell's text must have been used or copied by
    // then.
    explicit CssText(std::string& out) : out_(out) { out_.clear(); }

    void add(std::string_view property, std::string_view value = {}) {
        // The separator goes before each declaration but the first, which leaves none at the end.
        if (!out_.empty()) out_ += ';';
        out_ += property;
        out_ += value;
    }
    // Continues the declaration begun by the last `add`, with no separator.
    void append(std::string_view text) { out_ += text; }
    // Keeps what a font name or size needs and nothing that could end a CSS declaration.
    void add_safe(std::string_view property, std::string_view value) {
        add(property);
        for (char c : value) {
            auto u = static_cast<unsigned char>(c);
            // Bytes from 0x80 up are kept so that UTF-8 font names stay whole. A value such as
            // Arial;color:red comes out as Arialcolorred.
            if (u >= 0x80 || std::isalnum(u) || c == ' ' || c == '-' || c == '_' || c == '.' ||
                c == ',')
                out_ += c;
        }
    }

  private:
    std::string& out_;
};

const Json* member(const Json& style, const char* key) {
    auto it = style.find(key);
    // The pointer leads into `style` and holds only while that object is unchanged.
    return it == style.end() ? nullptr : &*it;
}

bool is_true(const Json& style, const char* key) {
    const Json* value = member(style, key);
    // Only a JSON boolean counts; a 1 or a "true" text does not.
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::string_view string_at(const Json& style, const char* key) {
    const Json* value = member(style, key);
    if (value == nullptr || !value->is_string()) return {};
    return value->get_ref<const std::string&>();
}

void add_alignment_css(CssText& css, const Json& style) {
    std::string_view vertical = string_at(style, "verticalAlign");
    if (vertical == "top" || vertical == "bottom") css.add("vertical-align:", vertical);
    // CSS has no "center" for vertical alignment, so both words give "middle".
    if (vertical == "center" || vertical == "middle") css.add("vertical-align:middle");
    std::string_view horizontal = string_at(style, "textAlign");
    if (horizontal == "left" || horizontal == "right" || horizontal == "center" ||
        horizontal == "justify")
        css.add("text-align:", horizontal);
}

void add_border_css(CssText& css, const Json& style) {
    const Json* border = member(style, "borderStyle");
    if (border == nullptr || !border->is_object()) return;
    // Only the presence of a side matters, not its value, and the order comes from this list
    // rather than from the JSON.
    for (std::string_view side : {"top", "bottom", "left", "right"})
        if (border->contains(side)) {
            css.add("border-", side);
            css.append(":1px solid #999");
        }
}

}  // namespace

void write_cell_css(const Json& style, std::string& out) {
    CssText css(out);
    if (std::string_view family = string_at(style, "fontFamily"); !family.empty())
        css.add_safe("font-family:", family);
    // Sizes are points; a size that is no number keeps its text and no unit.
    if (const Json* size = member(style, "fontSize")) {
        // The number 12 gives "font-size:12pt", while the text "12px" gives "font-size:12px".
        css.add_safe("font-size:", value_to_text(value_from_json(*size)));
        if (size->is_number()) css.append("pt");
    }
    if (is_true(style, "bold")) css.add("font-weight:700");
    if (is_true(style, "italic")) css.add("font-style:italic");
    if (is_true(style, "underline")) css.add("text-decoration:underline");
    if (const Json* color = member(style, "color"); color && is_hex6(*color))
        css.add("color:#", color->get_ref<const std::string&>());
    add_alignment_css(css, style);
    if (is_true(style, "wrapText")) css.add("white-space:normal;word-break:break-all");
    if (const Json* bg = member(style, "background"); bg && is_hex6(*bg))
        css.add("background:#", bg->get_ref<const std::string&>());
    add_border_css(css, style);
}

std::string cell_css_attribute(const Json& style) {
    std::string css;
    write_cell_css(style, css);
    std::string out;
    // Escaping comes last, over the finished declarations, so that `write_cell_css` can also serve
    // callers who want plain CSS.
    append_html_escaped(out, css);
    return out;
}

}  // namespace tbn::preview
