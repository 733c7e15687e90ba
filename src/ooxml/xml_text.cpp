/*
 * Wraps pugixml for loading and saving, and does the escaping and character checks for XML text
 * written by hand. Both parse functions go through parse_bounded, which limits the number of tags
 * before load_xml builds a tree. is_xml_safe and make_xml_safe share read_sequence, so they agree
 * on which characters XML allows. Escaping is a separate step that neither drops nor checks
 * forbidden characters.
 */
#include "ooxml/xml_text.h"

#include <algorithm>
#include <cstring>

#include "util/utf8.h"

namespace tbn::ooxml {
namespace {

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
};

struct Sequence {
    std::size_t length;  // bytes taken, at least 1
    bool allowed;        // valid UTF-8 and a character XML 1.0 allows
    bool well_formed;    // valid UTF-8, allowed or not
};

Sequence read_sequence(std::string_view text, std::size_t i) {
    auto b = static_cast<unsigned char>(text[i]);
    // Below 0x20 only tab, line feed and carriage return are allowed. A refused control byte still
    // counts as well formed, and so make_xml_safe drops it and does not replace it.
    if (b < 0x80) return {1, b >= 0x20 || b == 0x09 || b == 0x0A || b == 0x0D, true};
    const std::size_t len = utf8_sequence_length(text, i);
    // A malformed sequence takes one byte, so callers move on and try again at the next.
    if (len == 0) return {1, false, false};
    // Of the well-formed characters above ASCII, XML 1.0 refuses only U+FFFE and U+FFFF.
    const bool non_character = len == 3 && text.compare(i, 2, "\xEF\xBF") == 0 &&
                               (text[i + 2] == '\xBE' || text[i + 2] == '\xBF');
    return {len, !non_character, true};
}

}  // namespace

// Everything keeps comments, processing instructions, the declaration and whitespace-only text as
// nodes. The other mode keeps such whitespace only where it is an element's sole content, and
// stores an element's first text in the element itself, so a walk over its children does not meet
// that text.
pugi::xml_parse_result load_xml(pugi::xml_document& doc, std::string_view bytes, XmlKeep keep,
                                bool fragment) {
    // pugixml's defaults leave DOCTYPE out and expand only the predefined entities.
    unsigned options =
        keep == XmlKeep::Everything
            ? pugi::parse_default | pugi::parse_pi | pugi::parse_comments |
                  pugi::parse_declaration | pugi::parse_ws_pcdata
            : pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;
    // A fragment may have several top-level elements or none, which pugixml otherwise reports as
    // an error.
    if (fragment) options |= pugi::parse_fragment;
    // load_buffer works on its own copy, so `bytes` need not outlive the document.
    return doc.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_utf8);
}

namespace {
Result<void> parse_bounded(pugi::xml_document& doc, std::string_view bytes, std::string_view part,
                           bool fragment, std::size_t max_tags, std::size_t offset) {
    // Counting "<" is a cheap upper bound that needs no tree. End tags count too: <a><b/></a>
    // comes to 3.
    if (static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '<')) > max_tags)
        return fail("XmlError: " + std::string(part) + ": more than " + std::to_string(max_tags) +
                    " XML tags");
    auto result = load_xml(doc, bytes, XmlKeep::Everything, fragment);
    // `offset` is where the fragment begins in its part, so the message gives a position in the
    // part: a stop at 20 in a fragment from 500 reads 520.
    if (!result)
        return fail("XmlError: " + std::string(part) + ": " + result.description() + " at offset " +
                    std::to_string(offset + static_cast<std::size_t>(result.offset)));
    return {};
}
}  // namespace

bool has_edge_space(std::string_view text) {
    auto edge = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
    return !text.empty() && (edge(text.front()) || edge(text.back()));
}

Result<void> parse_xml(pugi::xml_document& doc, std::string_view bytes, std::string_view part) {
    return parse_bounded(doc, bytes, part, false, kMaxXmlTags, 0);
}

Result<void> parse_xml_fragment(pugi::xml_document& doc, std::string_view bytes,
                                std::string_view part, std::size_t max_tags, std::size_t offset) {
    return parse_bounded(doc, bytes, part, true, max_tags, offset);
}

std::string serialize_xml(const pugi::xml_document& doc) {
    StringWriter writer;
    // Raw format adds no indentation, which would change the text content. The no-declaration flag
    // only stops pugixml from adding a default one; a declaration kept as a node is still written.
    doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    // The explicit move is needed because a member of a local object is not moved on return by
    // itself.
    return std::move(writer.out);
}

namespace {
void append_escaped(std::string& out, std::string_view text, bool attribute) {
    // `start` marks the first byte not yet copied, so plain stretches are appended whole. For
    // "a<b" the loop adds "a" and "&lt;", and the append after it adds "b".
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* rep = nullptr;
        switch (text[i]) {
            case '&': rep = "&amp;"; break;
            case '<': rep = "&lt;"; break;
            case '>': rep = "&gt;"; break;
            // A parser turns a literal carriage return into a line feed, and in attributes line
            // feeds and tabs into spaces. Character references survive both.
            case '\r': rep = "&#13;"; break;
            case '"': rep = attribute ? "&quot;" : nullptr; break;
            case '\n': rep = attribute ? "&#10;" : nullptr; break;
            case '\t': rep = attribute ? "&#9;" : nullptr; break;
            default: continue;
        }
        if (rep == nullptr) continue;
        out.append(text.substr(start, i - start));
        out.append(rep);
        start = i + 1;
    }
    out.append(text.substr(start));
}
}  // namespace

void append_escaped_text(std::string& out, std::string_view text) {
    append_escaped(out, text, false);
}
void append_escaped_attr(std::string& out, std::string_view text) {
    append_escaped(out, text, true);
}

bool is_xml_safe(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        // Printable ASCII skips the full check, which would accept it as well.
        if (b >= 0x20 && b < 0x80) {
            ++i;
            continue;
        }
        auto seq = read_sequence(text, i);
        if (!seq.allowed) return false;
        i += seq.length;
    }
    return true;
}

std::string make_xml_safe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto seq = read_sequence(text, i);
        // A forbidden character goes; a broken byte becomes U+FFFD.
        if (seq.allowed)
            out.append(text.substr(i, seq.length));
        else if (!seq.well_formed)
            out.append("\xEF\xBF\xBD");
        i += seq.length;
    }
    return out;
}

std::string_view local_name(std::string_view name) {
    auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The view points into `name`, which must not be null and has to outlive it.
std::string_view local_name(const char* name) {
    const char* colon = std::strchr(name, ':');
    return colon ? std::string_view(colon + 1) : std::string_view(name);
}

std::string_view name_prefix(const char* name) {
    const char* colon = std::strchr(name, ':');
    // The colon is part of the result, so callers can put a local name straight after it: "x:row"
    // gives "x:", and a name without a prefix gives an empty view.
    return colon ? std::string_view(name, static_cast<std::size_t>(colon - name + 1))
                 : std::string_view();
}

}  // namespace tbn::ooxml
