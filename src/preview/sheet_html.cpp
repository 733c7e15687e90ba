/*
 * Renders a sheet as one HTML table, either as plain HTML or as the inside of a JSON string. A
 * layout of widths, hidden columns and heights and a lookup of merged ranges are built first; then
 * the rows are written in order, with each cell drawn, hidden, or left out because a merge or an
 * overflowing neighbour takes its place. The public functions differ in where the text goes, how
 * it is escaped and where the cell CSS comes from, and share one writer. Columns count from 1
 * throughout, while the vectors that hold them count from 0.
 */
#include "preview/sheet_html.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "preview/merge_lookup.h"
#include "preview/sheet_css.h"
#include "util/check.h"
#include "util/html_text.h"

namespace tbn::preview {

namespace {

// Together with its own column, a text can thus span 12 columns.
constexpr int max_spill_columns = 11;

// Halves away from zero; saturates at the 64-bit range; NaN gives 0.
std::int64_t round_saturating(double x) {
    if (std::isnan(x)) return 0;
    double r = std::round(x);
    // As a double this literal is 2^63, the first value that does not fit, hence ">=". The limits
    // are tested before the cast because casting a value out of range is undefined.
    if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::int64_t add_saturating(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // A sum can overflow only when both numbers have the same sign, so the sign of `b` tells which
    // end was passed.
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
    // The ranges are in ascending order, so this one test settles Latin, Greek or Cyrillic text
    // without the loop.
    if (cp < wide[0].first) return false;
    for (const auto& [lo, hi] : wide)
        if (cp >= lo && cp <= hi) return true;
    return false;
}

// Whether the text's estimated width (7.2 pixels a character, 12 for a wide one, summed in
// order) exceeds `limit`. The sum only grows, so it stops as soon as it does.
bool wider_than(std::string_view text, double limit) {
    double width = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        // An ASCII byte is a whole character and needs no decoding; for others `next_code_point`
        // moves `pos` on.
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            width += 7.199999999999999;
        } else {
            width += is_wide(next_code_point(text, pos)) ? 12.0 : 7.199999999999999;
        }
        // Only a greater width counts: in a column of 72 pixels six wide characters fit exactly,
        // while eleven ASCII ones, about 79.2, do not.
        if (width > limit) return true;
    }
    return false;
}

// Writes the fragment as HTML, or as the inside of a JSON string: an answer that carries a
// sheet's megabytes of HTML then need not escape them afterwards. Markup is written without
// quotes; attribute values are quoted by `attribute`.
class HtmlOut {
  public:
    // The form of the quotes is chosen once here, so the writing methods need not test for JSON
    // each time. The views refer to string literals and stay valid; `out` must outlive this
    // object.
    HtmlOut(std::string& out, bool in_json)
        : out_(out),
          in_json_(in_json),
          quote_(in_json ? "\\\"" : "\""),
          style_open_(in_json ? " style=\\\"" : " style=\""),
          style_close_(in_json ? "\\\">" : "\">") {}

    // Markup holds no quote, backslash or control character: it goes in unescaped either way.
    HtmlOut& operator<<(std::string_view markup) {
        TBN_DCHECK(std::ranges::none_of(markup, [](char c) {
            return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
        }));
        out_ += markup;
        return *this;
    }
    HtmlOut& operator<<(std::int64_t number) {
        // The longest 64-bit number, with its sign, takes 20 characters.
        char buffer[24];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
        out_.append(buffer, end);
        return *this;
    }

    // ` name="`, for the value that follows and `end_attribute`.
    HtmlOut& attribute(std::string_view name) {
        // Leaves the value open: whatever is written next belongs to it until `end_attribute`.
        out_ += ' ';
        out_ += name;
        out_ += '=';
        out_ += quote_;
        return *this;
    }
    HtmlOut& end_attribute() {
        out_ += quote_;
        return *this;
    }

    // ` style="css">`: a cell's style (which needs no escaping, see CellCssSource) and the end
    // of its start tag, written in as few steps as can be, since every cell has them.
    HtmlOut& style_and_close(std::string_view css) {
        out_ += style_open_;
        out_ += css;
        out_ += style_close_;
        return *this;
    }

