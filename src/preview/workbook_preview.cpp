/*
 * Turns a workbook already read into cells and formats into the preview: tab-separated content,
 * header texts, rows as JSON and a formatting object with styles, merges, widths and HTML. The
 * WorkbookFormatting constructor does the text part at once, moving the cells' texts into display
 * rows. The formatting is written afterwards from those kept rows and from the positions and
 * styles left in the cells. Styles are looked up through a StyleTable that fills itself on demand.
 * Walking the window and finding a cell's CSS both depend on rows and cells being in ascending
 * order.
 */
#include "preview/workbook_preview.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

#include "preview/cell_style.h"
#include "preview/filled_workbook.h"
#include "preview/number_format.h"
#include "preview/sheet_css.h"
#include "preview/sheet_html.h"
#include "preview/sheet_records.h"
#include "preview/xlsx_workbook.h"
#include "util/ascii_text.h"
#include "util/check.h"
#include "util/html_text.h"
#include "util/json_text.h"
#include "util/text_spool.h"
#include "util/value.h"

namespace tbn::preview {

namespace {

constexpr std::int64_t sheet_max_cols = 16'384;
constexpr double default_base_width = 8;

// A reference without a colon is skipped. parse_cell_ref gives the column first while the entry
// takes the row first, so "B2:C4" becomes {2, 2, 4, 3}.
std::vector<MergedRangeEntry> merged_entries(const std::vector<std::string>& refs) {
    std::vector<MergedRangeEntry> out;
    for (const auto& ref : refs) {
        auto colon = ref.find(':');
        if (colon == std::string::npos) continue;
        auto [min_col, min_row] = parse_cell_ref(std::string_view(ref).substr(0, colon));
        auto [max_col, max_row] = parse_cell_ref(std::string_view(ref).substr(colon + 1));
        out.push_back({min_row, min_col, max_row, max_col});
    }
    return out;
}

// Accepts plain digits alone: "10" gives 10, while "8.5", "-1", an empty text or a missing
// attribute fall back to 8.
double base_width(const PreviewSheet& sheet) {
    const auto& text = sheet.base_col_width;
    if (!text || text->empty() ||
        !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return default_base_width;
    return read_float_text(*text).value_or(default_base_width);
}

// One entry per column a <col> covers; columns stay within the sheet's 16384.
std::vector<ColumnWidthEntry> column_widths(const std::vector<ColumnDefinition>& columns) {
    std::vector<ColumnWidthEntry> out;
    for (const auto& col : columns) {
        if (!col.width) continue;
        // An unreadable width counts as 0 and the columns still get their entries; a definition
        // with no width at all is passed over.
        double width = read_float_text(*col.width).value_or(0);
        std::int64_t min = col.min ? read_int_text(*col.min).value_or(1) : 1;
        // An unreadable or missing max falls back to min, so the definition then covers a single
        // column.
        std::int64_t max = col.max ? read_int_text(*col.max).value_or(min) : min;
        bool hidden = col.hidden && (*col.hidden == "1" || *col.hidden == "true");
        // Clamping both ends bounds the loop whatever the file says: min 0 and max 3 give columns
        // 1, 2 and 3, and a max of 20000 stops at 16384. A max below min gives no entry.
        for (std::int64_t c = std::max<std::int64_t>(min, 1); c <= std::min(max, sheet_max_cols);
             ++c)
            out.push_back({c, width, hidden});
    }
    return out;
}

std::vector<RowHeightEntry> row_heights(const PreviewSheet& sheet) {
    std::vector<RowHeightEntry> out;
    for (const auto& [row, height] : sheet.heights) out.push_back({row, height});
    return out;
}

template <typename Entry>
Json json_list(const std::vector<Entry>& entries) {
    Json out = Json::array();
    for (const auto& entry : entries) out.push_back(to_json(entry));
    return out;
}

// What each cell format gives a cell (its `CellStyle`, CSS and number format), worked out once
// per format rather than once per cell.
class StyleTable {
  public:
    explicit StyleTable(const std::vector<SheetCellStyle>& formats) : formats_(formats) {
        // Sized once and not resized later, so the views and pointers handed out from a slot stay
        // valid as long as the table does.
        built_.resize(formats.size());
    }

    bool has(long index) const { return index >= 0 && index < static_cast<long>(formats_.size()); }

    // REQUIRES: has(index) for these three.
    // The `CellStyle` written as JSON; "" when it has no key.
    std::string_view style_text(long index) const { return built(index).style_text; }
    std::string_view css(long index) const { return built(index).css; }
    // Null for a format that shows numbers as they are.
    const NumberFormat* number_format(long index) const {
        const auto& format = built(index).number_format;
        return format ? &*format : nullptr;
    }

  private:
    struct Built {
        std::string style_text;
        std::string css;
        std::optional<NumberFormat> number_format;
    };

    // Fills the slot at the first request and returns the same one afterwards. This writes to
    // built_ from a const method, so calls from several threads would need a lock around them.
    const Built& built(long index) const {
        TBN_DCHECK(has(index));
        auto& slot = built_[static_cast<std::size_t>(index)];
        if (!slot) {
            const SheetCellStyle& format = formats_[static_cast<std::size_t>(index)];
            slot.emplace();
            Json style = build_cell_style(format);
            // A style with no keys leaves both texts empty, which is how write_cell_styles knows
            // to write no entry for the cell.
            if (!style.empty()) {
                slot->css = cell_css_attribute(style);
                slot->style_text = json_dump(style);
            }
            const auto& code = format.number_format;
            // With no code, an empty one or "General" the optional stays empty, and display_text
            // then falls back to value_text.
            if (code && !code->empty() && *code != "General") slot->number_format.emplace(*code);
        }
        return *slot;
    }

    const std::vector<SheetCellStyle>& formats_;
    mutable std::vector<std::optional<Built>> built_;
};

// The CSS of a cell found through the sheet's own rows and the formats' CSS. The renderer asks
// row by row, so the row found last is tried first.
class SheetCellCss : public CellCssSource {
  public:
    SheetCellCss(const PreviewSheet& sheet, const StyleTable& styles)
        : rows_(sheet.rows), styles_(styles), last_(rows_.begin()) {}

    std::string_view css(std::int64_t row, std::int64_t col) const override {
        // The search needs ascending rows. For a row the sheet lacks, last_ is left at the next
        // higher one: with rows 2 and 5, asking for 3 moves it to 5, so a following request for 5
        // needs no search.
        if (last_ == rows_.end() || last_->row != row)
            last_ =
                std::lower_bound(rows_.begin(), rows_.end(), row,
                                 [](const SheetCellRow& x, std::int64_t n) { return x.row < n; });
        if (last_ == rows_.end() || last_->row != row) return {};
        const auto& cells = last_->cells;
        auto c = std::lower_bound(cells.begin(), cells.end(), col,
                                  [](const SheetCell& x, std::int64_t n) { return x.col < n; });
        // The lower bound may land on a later column, hence the comparison; a cell whose style
        // index names no format gives an empty view as well.
        if (c == cells.end() || c->col != col || !styles_.has(c->style)) return {};
        return styles_.css(c->style);
    }

  private:
    // Both references must outlive this object, and rows_ has to stay declared before last_, which
    // is initialised from it.
    const std::vector<SheetCellRow>& rows_;
    const StyleTable& styles_;
    mutable std::vector<SheetCellRow>::const_iterator last_;
};

// May move the text out of the cell, so it is to be called once per cell.
std::string display_text(SheetCell& cell, const StyleTable& styles) {
    const NumberFormat* format =
        styles.has(cell.style) ? styles.number_format(cell.style) : nullptr;
    if (format == nullptr) return value_text(std::move(cell));
    if (cell.is_number) return format->apply(cell_number(cell));
    // Text that reads as a number once trimmed is formatted like a number; other text is shown
    // untouched, with its spaces.
    if (auto number = read_float_text(trim_space(cell.text))) return format->apply(*number);
    return std::move(cell.text);
}

bool is_blank(const std::vector<std::string>& texts) {
    return std::all_of(texts.begin(), texts.end(),
                       [](const std::string& t) { return trim_space(t).empty(); });
}

// Puts tabs between the texts and not after the last, so three empty texts give two tabs and a
// newline and the column count can still be told from the line.
void append_line(std::string& content, const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) content += '\t';
        content += texts[i];
    }
    content += '\n';
}

// "3,12" with its quotes: the key of a cell in `cellStyles`.
void append_cell_key(std::string& out, std::int64_t row, std::int64_t col) {
    // A 64-bit integer takes at most 20 characters with its sign, so two of them with the comma
    // and both quotes need 43. The limits passed to to_chars keep the later comma and closing
    // quote inside the buffer.
    char buffer[48];
    char* end = buffer;
    *end++ = '"';
    end = std::to_chars(end, buffer + 21, row).ptr;
    *end++ = ',';
    end = std::to_chars(end, buffer + sizeof buffer - 1, col).ptr;
    *end++ = '"';
    out.append(buffer, end);
}

struct SheetTexts {
    std::string content;
    std::vector<SheetRow> kept;
};

// Walks the window row by row, giving `blank(r)` each row the sheet does not hold and
// `held(r, row)` each it does; only the cells the sheet holds are looked at.
template <class Sheet, class Blank, class Held>
void walk_window(Sheet& sheet, Blank blank, Held held) {
    // Moves through the held rows in step with r, which works only if they ascend from 1 without
    // repeats; a row out of place would hold the iterator there and turn the rest blank. With rows
    // 2 and 4 in a window of 4, the calls are blank(1), held(2), blank(3), held(4).
    auto next = sheet.rows.begin();
    for (std::int64_t r = 1; r <= sheet.window_rows; ++r) {
        if (next == sheet.rows.end() || next->row != r) {
            blank(r);
            continue;
        }
        held(r, *next);
        ++next;
    }
}

// Room for the formatting object held whole, so that its megabytes are written once without
// regrowing: every cell of the window in the HTML (its quotes escaped), and each styled cell's
// CSS and `cellStyles` entry.
std::size_t formatting_size(const PreviewSheet& sheet, const std::vector<SheetRow>& kept,
                            const StyleTable& styles) {
    auto window = static_cast<std::size_t>(sheet.window_rows);
    // An estimate for reserve, not a limit: a window of 100 rows and 10 columns starts at 4096 +
    // 100 * (320 + 40) = 40096 bytes before texts and styles are added.
    std::size_t size = 4096 + window * (static_cast<std::size_t>(sheet.window_cols) * 32 + 40);
    for (const SheetRow& row : kept)
        for (const std::string& text : row.texts) size += 3 * text.size();
    for (const SheetCellRow& row : sheet.rows)
        for (const SheetCell& cell : row.cells) {
            size += cell.is_number ? 24 : 0;
            if (styles.has(cell.style))
                size += styles.style_text(cell.style).size() + styles.css(cell.style).size() + 16;
        }
    return size;
}

// The cells' texts move into the rows; the cells keep their places and styles.
SheetTexts collect_texts(PreviewSheet& sheet, const StyleTable& styles, bool keep_blank_rows) {
    SheetTexts out;
    auto cols = static_cast<std::size_t>(sheet.window_cols);
    const std::vector<std::string> blank(cols);
    walk_window(
        sheet,
        [&](std::int64_t r) {
            append_line(out.content, blank);
            if (keep_blank_rows) out.kept.push_back({r, blank});
        },
        [&](std::int64_t r, SheetCellRow& held) {
            SheetRow row{r, std::vector<std::string>(cols)};
            for (SheetCell& cell : held.cells)
                row.texts[static_cast<std::size_t>(cell.col - 1)] = display_text(cell, styles);
            // The content line has to be written before the row is moved into kept. A blank row
            // still gets its line here even when it is left out of kept.
            append_line(out.content, row.texts);
            if (keep_blank_rows || !is_blank(row.texts)) out.kept.push_back(std::move(row));
        });
    return out;
}

// The members of `cellStyles`, a row at a time.
void write_cell_styles(TextSpool& out, const PreviewSheet& sheet, const StyleTable& styles) {
    bool first_style = true;
    // This reference is used again after settle() has run for earlier rows, so it relies on text()
    // naming the same string throughout.
    std::string& text = out.text();
    walk_window(
        sheet, [](std::int64_t) {},
        [&](std::int64_t r, const SheetCellRow& held) {
            for (const SheetCell& cell : held.cells) {
                if (!styles.has(cell.style)) continue;
                if (std::string_view style = styles.style_text(cell.style); !style.empty()) {
                    // The flag spans all rows, because the first styled cell may come in any of
                    // them; cells without style text do not touch it, so no stray comma appears.
                    if (!first_style) text += ',';
                    first_style = false;
                    append_cell_key(text, r, cell.col);
                    text += ':';
                    text += style;
                }
            }
            out.settle();
        });
}

// Every kept row after the first as a JSON array of texts, in one array.
std::string rows_text(const std::vector<SheetRow>& kept) {
    // Counts two quotes and a comma per text, and brackets and a comma per row; escapes can go
    // past this, in which case the string simply grows.
    std::size_t size = 2;
    for (const auto& row : kept)
        for (const auto& text : row.texts) size += text.size() + 3;
    std::string out;
    out.reserve(size + kept.size() * 3);
    out += '[';
    // Row 0 is left out because it becomes the preview's columns. With no kept row or just one the
    // result is "[]".
    for (std::size_t i = 1; i < kept.size(); ++i) {
        out += i > 1 ? ",[" : "[";
        const auto& texts = kept[i].texts;
        for (std::size_t j = 0; j < texts.size(); ++j) {
            if (j > 0) out += ',';
            append_json_string(out, texts[j]);
        }
        out += ']';
    }
    out += ']';
    return out;
}

}  // namespace

