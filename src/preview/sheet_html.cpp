#include "preview/sheet_html.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "preview/html_text.h"
#include "util/value.h"

namespace tbn::preview {

namespace {

constexpr int max_spill_columns = 11;

// Halves away from zero; saturates at the 64-bit range; NaN gives 0.
std::int64_t round_saturating(double x) {
    if (std::isnan(x)) return 0;
    double r = std::round(x);
    if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::int64_t add_saturating(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    return sum;
}

bool is_wide(char32_t cp) {
    static constexpr std::pair<char32_t, char32_t> wide[] = {
        {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},
        {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
        {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}};
    for (const auto& [lo, hi] : wide)
        if (cp >= lo && cp <= hi) return true;
    return false;
}

double estimated_text_width(std::string_view text) {
    double width = 0;
    for (std::size_t pos = 0; pos < text.size();)
        width += is_wide(next_code_point(text, pos)) ? 12.0 : 7.199999999999999;
    return width;
}

bool is_hex6(const Json& value) {
    if (!value.is_string()) return false;
    const auto& s = value.get_ref<const std::string&>();
    return s.size() == 6 && std::all_of(s.begin(), s.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

// Keeps what a font name or size needs and nothing that could end a CSS declaration.
std::string css_safe(std::string_view text) {
    std::string out;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || std::isalnum(u) || c == ' ' || c == '-' || c == '_' || c == '.' ||
            c == ',')
            out += c;
    }
    return out;
}

// Sizes are points; a size that is no number keeps its text and no unit.
std::string font_size_css(const Json& size) {
    std::string text = css_safe(value_to_text(value_from_json(size)));
    return "font-size:" + text + (size.is_number() ? "pt" : "");
}

bool is_true(const Json& style, const char* key) {
    auto it = style.find(key);
    return it != style.end() && it->is_boolean() && it->get<bool>();
}

std::string_view string_at(const Json& style, const char* key) {
    auto it = style.find(key);
    if (it == style.end() || !it->is_string()) return {};
    return it->get_ref<const std::string&>();
}

std::string vertical_align_css(std::string_view value) {
    if (value == "top" || value == "bottom") return fmt::format("vertical-align:{}", value);
    if (value == "center" || value == "middle") return "vertical-align:middle";
    return {};
}

std::string text_align_css(std::string_view value) {
    if (value == "left" || value == "right" || value == "center" || value == "justify")
        return fmt::format("text-align:{}", value);
    return {};
}

void add_border_css(std::vector<std::string>& out, const Json& style) {
    auto it = style.find("borderStyle");
    if (it == style.end() || !it->is_object()) return;
    for (const char* side : {"top", "bottom", "left", "right"})
        if (it->contains(side)) out.push_back(fmt::format("border-{}:1px solid #999", side));
}

std::string cell_css(const Json& style) {
    std::vector<std::string> out;
    if (std::string_view family = string_at(style, "fontFamily"); !family.empty())
        out.push_back("font-family:" + css_safe(family));
    if (auto size = style.find("fontSize"); size != style.end())
        out.push_back(font_size_css(*size));
    if (is_true(style, "bold")) out.emplace_back("font-weight:700");
    if (is_true(style, "italic")) out.emplace_back("font-style:italic");
    if (is_true(style, "underline")) out.emplace_back("text-decoration:underline");
    if (auto color = style.find("color"); color != style.end() && is_hex6(*color))
        out.push_back("color:#" + color->get<std::string>());
    if (auto css = vertical_align_css(string_at(style, "verticalAlign")); !css.empty())
        out.push_back(css);
    if (auto css = text_align_css(string_at(style, "textAlign")); !css.empty()) out.push_back(css);
    if (is_true(style, "wrapText")) out.emplace_back("white-space:normal;word-break:break-all");
    if (auto bg = style.find("background"); bg != style.end() && is_hex6(*bg))
        out.push_back("background:#" + bg->get<std::string>());
    add_border_css(out, style);
    return fmt::format("{}", fmt::join(out, ";"));
}

// Which positions merged ranges cover, and which cells anchor one. Coverage is a 2-D prefix
// sum over the rendered rows, so its cost is rows x columns plus the number of ranges.
class MergeLookup {
  public:
    MergeLookup(const std::vector<MergedRangeEntry>& merged, const std::vector<SheetRow>& rows,
                std::int64_t total_cols)
        : cols_(static_cast<std::size_t>(std::max<std::int64_t>(total_cols, 0))) {
        if (merged.empty() || rows.empty() || cols_ == 0) return;
        std::vector<std::int64_t> numbers;
        numbers.reserve(rows.size());
        for (const auto& row : rows) numbers.push_back(row.number);
        std::size_t width = cols_ + 1;
        std::vector<std::int32_t> diff((rows.size() + 1) * width, 0);
        for (std::size_t i = 0; i < merged.size(); ++i) {
            const auto& m = merged[i];
            anchors_.try_emplace(key(m.min_row, m.min_col), i);
            auto lo = std::lower_bound(numbers.begin(), numbers.end(), m.min_row) - numbers.begin();
            auto hi = std::upper_bound(numbers.begin(), numbers.end(), m.max_row) - numbers.begin();
            std::int64_t c0 = std::max<std::int64_t>(m.min_col, 1);
            std::int64_t c1 = std::min<std::int64_t>(m.max_col, total_cols);
            if (lo >= hi || c0 > c1) continue;
            auto at = [&](std::ptrdiff_t r, std::int64_t c) -> std::int32_t& {
                return diff[static_cast<std::size_t>(r) * width + static_cast<std::size_t>(c - 1)];
            };
            at(lo, c0) += 1;
            at(lo, c1 + 1) -= 1;
            at(hi, c0) -= 1;
            at(hi, c1 + 1) += 1;
        }
        covered_.assign(rows.size() * cols_, false);
        std::vector<std::int32_t> column_sum(width, 0);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::int32_t running = 0;
            for (std::size_t c = 0; c < cols_; ++c) {
                column_sum[c] += diff[r * width + c];
                running += column_sum[c];
                covered_[r * cols_ + c] = running > 0;
            }
        }
    }

    bool any() const { return !covered_.empty() || !anchors_.empty(); }

    // `position` is the index in the rendered rows; `col` counts from 1.
    bool inside(std::size_t position, std::int64_t col) const {
        if (covered_.empty() || col < 1 || col > static_cast<std::int64_t>(cols_)) return false;
        return covered_[position * cols_ + static_cast<std::size_t>(col - 1)];
    }

    const MergedRangeEntry* anchor(const std::vector<MergedRangeEntry>& merged, std::int64_t row,
                                   std::int64_t col) const {
        auto it = anchors_.find(key(row, col));
        return it == anchors_.end() ? nullptr : &merged[it->second];
    }

  private:
    struct PairHash {
        std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& p) const {
            return std::hash<std::int64_t>()(p.first) * 31 + std::hash<std::int64_t>()(p.second);
        }
    };
    static std::pair<std::int64_t, std::int64_t> key(std::int64_t r, std::int64_t c) {
        return {r, c};
    }

    std::size_t cols_;
    std::vector<bool> covered_;
    std::unordered_map<std::pair<std::int64_t, std::int64_t>, std::size_t, PairHash> anchors_;
};

std::string span_text(const MergedRangeEntry& m) {
    std::string out;
    std::int64_t rowspan = m.max_row - m.min_row + 1;
    std::int64_t colspan = m.max_col - m.min_col + 1;
    if (rowspan > 1) out += fmt::format(" rowspan=\"{}\"", rowspan);
    if (colspan > 1) out += fmt::format(" colspan=\"{}\"", colspan);
    return out;
}

// Everything one rendering needs besides the rows, built once.
struct Layout {
    std::int64_t total_cols = 0;
    std::vector<std::int64_t> widths;
    std::vector<bool> hidden;
    std::map<std::int64_t, double> heights;
    std::unordered_map<std::string_view, const Json*> styles;

