/*
 * Finds and edits WordprocessingML elements by plain text search, with no XML parser. Some
 * functions locate elements and match their nesting, others turn raw content into text and back,
 * and the rest build or rewrite `w:t` elements from these two. Spans are half-open byte ranges
 * relative to the text passed in, so a caller that searches a slice has to add the slice's own
 * offset. Broken markup raises no error: the element searches stop there and return what they have
 * found so far.
 */
#include "engine/docx_xml.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <optional>

#include "ooxml/xml_text.h"

namespace tbn::engine {
namespace {

constexpr std::string_view kPreserve = " xml:space=\"preserve\"";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// After "<tag": a blank, "/" or ">" ends the name; anything else is a longer name.
bool ends_tag_name(char c) {
    return is_space(c) || c == '/' || c == '>';
}

// The end of the start tag whose name ends at `after` (just past its ">"), and whether it
// closes itself; nothing when the tag never ends.
struct StartTag {
    std::size_t end;
    bool self_closing;
};
std::optional<StartTag> read_start_tag(std::string_view text, std::size_t after) {
    std::size_t gt = text.find('>', after);
    if (gt == std::string_view::npos) return std::nullopt;
    // In a bare `<w:p>` the ">" sits right at `after`, and the byte before it belongs to the name.
    // In `<w:p/>` the "/" is at `after` and ">" follows it.
    return StartTag{gt + 1, gt > after && text[gt - 1] == '/'};
}

// The end of the element whose start tag ends at `scan`, one level deep; npos when unclosed.
std::size_t find_element_end(std::string_view text, std::string_view open, std::string_view close,
                             std::size_t scan) {
    // Counts open elements of this name, beginning with the one whose start tag was just read. For
    // a table holding one nested table it goes 1, 2, 1, 0, and the end lies past the second
    // closing tag.
    std::size_t depth = 1;
    std::size_t next_open = text.find(open, scan);
    std::size_t next_close = text.find(close, scan);
    while (true) {
        if (next_close < scan) next_close = text.find(close, scan);
        if (next_close == std::string_view::npos) return std::string_view::npos;
        // npos is the largest value, so once no start tag is left this branch is not taken and the
        // closing tags are counted down.
        if (next_open < next_close) {
            std::size_t after = next_open + open.size();
            scan = after;
            // `<w:p` also matches the beginning of `<w:pPr`. Such a longer name leaves the depth
            // alone, and the search goes on just behind the matched bytes.
            if (after < text.size() && ends_tag_name(text[after])) {
                auto tag = read_start_tag(text, after);
                if (!tag) return std::string_view::npos;
                // A self-closing element has no closing tag, so counting it would leave the depth
                // one too high and the end would be missed.
                if (!tag->self_closing) ++depth;
                scan = tag->end;
            }
            next_open = text.find(open, scan);
            continue;
        }
        scan = next_close + close.size();
        if (--depth == 0) return scan;
        if (next_open < scan) next_open = text.find(open, scan);
    }
}

// Drops every span that starts strictly inside an earlier one.
template <class Span>
std::vector<Span> drop_nested(std::vector<Span> spans) {
    std::vector<Span> kept;
    std::size_t reach = 0;
    bool any = false;
    for (auto& s : spans) {
        // A span starting exactly at `reach` is a neighbour and is kept. Only the last kept span
        // is remembered, so the input has to be sorted by start.
        if (any && s.start < reach) continue;
        reach = s.end;
        any = true;
        kept.push_back(std::move(s));
    }
    return kept;
}

// The five XML names and `#39` are decoded in either mode, other numeric references only with
// `numeric`. Whatever cannot be decoded is put back with its "&" and ";", so no text is lost.
void append_decoded_reference(std::string& out, std::string_view ref, bool numeric) {
    // ref is the text between "&" and ";".
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"amp", '&'}};
    for (auto [name, c] : kNamed) {
        if (ref == name) {
            out += c;
            return;
        }
    }
    if (ref == "#39") {
        out += '\'';
        return;
    }
    if (numeric && ref.size() > 1 && ref[0] == '#') {
        bool hex = ref[1] == 'x' || ref[1] == 'X';
        std::string_view digits = ref.substr(hex ? 2 : 1);
        uint32_t cp = 0;
        // Eight digits fit 32 bits in both bases, the largest being hex ffffffff. A longer number
        // may wrap in `cp`, but by then it is already rejected.
        bool ok = !digits.empty() && digits.size() <= 8;
        for (char c : digits) {
            int d = (c >= '0' && c <= '9')          ? c - '0'
                    : hex && (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : hex && (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                    : -1;
            if (d < 0) ok = false;
            cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d < 0 ? 0 : d);
        }
        // Surrogates and values above 10FFFF are not characters, so such a reference stays as
        // written. `#x41` gives 4 * 16 + 1 = 65, the letter "A".
        if (ok && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
            char buf[4];
            int32_t len = 0;
            UBool err = false;
            U8_APPEND(buf, len, 4, static_cast<UChar32>(cp), err);
            if (!err) {
                out.append(buf, static_cast<std::size_t>(len));
                return;
            }
        }
    }
    out += '&';
    out += ref;
    out += ';';
}

// Goes through the text once and does not read its own output again, so `&amp;lt;` becomes `&lt;`
// and not "<".
std::string decode_references(std::string_view text, bool numeric) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) break;
        out.append(text.substr(pos, amp - pos));
        std::size_t semi = text.find(';', amp + 1);
        // Entity names are short; a far ";" belongs to other text.
        if (semi == std::string_view::npos || semi - amp > 12) {
            // Only the "&" is consumed, so a reference further on is still decoded: in "Q & A
            // sections &lt;" the first ";" is 16 bytes away, and the later `&lt;` still becomes
            // "<".
            out += '&';
            pos = amp + 1;
            continue;
        }
        append_decoded_reference(out, text.substr(amp + 1, semi - amp - 1), numeric);
        pos = semi + 1;
    }
    out.append(text.substr(pos));
    return out;
}