    // The one method that escapes, so cell contents must go through here and not through "<<".
    HtmlOut& text(std::string_view text) {
        if (in_json_)
            append_html_escaped_json(out_, text);
        else
            append_html_escaped(out_, text);
        return *this;
    }

  private:
    std::string& out_;
    bool in_json_;
    std::string_view quote_;
    std::string_view style_open_;
    std::string_view style_close_;
};

// A span of 1 is the HTML default and is not written. A range over rows 3 to 5 and columns 2 to 4
// gives a rowspan and a colspan of 3.
void write_spans(HtmlOut& out, const MergedRangeEntry& m) {
    if (std::int64_t rows = m.max_row - m.min_row + 1; rows > 1)
        (out.attribute("rowspan") << rows).end_attribute();
    if (std::int64_t cols = m.max_col - m.min_col + 1; cols > 1)
        (out.attribute("colspan") << cols).end_attribute();
}

// Everything one rendering needs besides the rows, built once.
struct Layout {
    // Not negative once built by `make_layout`; `widths` and `hidden` have this many entries, with
    // column c at index c - 1.
    std::int64_t total_cols = 0;
    std::vector<std::int64_t> widths;
    std::vector<bool> hidden;
    // Keyed by sheet row number, not by position in the rendered rows.
    std::map<std::int64_t, double> heights;

    // A column outside the table counts as not hidden, so callers may ask about any number.
    bool is_hidden(std::int64_t col) const {
        return col >= 1 && col <= total_cols && hidden[static_cast<std::size_t>(col - 1)];
    }
};

Layout make_layout(const std::vector<ColumnWidthEntry>& col_widths, std::int64_t total_cols,
                   double base_width, const std::vector<RowHeightEntry>& row_heights) {
    Layout layout;
    layout.total_cols = std::max<std::int64_t>(total_cols, 0);
    layout.widths = collect_column_widths(col_widths, layout.total_cols, base_width);
    layout.hidden.assign(static_cast<std::size_t>(layout.total_cols), false);
    // One hidden entry is enough to hide a column, even when an earlier entry for it is not
    // hidden; for widths the first entry decides.
    for (const auto& entry : col_widths)
        if (entry.hidden && entry.col >= 1 && entry.col <= layout.total_cols)
            layout.hidden[static_cast<std::size_t>(entry.col - 1)] = true;
    layout.heights = collect_row_heights(row_heights);
    return layout;
}

// The CSS of each entry of a `cellStyles` object, worked out once.
class JsonCellCss : public CellCssSource {
  public:
    explicit JsonCellCss(const Json& cell_styles) {
        if (!cell_styles.is_object()) return;
        for (const auto& [key, style] : cell_styles.items()) {
            auto cell = parse_cell_key(key);
            // Keys that are not of the "row,col" form are passed over without an error.
            if (!cell) continue;
            auto [slot, added] = css_.try_emplace(*cell);
            if (added) slot->second = cell_css_attribute(style);
        }
    }

    // The view leads into the map and is valid as long as this object; a cell without a style
    // gives an empty one.
    std::string_view css(std::int64_t row, std::int64_t col) const override {
        auto it = css_.find({row, col});
        return it == css_.end() ? std::string_view() : it->second;
    }