    bool is_hidden(std::int64_t col) const {
        return col >= 1 && col <= total_cols && hidden[static_cast<std::size_t>(col - 1)];
    }
};

Layout make_layout(const Json& cell_styles, const std::vector<ColumnWidthEntry>& col_widths,
                   std::int64_t total_cols, double base_width,
                   const std::vector<RowHeightEntry>& row_heights) {
    Layout layout;
    layout.total_cols = std::max<std::int64_t>(total_cols, 0);
    layout.widths = collect_column_widths(col_widths, layout.total_cols, base_width);
    layout.hidden.assign(static_cast<std::size_t>(layout.total_cols), false);
    for (const auto& entry : col_widths)
        if (entry.hidden && entry.col >= 1 && entry.col <= layout.total_cols)
            layout.hidden[static_cast<std::size_t>(entry.col - 1)] = true;
    layout.heights = collect_row_heights(row_heights);
    if (cell_styles.is_object())
        for (const auto& [key, style] : cell_styles.items()) layout.styles.emplace(key, &style);
    return layout;
}

// How many following columns an overflowing text may take: empty or hidden ones, up to 11.
std::int64_t spill_count(const SheetRow& row, std::size_t position, std::int64_t col,
                         const Layout& layout, const MergeLookup& merges) {
    std::int64_t last = std::min(col + max_spill_columns, layout.total_cols);
    std::int64_t count = 0;
    for (std::int64_t i = col + 1; i <= last; ++i) {
        if (layout.is_hidden(i)) {
            ++count;
            continue;
        }
        if (merges.inside(position, i)) break;
        auto index = static_cast<std::size_t>(i - 1);
        if (index < row.texts.size() && !trim_space(row.texts[index]).empty()) break;
        ++count;
    }
    return count;
}

void render_row(std::string& out, const SheetRow& row, std::size_t position, const Layout& layout,
                const std::vector<MergedRangeEntry>& merged, const MergeLookup& merges) {
    out += "<tr";
    if (auto h = layout.heights.find(row.number); h != layout.heights.end() && h->second > 0)
        out += fmt::format(" style=\"height:{}px\"", round_saturating(h->second * 4 / 3));
    out += '>';
    const char* tag = position == 0 ? "th" : "td";
    auto count = static_cast<std::int64_t>(row.texts.size());
    std::string key;
    for (std::int64_t c = 1; c <= count;) {
        const std::string& text = row.texts[static_cast<std::size_t>(c - 1)];
        bool inside = merges.inside(position, c);
        const MergedRangeEntry* anchor =
            merges.any() ? merges.anchor(merged, row.number, c) : nullptr;
        if (inside && anchor == nullptr) {
            ++c;
            continue;
        }
        if (layout.is_hidden(c)) {
            out += fmt::format("<{0} style=\"display:none\"></{0}>", tag);
            ++c;
            continue;
        }
        std::string spans = anchor ? span_text(*anchor) : std::string();
        key = fmt::format("{},{}", row.number, c);
        auto style = layout.styles.find(key);
        std::string css = style == layout.styles.end() ? std::string() : cell_css(*style->second);
        std::int64_t spill = 0;
        if (!inside && anchor == nullptr && !text.empty() && c <= layout.total_cols &&
            estimated_text_width(text) >
                static_cast<double>(layout.widths[static_cast<std::size_t>(c - 1)]))
            spill = spill_count(row, position, c, layout, merges);
        if (spill >= 1) spans += fmt::format(" colspan=\"{}\"", spill + 1);
        out += fmt::format("<{}{} style=\"", tag, spans);
        append_html_escaped(out, css);
        out += "\">";
        append_html_escaped(out, text);
        out += fmt::format("</{}>", tag);
        c += spill + 1;
    }
    out += "</tr>";
}

}  // namespace

std::vector<std::int64_t> collect_column_widths(const std::vector<ColumnWidthEntry>& col_widths,
                                                std::int64_t total_cols, double base_width) {
    auto count = static_cast<std::size_t>(std::max<std::int64_t>(total_cols, 0));
    std::vector<double> width(count, base_width);
    std::vector<bool> seen(count, false);
    for (const auto& entry : col_widths) {
        if (entry.col < 1 || entry.col > total_cols) continue;
        auto index = static_cast<std::size_t>(entry.col - 1);
        if (seen[index]) continue;
        seen[index] = true;
        if (entry.width > 0) width[index] = entry.width;
    }
    std::vector<std::int64_t> pixels;
    pixels.reserve(count);
    for (double w : width)
        pixels.push_back(std::max<std::int64_t>(round_saturating(w * 8 + 5), 20));
    return pixels;
}

std::map<std::int64_t, double> collect_row_heights(const std::vector<RowHeightEntry>& row_heights) {
    std::map<std::int64_t, double> heights;
    for (const auto& entry : row_heights) heights[entry.row] = entry.height;
    return heights;
}

std::string render_sheet_html(const std::vector<SheetRow>& rows, const Json& cell_styles,
                              const std::vector<MergedRangeEntry>& merged,
                              const std::vector<ColumnWidthEntry>& col_widths,
                              std::int64_t total_cols, double base_width,
                              const std::vector<RowHeightEntry>& row_heights) {
    Layout layout = make_layout(cell_styles, col_widths, total_cols, base_width, row_heights);
    MergeLookup merges(merged, rows, layout.total_cols);
    std::int64_t table_width = 0;
    for (std::int64_t c = 1; c <= layout.total_cols; ++c)
        if (!layout.is_hidden(c))
            table_width =
                add_saturating(table_width, layout.widths[static_cast<std::size_t>(c - 1)]);

    std::string out;
    out += fmt::format(
        "<div style=\"overflow:auto;-webkit-overflow-scrolling:touch;padding:4px\"><table "
        "style=\"table-layout:fixed;border-collapse:collapse;width:{}px;font-size:12px;font-family:"
        "sans-serif\"><colgroup>",
        table_width);
    for (std::int64_t c = 1; c <= layout.total_cols; ++c) {
        if (layout.is_hidden(c))
            out += "<col style=\"width:0;display:none\">";
        else
            out += fmt::format("<col style=\"width:{}px\">",
                               layout.widths[static_cast<std::size_t>(c - 1)]);
    }
    out += "</colgroup><tbody>";
    for (std::size_t position = 0; position < rows.size(); ++position)
        render_row(out, rows[position], position, layout, merged, merges);
    out += "</tbody></table></div>";
    return out;
}

}  // namespace tbn::preview
