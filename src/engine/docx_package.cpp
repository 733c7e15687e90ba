/*
 * Handles a Word template as a zip package: it opens the file, reads the main document entry as
 * text, and then fills and saves it, lists its markers or shows it as plain lines. For a render,
 * the opened template is passed in, one entry is replaced and the package is written out again.
 * The marker list and the preview visit tables and other paragraphs in separate passes, so both
 * store each piece with its byte offset in the document and sort by it at the end.
 */
#include "engine/docx_package.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <utility>

#include "engine/docx_engine.h"
#include "engine/docx_xml.h"
#include "engine/marker_parser.h"
#include "ooxml/ole_file.h"
#include "ooxml/zip_package.h"
#include "util/unicode_text.h"
#include "util/utf8.h"
#include "util/value.h"

namespace tbn::engine {
namespace {

constexpr std::string_view kDocumentEntry = "word/document.xml";
// Counted in raw XML before escaping, so the finished reference can be longer: each "<" in it
// grows to four bytes.
constexpr std::size_t kCellRefBytes = 50;

// A compound file is no package: a legacy document, or one encrypted with a password.
Result<ooxml::ZipPackage> open_docx_package(const std::filesystem::path& path) {
    auto package = ooxml::ZipPackage::open_file(path);
    if (package) return package;
    auto ole = ooxml::read_ole_file(path);
    // When the file is no compound file either, the zip error is the one that explains the
    // failure, so it is passed on.
    if (!ole) return package;
    // An encrypted .docx is itself stored as a compound file, so this test has to come before the
    // message about legacy documents.
    if (ooxml::is_encrypted_package(*ole))
        return fail(
            "Unsupported template format: password-protected documents cannot be read; "
            "save the document without a password and upload it again");
    return fail(
        "Unsupported template format: legacy .doc documents cannot be read; "
        "save the template as .docx and upload it again");
}

Result<std::string> read_document_entry(const ooxml::ZipPackage& package) {
    auto xml = package.read_entry(kDocumentEntry);
    if (!xml) return xml;
    // The lossy conversion changes invalid bytes, so any difference means the entry is not UTF-8.
    // It is refused rather than quietly altered.
    if (utf8_lossy(*xml) != *xml) return fail("stream did not contain valid UTF-8");
    return xml;
}

// The escaped start of an element, cut back to a character boundary.
std::string location_ref(std::string_view element) {
    // With a three-byte character at bytes 48 to 50, the cut at 50 would split it and moves back
    // to 48. An element of 50 bytes or fewer is taken whole.
    std::size_t n = std::min(element.size(), kCellRefBytes);
    while (n > 0 && n < element.size() && U8_IS_TRAIL(static_cast<uint8_t>(element[n]))) --n;
    return xml_escape_text(element.substr(0, n));
}

// `at` is the paragraph's offset in the document, shared by all its markers.
void add_markers(std::vector<std::pair<std::size_t, Marker>>& out, std::size_t at,
                 std::string_view paragraph, const std::string& ref) {
    for (auto& m : read_paragraph(paragraph).markers) {
        m.marker.cell_ref = ref;
        out.emplace_back(at, std::move(m.marker));
    }
}

// Empty parts still get their separator, so an empty cell keeps its column in a preview line.
std::string join(const std::vector<std::string>& parts, char separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::string row_line(std::string_view row) {
    std::vector<std::string> cells;
    for (const auto& cell : find_outer_element_spans(row, "w:tc")) {
        std::string_view ct = span_text(row, cell);
        std::vector<std::string> paras;
        // Paragraphs of nested tables are included here, so their text shows up in the line of the
        // outer row; nested rows get no line of their own.
        for (const auto& p : find_element_spans(ct, "w:p"))
            paras.push_back(paragraph_text(span_text(ct, p)));
        // A line end would cut the row's line in two.
        cells.push_back(join(paras, ' '));
    }
    return join(cells, '\t');
}

Result<std::string> read_docx_document_xml(const std::filesystem::path& path) {
    auto package = open_docx_package(path);
    if (!package) return std::unexpected(package.error());
    return read_document_entry(*package);
}

}  // namespace

Result<DocxTemplate> open_docx_template(const std::filesystem::path& path) {
    auto package = open_docx_package(path);
    if (!package) return std::unexpected(package.error());
    auto xml = read_document_entry(*package);
    if (!xml) return std::unexpected(xml.error());
    return DocxTemplate{*std::move(package), *std::move(xml)};
}

// The template is taken by value because `set_entry` changes its package.
Result<std::string> render_docx_template(DocxTemplate opened, const RenderContext& context,
                                         DatasetCache& cache) {
    auto filled = fill_docx_document_xml(opened.document_xml, context, cache);
    if (!filled) return std::unexpected(filled.error());
    opened.package.set_entry(kDocumentEntry, std::move(*filled));
    return opened.package.save_rewritten();
}

std::vector<Marker> docx_document_markers(std::string_view doc) {
    std::vector<std::pair<std::size_t, Marker>> found;
    std::vector<std::size_t> done;  // paragraphs of outermost table cells, in document order
    for (const auto& table : find_outer_element_spans(doc, "w:tbl")) {
        std::string_view tt = span_text(doc, table);
        for (const auto& cell : split_table_cells(tt)) {
            std::string_view ct = tt.substr(cell.start, cell.end - cell.start);
            // Markers in different paragraphs of one cell share the cell's reference; outside
            // these cells each paragraph supplies its own.
            std::string ref = location_ref(ct);
            for (const auto& p : cell.paragraphs) {
                std::size_t at = table.start + cell.start + p.start;
                // Paragraphs without markers are recorded too. The visit runs in ascending order,
                // as the binary search below requires.
                done.push_back(at);
                add_markers(found, at, span_text(ct, p), ref);
            }
        }
    }
    for (const auto& p : find_outer_element_spans(doc, "w:p")) {
        if (std::binary_search(done.begin(), done.end(), p.start)) continue;
        std::string_view text = span_text(doc, p);
        add_markers(found, p.start, text, location_ref(text));
    }
    // Cell markers were collected before all others, so the offsets restore document order. The
    // sort must be stable, since markers of one paragraph have equal offsets and have to keep
    // their text order.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Marker> markers;
    markers.reserve(found.size());
    for (auto& f : found) markers.push_back(std::move(f.second));
    return markers;
}

Result<std::string> docx_preview(const std::filesystem::path& path) {
    auto xml = read_docx_document_xml(path);
    if (!xml) return std::unexpected(xml.error());
    std::string_view doc = *xml;
    // Paragraphs of table cells are shown in their rows only.
    auto tables = find_outer_element_spans(doc, "w:tbl");
    std::vector<std::pair<std::size_t, std::string>> lines;
    std::size_t next_table = 0;
    // Both lists ascend, so one forward-moving index is enough: tables ending at or before the
    // paragraph are passed, and the next one is the only one that can hold it.
    for (const auto& p : find_outer_element_spans(doc, "w:p")) {
        while (next_table < tables.size() && tables[next_table].end <= p.start) ++next_table;
        // With a table from 100 to 200, a paragraph at 150 is skipped, while one at 200 is kept
        // because the end is exclusive.
        if (next_table < tables.size() && tables[next_table].start < p.start) continue;
        std::string text = paragraph_text(span_text(doc, p));
        // Blank paragraphs are dropped, but a table row below gets its line even when its cells
        // are empty.
        if (!trim_text(text).empty()) lines.emplace_back(p.start, std::move(text));
    }
    for (const auto& table : tables) {
        std::string_view tt = span_text(doc, table);
        for (const auto& row : find_outer_element_spans(tt, "w:tr"))
            lines.emplace_back(table.start + row.start, row_line(span_text(tt, row)));
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> texts;
    texts.reserve(lines.size());
    for (auto& line : lines) texts.push_back(std::move(line.second));
    return join(texts, '\n');
}

}  // namespace tbn::engine