  private:
    std::unordered_map<CellKey, std::string, CellKeyHash> css_;
};

// How many following columns an overflowing text may take: empty or hidden ones, up to 11.
std::int64_t spill_count(const SheetRow& row, std::size_t position, std::int64_t col,
                         const Layout& layout, const MergeLookup& merges) {
    // Neither the limit nor the table's edge is passed: from column 3 of a table with 8 columns,
    // the last candidate is 8.
    std::int64_t last = std::min(col + max_spill_columns, layout.total_cols);
    std::int64_t count = 0;
    for (std::int64_t i = col + 1; i <= last; ++i) {
        // Tested before the merge, so a hidden column is passed over even inside a merged range.
        // With column 2 empty, 3 hidden and 4 filled, a text in column 1 gets a count of 2.
        if (layout.is_hidden(i)) {
            ++count;
            continue;
        }
        if (merges.inside(position, i)) break;
        auto index = static_cast<std::size_t>(i - 1);
        // A row may hold fewer texts than the table has columns; what lies past its end counts as
        // empty.
        if (index < row.texts.size() && !trim_space(row.texts[index]).empty()) break;
        ++count;
    }
    return count;
}

void render_row(HtmlOut& out, const SheetRow& row, std::size_t position, const Layout& layout,
                const CellCssSource& styles, const MergeLookup& merges) {
    out << "<tr";
    // Heights are points and 4/3 makes them pixels, so 15 gives 20px. Zero or negative heights
    // write no style.
    if (auto h = layout.heights.find(row.number); h != layout.heights.end() && h->second > 0)
        (out.attribute("style") << "height:" << round_saturating(h->second * 4 / 3) << "px")
            .end_attribute();
    out << ">";
    // The first rendered row is the header, whatever its number in the sheet.
    const bool header = position == 0;
    const std::string_view open = header ? "<th" : "<td";
    const std::string_view close = header ? "</th>" : "</td>";
    auto count = static_cast<std::int64_t>(row.texts.size());
    for (std::int64_t c = 1; c <= count;) {
        const std::string& text = row.texts[static_cast<std::size_t>(c - 1)];
        // Coverage is asked by position and the anchor by sheet row number; the two differ when
        // the sheet skips rows.
        bool inside = merges.inside(position, c);
        const MergedRangeEntry* anchor = merges.any() ? merges.anchor(row.number, c) : nullptr;
        // Writes nothing at all, because the spans on the range's first cell already fill this
        // place; an extra cell would push the rest of the row aside.
        if (inside && anchor == nullptr) {
            ++c;
            continue;
        }
        // A hidden cell still gets an element, so the cells after it stay in their own columns.
        // The test follows the merge test, so hidden cells covered by a range are left out too.
        if (layout.is_hidden(c)) {
            (out << open).attribute("style") << "display:none";
            out.end_attribute() << ">" << close;
            ++c;
            continue;
        }
        std::string_view css = styles.css(row.number, c);
        std::int64_t spill = 0;
        // Merged cells do not spill, having spans of their own. A row can be longer than the
        // table, so `c` is checked against `total_cols` before it is used as an index into
        // `widths`.
        if (!inside && anchor == nullptr && !text.empty() && c <= layout.total_cols &&
            wider_than(text, static_cast<double>(layout.widths[static_cast<std::size_t>(c - 1)])))
            spill = spill_count(row, position, c, layout, merges);
        out << open;
        if (anchor != nullptr) write_spans(out, *anchor);
        // At most one colspan is written, since a cell with an anchor has no spill.
        if (spill >= 1) (out.attribute("colspan") << spill + 1).end_attribute();
        out.style_and_close(css).text(text) << close;
        // Steps over the columns the text took: a spill of 2 in column 1 writes a colspan of 3 and
        // goes on at column 4.
        c += spill + 1;
    }
    out << "</tr>";
}

// Room for the texts and a typical style per cell, so the fragment grows without copying.
std::size_t estimated_size(const std::vector<SheetRow>& rows) {
    // Only a guess for `reserve`; a larger fragment still grows as needed. One row with two texts
    // of 10 bytes gives 256 + 16 + 58 + 58 = 388.
    std::size_t size = 256;
    for (const auto& row : rows) {
        size += 16;
        for (const auto& text : row.texts) size += text.size() + 48;
    }
    return size;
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
        // The first entry for a column wins, even when its width is zero or less and leaves the
        // base width in place.
        if (seen[index]) continue;
        seen[index] = true;
        if (entry.width > 0) width[index] = entry.width;
    }
    std::vector<std::int64_t> pixels;
    pixels.reserve(count);
    // Width 8.43 gives 72.44 and so 72 pixels; width 1 gives 13, which is raised to the minimum of
    // 20.
    for (double w : width)
        pixels.push_back(std::max<std::int64_t>(round_saturating(w * 8 + 5), 20));
    return pixels;
}

std::map<std::int64_t, double> collect_row_heights(const std::vector<RowHeightEntry>& row_heights) {
    std::map<std::int64_t, double> heights;
    // Here the last entry for a row wins, unlike the column widths.
    for (const auto& entry : row_heights) heights[entry.row] = entry.height;
    return heights;
}