void erase_all(std::string& s, std::string_view what) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t at; (at = s.find(what, pos)) != std::string::npos; pos = at + what.size())
        out.append(s, pos, at - pos);
    // A match moves `pos` past the erased text, so 0 means nothing was found and the string can
    // stay as it is.
    if (pos == 0) return;
    out.append(s, pos);
    s = std::move(out);
}

}  // namespace

std::vector<ElementSpan> find_element_spans(std::string_view text, std::string_view tag) {
    const std::string open = "<" + std::string(tag);
    const std::string close = "</" + std::string(tag) + ">";
    std::vector<ElementSpan> spans;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = text.find(open, pos);
        if (start == std::string_view::npos) break;
        std::size_t after = start + open.size();
        // `<w:tr` is also how `<w:trPr` begins, so the next byte decides whether this is the
        // element asked for.
        if (after >= text.size() || !ends_tag_name(text[after])) {
            pos = after;
            continue;
        }
        auto head = read_start_tag(text, after);
        if (!head) break;
        std::size_t end =
            head->self_closing ? head->end : find_element_end(text, open, close, head->end);
        if (end == std::string_view::npos) break;
        spans.push_back({start, end});
        // The search resumes behind the whole element, so one of the same name nested inside it
        // gets no span of its own.
        pos = end;
    }
    return spans;
}

std::vector<ElementSpan> find_outer_element_spans(std::string_view text, std::string_view tag) {
    return drop_nested(find_element_spans(text, tag));
}

std::vector<TableCellSpan> split_table_cells(std::string_view table_text) {
    std::vector<TableCellSpan> cells;
    for (const auto& row : find_outer_element_spans(table_text, "w:tr")) {
        std::string_view row_text = table_text.substr(row.start, row.end - row.start);
        for (const auto& cell : find_outer_element_spans(row_text, "w:tc")) {
            std::string_view cell_text = row_text.substr(cell.start, cell.end - cell.start);
            auto tables = find_element_spans(cell_text, "w:tbl");
            // The cell's span counts from the table's text, but its paragraphs' spans count from
            // the cell's text.
            TableCellSpan out{row.start + cell.start, row.start + cell.end, {}};
            for (const auto& p : find_element_spans(cell_text, "w:p")) {
                bool nested = false;
                for (const auto& t : tables)
                    nested = nested || (p.start >= t.start && p.end <= t.end);
                // A paragraph lying wholly within a nested table is not the cell's own, and
                // callers have to reach it in another way.
                if (!nested) out.paragraphs.push_back(p);
            }
            cells.push_back(std::move(out));
        }
    }
    return cells;
}