// Letters are read as base 26 digits from 1 to 26, so "AA3" gives 1 * 26 + 1 = 27. Every other
// character joins the row text, wherever it stands; "12" gives column 0 and row 12, and a row text
// that cannot be read gives row 1.
std::pair<std::int64_t, std::int64_t> parse_cell_ref(std::string_view ref) {
    std::string_view trimmed = trim_space(ref);
    std::int64_t col = 0;
    std::string row_text;
    for (char ch : trimmed) {
        char c = ascii_upper(ch);
        if (c >= 'A' && c <= 'Z') {
            std::int64_t next = 0;
            // An overflowing column sticks at the largest value, since any further letter
            // overflows again.
            if (__builtin_mul_overflow(col, 26, &next) ||
                __builtin_add_overflow(next, c - 'A' + 1, &col))
                col = std::numeric_limits<std::int64_t>::max();
        } else {
            row_text += c;
        }
    }
    return {col, read_int_text(row_text).value_or(1)};
}

namespace {

// A sheet's formatting, written when asked from the cells and rows the preview kept.
class WorkbookFormatting final : public SheetFormatting {
  public:
    // The texts of the book's cells move into `preview`'s rows and content.
    WorkbookFormatting(PreviewWorkbook book, ReportPreview& preview)
        : book_(std::move(book)),
          styles_(book_.formats),
          merged_(merged_entries(book_.sheet.merge_refs)),
          widths_(column_widths(book_.sheet.columns)) {
        // Must run once and before rows_text, as it empties the cells' texts. Blank rows are kept
        // as soon as the sheet has any merged range.
        SheetTexts texts = collect_texts(book_.sheet, styles_, !merged_.empty());
        kept_ = std::move(texts.kept);
        preview.rows.text = rows_text(kept_);
        // Copied rather than moved, because the HTML written later still needs the first row. With
        // no kept rows, columns stays as it was.
        if (!kept_.empty()) preview.columns = kept_.front().texts;
        preview.content = std::move(texts.content);
    }