namespace {

// `spool`, when given, is what `out` writes into; it is settled after every row.
void write_sheet(HtmlOut& out, const std::vector<SheetRow>& rows, const CellCssSource& styles,
                 const std::vector<MergedRangeEntry>& merged,
                 const std::vector<ColumnWidthEntry>& col_widths, std::int64_t total_cols,
                 double base_width, const std::vector<RowHeightEntry>& row_heights,
                 TextSpool* spool = nullptr) {
    // Built before the merge lookup, which must use the same clamped column count.
    Layout layout = make_layout(col_widths, total_cols, base_width, row_heights);
    MergeLookup merges(merged, rows, layout.total_cols);
    std::int64_t table_width = 0;
    // Hidden columns add nothing to the table's width. The sum saturates because widths may
    // themselves be at the 64-bit limit.
    for (std::int64_t c = 1; c <= layout.total_cols; ++c)
        if (!layout.is_hidden(c))
            table_width =
                add_saturating(table_width, layout.widths[static_cast<std::size_t>(c - 1)]);

    out << "<div";
    out.attribute("style") << "overflow:auto;-webkit-overflow-scrolling:touch;padding:4px";
    out.end_attribute() << "><table";
    out.attribute("style") << "table-layout:fixed;border-collapse:collapse;width:" << table_width
                           << "px;font-size:12px;font-family:sans-serif";
    out.end_attribute() << "><colgroup>";
    // Hidden columns keep their own element, so that each later width still applies to its own
    // column.
    for (std::int64_t c = 1; c <= layout.total_cols; ++c) {
        out << "<col";
        if (layout.is_hidden(c))
            out.attribute("style") << "width:0;display:none";
        else
            out.attribute("style")
                << "width:" << layout.widths[static_cast<std::size_t>(c - 1)] << "px";
        out.end_attribute() << ">";
    }
    out << "</colgroup><tbody>";
    for (std::size_t position = 0; position < rows.size(); ++position) {
        render_row(out, rows[position], position, layout, styles, merges);
        // Done between rows, when no tag or attribute is half written.
        if (spool != nullptr) spool->settle();
    }
    out << "</tbody></table></div>";
}

}  // namespace

// Appends the inside of a JSON string only; the quotes around it are the caller's to write.
void append_sheet_html_json(std::string& out, const std::vector<SheetRow>& rows,
                            const CellCssSource& styles,
                            const std::vector<MergedRangeEntry>& merged,
                            const std::vector<ColumnWidthEntry>& col_widths,
                            std::int64_t total_cols, double base_width,
                            const std::vector<RowHeightEntry>& row_heights) {
    HtmlOut html(out, true);
    write_sheet(html, rows, styles, merged, col_widths, total_cols, base_width, row_heights);
}

void append_sheet_html_json(TextSpool& out, const std::vector<SheetRow>& rows,
                            const CellCssSource& styles,
                            const std::vector<MergedRangeEntry>& merged,
                            const std::vector<ColumnWidthEntry>& col_widths,
                            std::int64_t total_cols, double base_width,
                            const std::vector<RowHeightEntry>& row_heights) {
    // The writer keeps a reference to this one string for the whole sheet, so it must remain the
    // spool's buffer each time the spool is settled.
    HtmlOut html(out.text(), true);
    write_sheet(html, rows, styles, merged, col_widths, total_cols, base_width, row_heights, &out);
}

std::string render_sheet_html(const std::vector<SheetRow>& rows, const CellCssSource& styles,
                              const std::vector<MergedRangeEntry>& merged,
                              const std::vector<ColumnWidthEntry>& col_widths,
                              std::int64_t total_cols, double base_width,
                              const std::vector<RowHeightEntry>& row_heights) {
    std::string out;
    // Reserved before writing starts, to spare the string repeated growth on a large sheet.
    out.reserve(estimated_size(rows));
    HtmlOut html(out, false);
    write_sheet(html, rows, styles, merged, col_widths, total_cols, base_width, row_heights);
    return out;
}

std::string render_sheet_html(const std::vector<SheetRow>& rows, const Json& cell_styles,
                              const std::vector<MergedRangeEntry>& merged,
                              const std::vector<ColumnWidthEntry>& col_widths,
                              std::int64_t total_cols, double base_width,
                              const std::vector<RowHeightEntry>& row_heights) {
    // The temporary CSS table lives until this call returns, which is long enough because the
    // result is a string of its own.
    return render_sheet_html(rows, JsonCellCss(cell_styles), merged, col_widths, total_cols,
                             base_width, row_heights);
}

}  // namespace tbn::preview
