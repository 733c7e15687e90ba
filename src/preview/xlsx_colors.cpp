/*
 * Turns colour elements of a workbook into ARGB texts. The theme part is checked, parsed and
 * reduced to a list of RGB texts, and resolve_color then picks between a direct colour, a palette
 * index and a theme index. Theme colours pass through tinted_argb, which changes lightness in HLS
 * space and converts back. A colour that cannot be resolved comes out as an empty string, not as
 * an error.
 */
#include "preview/xlsx_colors.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "preview/xlsx_parts.h"
#include "util/ascii_text.h"

namespace tbn::preview {

namespace {

constexpr std::array<const char*, 66> palette = {
    "000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF", "000000",
    "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF", "800000", "008000",
    "000080", "808000", "800080", "008080", "C0C0C0", "808080", "9999FF", "993366", "FFFFCC",
    "CCFFFF", "660066", "FF8080", "0066CC", "CCCCFF", "000080", "FF00FF", "FFFF00", "00FFFF",
    "800080", "800000", "008080", "0000FF", "00CCFF", "CCFFFF", "CCFFCC", "FFFF99", "99CCFF",
    "FF99CC", "CC99FF", "FFCC99", "3366FF", "33CCCC", "99CC00", "FFCC00", "FF9900", "FF6600",
    "666699", "969696", "003366", "339966", "003300", "333300", "993300", "993366", "333399",
    "333333", "000000", "FFFFFF"};  // 64 and 65: the system's text and window colours

// All three lie within 0..1, the hue too, which is a fraction of the full circle.
struct Hls {
    double h, l, s;
};

Hls to_hls(double r, double g, double b) {
    double hi = std::max({r, g, b}), lo = std::min({r, g, b});
    Hls out{0, (hi + lo) / 2, 0};
    // Greys leave here with hue and saturation 0, since the divisions below would be by zero.
    if (hi == lo) return out;
    double d = hi - lo;
    out.s = out.l > 0.5 ? d / (2 - hi - lo) : d / (hi + lo);
    if (hi == r)
        out.h = (g - b) / d + (g < b ? 6 : 0);
    else if (hi == g)
        out.h = (b - r) / d + 2;
    else
        out.h = (r - g) / d + 4;
    out.h /= 6;
    return out;
}

double hue_to_channel(double p, double q, double t) {
    // One step either way is enough, because callers pass a hue within 0..1 shifted by at most a
    // third.
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

int to_byte(double channel) {
    return std::clamp(static_cast<int>(std::lround(channel * 255)), 0, 255);
}

// True for an empty text, so the caller checks the length as well. The cast matters because
// isxdigit is undefined for negative char values.
bool is_hex(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

ThemeColors read_theme_colors(const pugi::xml_document& theme) {
    pugi::xml_node scheme =
        child_named(child_named(theme.document_element(), "themeElements"), "clrScheme");
    ThemeColors in_order;
    for (pugi::xml_node entry : scheme.children()) {
        // Comments and other non-element nodes must not take a place, or the indexes after them
        // would shift.
        if (entry.type() != pugi::node_element) continue;
        pugi::xml_node rgb = child_named(entry, "srgbClr");
        pugi::xml_node sys = child_named(entry, "sysClr");
        // An entry with neither child adds an empty text, which holds its place in the index
        // order.
        in_order.push_back(rgb ? rgb.attribute("val").value() : sys.attribute("lastClr").value());
    }
    // The scheme lists dark 1 before light 1 (and dark 2 before light 2); indexes swap them.
    if (in_order.size() >= 4) {
        std::swap(in_order[0], in_order[1]);
        std::swap(in_order[2], in_order[3]);
    }
    return in_order;
}

Result<ThemeColors> read_theme_text(std::string_view text, std::string_view part) {
    if (auto checked = check_part_utf8(text, part); !checked)
        return std::unexpected(checked.error());
    pugi::xml_document theme;
    if (auto parsed = ooxml::parse_xml(theme, text, part); !parsed)
        return std::unexpected(parsed.error());
    return read_theme_colors(theme);
}

std::string indexed_color_argb(long index) {
    if (index < 0 || index >= static_cast<long>(palette.size())) return {};
    return fmt::format("FF{}", palette[static_cast<std::size_t>(index)]);
}

std::string tinted_argb(std::string_view rgb, double tint) {
    if (rgb.size() != 6 || !is_hex(rgb)) return {};
    // Skips the conversion so that an untinted colour keeps its exact digits.
    if (tint == 0) {
        return "FF" + to_ascii_upper(rgb);
    }
    auto channel = [&](std::size_t at) {
        return std::strtol(std::string(rgb.substr(at, 2)).c_str(), nullptr, 16) / 255.0;
    };
    Hls hls = to_hls(channel(0), channel(2), channel(4));
    tint = std::clamp(tint, -1.0, 1.0);
    // Moves lightness towards 0 or 1 by the tint's share: 0.4 becomes 0.2 with tint -0.5 and 0.7
    // with 0.5.
    hls.l = tint < 0 ? hls.l * (1 + tint) : hls.l * (1 - tint) + tint;
    double r = hls.l, g = hls.l, b = hls.l;
    if (hls.s > 0) {
        // "FF0000" with tint 0.5 has lightness 0.75 and saturation 1, so q is 1 and p is 0.5,
        // giving "FFFF8080".
        double q = hls.l < 0.5 ? hls.l * (1 + hls.s) : hls.l + hls.s - hls.l * hls.s;
        double p = 2 * hls.l - q;
        r = hue_to_channel(p, q, hls.h + 1.0 / 3);
        g = hue_to_channel(p, q, hls.h);
        b = hue_to_channel(p, q, hls.h - 1.0 / 3);
    }
    return fmt::format("FF{:02X}{:02X}{:02X}", to_byte(r), to_byte(g), to_byte(b));
}

std::string resolve_color(const pugi::xml_node& color, const ThemeColors& theme) {
    if (!color) return {};
    // The first attribute found decides, and rgb is returned as written. A tint counts for theme
    // colours alone.
    if (auto rgb = color.attribute("rgb")) return rgb.value();
    if (auto indexed = color.attribute("indexed")) return indexed_color_argb(indexed.as_int(-1));
    if (auto index = color.attribute("theme")) {
        long i = index.as_int(-1);
        if (i < 0 || i >= static_cast<long>(theme.size())) return {};
        return tinted_argb(theme[static_cast<std::size_t>(i)],
                           color.attribute("tint").as_double(0));
    }
    return {};
}

}  // namespace tbn::preview