    std::size_t size_hint() const { return formatting_size(book_.sheet, kept_, styles_); }

    void write(TextSpool& out) const override {
        const PreviewSheet& sheet = book_.sheet;
        std::string& text = out.text();
        text += R"({"cellStyles":{)";
        write_cell_styles(out, sheet, styles_);
        text += R"(},"mergedCells":)";
        text += json_dump(json_list(merged_));
        text += R"(,"colWidths":)";
        text += json_dump(json_list(widths_));
        text += R"(,"totalRows":)";
        // The totals are the sheet's max_row and max_col, not the window's size, so they can
        // exceed the rows and columns shown.
        text += std::to_string(sheet.max_row);
        text += R"(,"totalCols":)";
        text += std::to_string(sheet.max_col);
        text += R"(,"excelHtml":)";
        write_excel_html(out);
        text += '}';
    }

    // The HTML is escaped as it is written, a row at a time.
    void write_excel_html(TextSpool& out) const override {
        const PreviewSheet& sheet = book_.sheet;
        out.text() += '"';
        // The CSS source is built anew for this call and starts its search at the first row, so
        // the HTML can be written more than once.
        append_sheet_html_json(out, kept_, SheetCellCss(sheet, styles_), merged_, widths_,
                               sheet.window_cols, base_width(sheet), row_heights(sheet));
        out.text() += '"';
    }