std::vector<TextElementSpan> find_text_elements(std::string_view s) {
    std::vector<TextElementSpan> found;
    std::size_t pos = 0;
    while ((pos = s.find("<w:t", pos)) != std::string_view::npos) {
        std::size_t after = pos + 4;
        if (after >= s.size()) break;
        char c = s[after];
        std::size_t open_end;
        if (c == '>') {
            open_end = after + 1;
        } else if (is_space(c) || (c == '/' && after + 1 < s.size() && s[after + 1] == '>')) {
            std::size_t gt = s.find('>', after);
            if (gt == std::string_view::npos) break;
            open_end = gt + 1;
            if (s[gt - 1] == '/') {
                // The content span is empty and sits right behind the tag, so the element adds no
                // text but still has its place in the list.
                found.push_back({{pos, open_end}, open_end, open_end});
                pos = open_end;
                continue;
            }
        } else {
            // Other names beginning the same way, such as `<w:tbl`, `<w:tc` or `<w:tab`, are
            // passed over.
            pos = after;
            continue;
        }
        // A `w:t` contains only characters, so the first closing tag ends it and no depth has to
        // be counted.
        std::size_t close = s.find("</w:t>", open_end);
        if (close == std::string_view::npos) break;
        found.push_back({{pos, close + 6}, open_end, close});
        pos = close + 6;
    }
    return found;
}

std::string text_content(std::string_view raw, bool numeric_references) {
    if (raw.find('&') == std::string_view::npos && raw.find("]]>") == std::string_view::npos &&
        raw.find("<![CDATA[") == std::string_view::npos)
        return std::string(raw);
    std::string content(raw);
    erase_all(content, "<![CDATA[");
    erase_all(content, "]]>");
    return decode_references(content, numeric_references);
}

std::string paragraph_text(std::string_view fragment) {
    // Numeric references other than `&#39;` stay as written here, unlike in the text that
    // `read_paragraph` builds for filling.
    std::string out;
    for (const auto& t : find_text_elements(fragment))
        out +=
            text_content(fragment.substr(t.content_start, t.content_end - t.content_start), false);
    return out;
}

std::string docx_cell_text(std::string_view cell_text, const std::vector<ElementSpan>& paragraphs) {
    std::string out;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        // An empty paragraph still gets its line break, so the number of lines matches the number
        // of paragraphs.
        if (i > 0) out += '\n';
        const auto& p = paragraphs[i];
        out += paragraph_text(cell_text.substr(p.start, p.end - p.start));
    }
    return out;
}

// Quotes are left alone, so the result suits element content but not attribute values.
std::string xml_escape_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

// `&#65;` stays as it is here, while `xml_decode_text` turns it into "A"; `&#39;` is decoded by
// both.
std::string xml_unescape_text(std::string_view text) {
    return decode_references(text, false);
}

std::string xml_decode_text(std::string_view text) {
    return decode_references(text, true);
}

std::string xml_safe_text(std::string_view text) {
    return ooxml::make_xml_safe(text);
}

// Only blanks and tabs count; a line end at the edge does not ask for the attribute.
bool has_edge_blank(std::string_view text) {
    return !text.empty() && (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' ||
                             text.back() == '\t');
}

std::string text_element(std::string_view text) {
    std::string out = "<w:t";
    if (has_edge_blank(text)) out += kPreserve;
    out += '>';
    out += xml_escape_text(text);
    out += "</w:t>";
    return out;
}

std::string rewrite_run_texts(std::string_view run, std::string_view new_text) {
    auto texts = find_text_elements(run);
    if (texts.empty()) {
        std::string inserted =
            "<w:t" + std::string(kPreserve) + ">" + xml_escape_text(new_text) + "</w:t>";
        // A run's properties have to come before its content, so the new text goes right behind
        // them, or behind the run's start tag when there are none. A fragment without any ">" is
        // returned unchanged.
        std::size_t at = run.find("</w:rPr>");
        if (at != std::string_view::npos) {
            at += 8;
        } else if ((at = run.find('>')) != std::string_view::npos) {
            at += 1;
        } else {
            return std::string(run);
        }
        return std::string(run.substr(0, at)) + inserted + std::string(run.substr(at));
    }
    std::string out;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        out.append(run.substr(pos, texts[i].element.start - pos));
        // The first element takes the whole new text and the others are emptied rather than
        // removed. With "ab" and "cd" rewritten to "x", the run holds "x" and an empty text, and
        // anything between them, such as a tab, stays.
        out += i == 0 ? text_element(new_text) : "<w:t></w:t>";
        pos = texts[i].element.end;
    }
    out.append(run.substr(pos));
    return out;
}

}  // namespace tbn::engine
