// Text tools for WordprocessingML handled as plain UTF-8 text: element spans by tag, table cells,
// run text gathering, escaping and run rewriting. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tbn::engine {

// Byte offsets of one element: start at its "<", end just after its close tag.
struct ElementSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const ElementSpan&) const = default;
};

// One table cell: its span relative to the table text, and its own paragraphs relative to the
// cell text (paragraphs of tables nested in the cell are not among them).
struct TableCellSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    std::vector<ElementSpan> paragraphs;
};

// One `w:t` element: the whole element and its raw content (empty for a self-closing tag).
struct TextElementSpan {
    ElementSpan element;
    std::size_t content_start = 0;
    std::size_t content_end = 0;
};

// Outermost elements named `tag` ("w:tbl", "w:p", ...), in document order. An element that is
// opened but never closed is not reported; a self-closing element is a span of its own.
std::vector<ElementSpan> find_element_spans(std::string_view text, std::string_view tag);
// find_element_spans less every span that starts strictly inside another.
std::vector<ElementSpan> find_outer_element_spans(std::string_view text, std::string_view tag);
// Every cell of every row of a table, in document order.
std::vector<TableCellSpan> split_table_cells(std::string_view table_text);

// The `w:t` elements of a fragment, in document order; `<w:t/>` is an empty text.
std::vector<TextElementSpan> find_text_elements(std::string_view fragment);
// The text of one `w:t` content: CDATA markers removed, then unescaped as xml_unescape_text,
// or as xml_decode_text when `numeric_references` is set.
std::string text_content(std::string_view raw, bool numeric_references);
// The plain text of a fragment: its `w:t` contents, CDATA markers removed, unescaped.
std::string paragraph_text(std::string_view fragment);
// The texts of the given paragraphs of a cell, joined by "\n".
std::string docx_cell_text(std::string_view cell_text, const std::vector<ElementSpan>& paragraphs);

std::string xml_escape_text(std::string_view text);
// Resolves &lt; &gt; &quot; &apos; &#39; and &amp; once; other references stay as written.
std::string xml_unescape_text(std::string_view text);
// As xml_unescape_text, and numeric character references are resolved too.
std::string xml_decode_text(std::string_view text);
// The text without the characters XML 1.0 forbids; invalid UTF-8 becomes U+FFFD.
std::string xml_safe_text(std::string_view text);
// True when the text starts or ends with a blank or a tab (Word drops those without
// xml:space="preserve").
bool has_edge_blank(std::string_view text);
// A `w:t` element holding `text` (escaped), with xml:space="preserve" when has_edge_blank.
std::string text_element(std::string_view text);

// The text of one element.
inline std::string_view span_text(std::string_view text, ElementSpan span) {
    return text.substr(span.start, span.end - span.start);
}

// The run with its first `w:t` holding new_text and its other `w:t` emptied; a run without text
// gets one after its properties. An empty new_text empties the run.
std::string rewrite_run_texts(std::string_view run_text, std::string_view new_text);

}  // namespace tbn::engine