  private:
    // Stays first, as the members below are initialised from it. Since styles_ refers into it, the
    // whole object has to remain where it was built.
    PreviewWorkbook book_;
    StyleTable styles_;  // refers to book_'s formats
    std::vector<MergedRangeEntry> merged_;
    std::vector<ColumnWidthEntry> widths_;
    std::vector<SheetRow> kept_;
};

}  // namespace

StagedPreview stage_workbook_preview(PreviewWorkbook book) {
    StagedPreview staged;
    // The constructor fills staged.preview and keeps no reference to it, so staged can be returned
    // afterwards.
    staged.sheet = std::make_unique<WorkbookFormatting>(std::move(book), staged.preview);
    return staged;
}

ReportPreview render_workbook_preview(PreviewWorkbook& book) {
    ReportPreview preview;
    // Moves the caller's book away; it is not to be rendered a second time.
    WorkbookFormatting formatting(std::move(book), preview);
    TextSpool whole(SIZE_MAX);
    // The hint needs the kept rows, so it is asked after construction; computing it also builds
    // the used formats that write() then reuses.
    whole.text().reserve(formatting.size_hint());
    formatting.write(whole);
    preview.formatting.text = std::move(whole.finish()->text);
    return preview;
}

Result<ReportPreview> read_workbook_preview(const std::filesystem::path& path,
                                            const PreviewBounds& bounds) {
    auto book = read_preview_workbook(path, bounds);
    if (!book) return std::unexpected(book.error());
    return render_workbook_preview(*book);
}

Result<ReportPreview> read_workbook_preview(const ooxml::Workbook& book,
                                            const PreviewBounds& bounds) {
    auto read = read_filled_workbook(book, bounds);
    if (!read) return std::unexpected(read.error());
    return render_workbook_preview(*read);
}

}  // namespace tbn::preview
