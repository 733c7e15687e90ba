/*
 * Replaces the markers in a document's XML without building a tree: elements are found by byte
 * offset, and changed paragraphs are spliced back between stretches copied as they were. Cells of
 * outermost tables are filled first, and the starts of their paragraphs go into a list that the
 * second pass, over the other paragraphs, uses to skip them. Each paragraph is read into plain
 * text with offsets, its markers are valued through a callback, and the values are written back
 * into its `w:t` elements. Both passes only collect edits, which are applied in one sorted sweep
 * at the end, so their offsets refer to the unedited text.
 */
#include "engine/docx_engine.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "engine/text_engine.h"
#include "platform/environment.h"
#include "util/debug_text.h"
#include "util/raw_log.h"
#include "util/utf8.h"
#include "util/value.h"

namespace tbn::engine {
namespace {

// One marker's place, as a half-open byte range of the paragraph's plain text, and its value. The
// list must stay in text order, because `write_paragraph` walks it alongside the element offsets.
struct Replacement {
    std::size_t start;
    std::size_t end;
    std::string value;
};

// A paragraph element to be swapped whole. The range is half-open and counts from the start of the
// document XML, not from the table or cell.
struct Edit {
    std::size_t start;
    std::size_t end;
    std::string text;
};

// Read anew for every line, so that a running server can be switched on and off.
bool docx_debug_enabled() {
    const auto v = platform::environment_variable("TBN_DOCX_DEBUG");
    // Being set is enough, whatever the value, so "0" turns tracing on too; a value that is not
    // valid UTF-8 counts as off.
    return v && utf8_lossy(*v) == *v;
}

// Arguments are built before the switch is tested, so a caller with a costly one has to check the
// switch itself.
template <class... Args>
void trace(fmt::format_string<Args...> format, Args&&... args) {
    if (!docx_debug_enabled()) return;
    raw_error_log().debug(format, std::forward<Args>(args)...);
}

// The open tag of a rewritten `w:t`, with xml:space="preserve" added when the text needs it.
std::string text_open_tag(std::string_view tag, std::string_view text) {
    if (!has_edge_blank(text) || tag.find("xml:space") != std::string_view::npos)
        return std::string(tag);
    // Cuts off "<w:t" and keeps the rest, other attributes included. Without the attribute, Word
    // drops blanks at the edges of the text.
    return "<w:t xml:space=\"preserve\"" + std::string(tag.substr(4));
}

// The paragraph with each replaced marker's value in the `w:t` where the marker begins and the
// marker's text taken out of every other `w:t` it covers; all other bytes stay.
std::string write_paragraph(std::string_view p, const ParagraphText& pt,
                            const std::vector<Replacement>& reps) {
    std::string out;
    out.reserve(p.size() + 64);
    std::size_t pos = 0;
    std::size_t first = 0;  // first replacement that may still overlap
    for (std::size_t i = 0; i < pt.texts.size(); ++i) {
        // For texts "A {%x" and "%} B" the offsets are 0, 5 and 9. A marker from 2 to 7 with value
        // "v" leaves "A v" in the first element and " B" in the second.
        std::size_t a = pt.offsets[i], b = pt.offsets[i + 1];
        while (first < reps.size() && reps[first].end <= a) ++first;
        // Nothing is written for an untouched element; its bytes go out with the next gap or with
        // the tail.
        if (first == reps.size() || reps[first].start >= b) continue;
        std::string text;
        std::size_t c = a;
        for (std::size_t r = first; r < reps.size() && reps[r].start < b; ++r) {
            if (reps[r].start > c) text.append(pt.plain, c, reps[r].start - c);
            if (reps[r].start >= a) text += reps[r].value;
            // Skips the marker's text only as far as this element reaches; the part in the next
            // element is dropped on the next turn.
            c = std::max(c, std::min(reps[r].end, b));
        }
        if (c < b) text.append(pt.plain, c, b - c);
        // The values were passed through this already, but the text kept around them was not, and
        // a decoded reference such as `&#1;` yields a character XML 1.0 forbids.
        text = xml_safe_text(text);
        const auto& t = pt.texts[i];
        out.append(p.substr(pos, t.element.start - pos));
        out += text_open_tag(p.substr(t.element.start, t.content_start - t.element.start), text);
        // The kept text was decoded by `read_paragraph`, so it has to be escaped again, or a
        // written `&lt;` would turn into markup.
        out += xml_escape_text(text);
        out += "</w:t>";
        pos = t.element.end;
    }
    out.append(p.substr(pos));
    return out;
}

// The paragraph's markers valued in order; nullopt when none has a value.
Result<std::optional<std::string>> fill_paragraph(std::string_view p, const ParagraphText& pt,
                                                  const MarkerValuer& valuer, bool traced) {
    std::vector<Replacement> reps;
    for (const auto& m : pt.markers) {
        auto value = valuer(std::string_view(pt.plain).substr(m.start, m.end - m.start), m.marker);
        if (!value) return std::unexpected(value.error());
        if (traced)
            trace("[docx] marker ds={} value={}", debug_quoted(m.marker.dataset_name),
                  *value ? "Some(" + debug_quoted(**value) + ")" : std::string("None"));
        // No value leaves the marker standing as written, while an empty string removes it.
        if (*value) reps.push_back({m.start, m.end, xml_safe_text(**value)});
    }
    if (reps.empty()) return std::nullopt;
    return write_paragraph(p, pt, reps);
}

std::string_view slice(std::string_view text, std::size_t start, std::size_t end) {
    return span_text(text, {start, end});
}

// Fills the cells' own paragraphs of one outermost table; records their starts in `done`.
Result<void> fill_table(std::string_view xml, ElementSpan table, const MarkerValuer& valuer,
                        std::vector<Edit>& edits, std::vector<std::size_t>& done) {
    std::string_view tt = slice(xml, table.start, table.end);
    auto cells = split_table_cells(tt);
    trace("[docx] tbl len={} cells={}", tt.size(), cells.size());
    for (const auto& cell : cells) {
        std::string_view ct = slice(tt, cell.start, cell.end);
        // Paragraph spans count from the cell, the cell's from the table. With a table at 100, a
        // cell at 20 and a paragraph at 5, the edit starts at 125.
        std::size_t cell_at = table.start + cell.start;
        std::vector<ParagraphText> paras;
        std::size_t parsed = 0;
        for (const auto& p : cell.paragraphs) {
            paras.push_back(read_paragraph(slice(ct, p.start, p.end)));
            parsed += paras.back().markers.size();
            // Recorded even without markers, so that the second pass skips it. Tables, cells and
            // paragraphs are visited in ascending order, which the binary search depends on.
            done.push_back(cell_at + p.start);
        }
        // With tracing on, a cell without markers still has its text built and logged.
        if (!docx_debug_enabled() && parsed == 0) continue;
        std::string text = docx_cell_text(ct, cell.paragraphs);
        trace("[docx] cell text={} paras={}", debug_quoted(text), cell.paragraphs.size());
        if (parsed == 0) continue;
        trace("[docx] cell text={} parsed={}", debug_quoted(text), parsed);
        for (std::size_t i = 0; i < paras.size(); ++i) {
            const auto& p = cell.paragraphs[i];
            auto filled = fill_paragraph(slice(ct, p.start, p.end), paras[i], valuer, true);
            if (!filled) return std::unexpected(filled.error());
            if (*filled) edits.push_back({cell_at + p.start, cell_at + p.end, std::move(**filled)});
        }
    }
    return {};
}

std::string apply_edits(std::string_view xml, std::vector<Edit>& edits) {
    // Paragraphs of the second pass may lie before or between the tables, so the edits arrive out
    // of order, and the sweep below needs ascending starts.
    std::sort(edits.begin(), edits.end(),
              [](const Edit& a, const Edit& b) { return a.start < b.start; });
    std::string out;
    out.reserve(xml.size() + xml.size() / 8);
    std::size_t pos = 0;
    for (auto& e : edits) {
        if (e.start < pos) continue;  // never two edits over one stretch
        out.append(xml.substr(pos, e.start - pos));
        out += e.text;
        pos = e.end;
    }
    out.append(xml.substr(pos));
    return out;
}

}  // namespace

ParagraphText read_paragraph(std::string_view paragraph) {
    ParagraphText pt;
    pt.texts = find_text_elements(paragraph);
    pt.offsets.reserve(pt.texts.size() + 1);
    for (const auto& t : pt.texts) {
        pt.offsets.push_back(pt.plain.size());
        // Joining the contents lets a marker split over several runs be found in one piece.
        pt.plain += text_content(slice(paragraph, t.content_start, t.content_end), true);
    }
    pt.offsets.push_back(pt.plain.size());
    if (pt.plain.find("{%") != std::string::npos) pt.markers = find_markers(pt.plain);
    return pt;
}

Result<std::string> fill_document_text(std::string_view xml, const MarkerValuer& valuer) {
    // Word may split "{%" itself over two runs, so only a text without "{" is surely done.
    if (xml.find('{') == std::string_view::npos) return std::string(xml);
    std::vector<Edit> edits;
    std::vector<std::size_t> done;  // paragraphs of outermost table cells, in document order
    for (const auto& table : find_outer_element_spans(xml, "w:tbl")) {
        auto filled = fill_table(xml, table, valuer, edits, done);
        if (!filled) return std::unexpected(filled.error());
    }
    // Takes the body's paragraphs and also those of nested tables, which `split_table_cells`
    // leaves out of a cell's own paragraphs.
    for (const auto& p : find_outer_element_spans(xml, "w:p")) {
        if (std::binary_search(done.begin(), done.end(), p.start)) continue;
        std::string_view text = slice(xml, p.start, p.end);
        if (text.find('{') == std::string_view::npos) continue;
        auto filled = fill_paragraph(text, read_paragraph(text), valuer, false);
        if (!filled) return std::unexpected(filled.error());
        if (*filled) edits.push_back({p.start, p.end, std::move(**filled)});
    }
    return apply_edits(xml, edits);
}

Result<std::string> fill_docx_document_xml(std::string_view xml, const RenderContext& context,
                                           DatasetCache& cache) {
    return fill_document_text(xml, [&](std::string_view written, const Marker& marker) {
        return marker_replacement(written, marker, context, cache);
    });
}

Result<std::string> fill_docx_document_xml(std::string_view xml, const RenderContext& context) {
    // Lives for this one fill, so markers share it but nothing in it carries over to the next
    // call.
    DatasetCache cache;
    return fill_docx_document_xml(xml, context, cache);
}

}  // namespace tbn::engine
