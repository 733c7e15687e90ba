// XML helpers shared by the package parts: safe parsing with pugixml (no DTD, no entity
// expansion), serialising a document back to text, escaping, and removing what XML 1.0 forbids.
// Pure functions; safe from any thread.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tbn::ooxml {

// A part with more tags than this is refused before it is parsed: its tree would cost many
// times its text.
inline constexpr std::size_t kMaxXmlTags = 8'000'000;

// What a parsed tree keeps of a part. Either way no DTD is read and no entity expanded, so a
// document cannot pull in files or blow up.
enum class XmlKeep {
    Everything,   // comments, processing instructions, the declaration, whitespace text
    ElementText,  // element text only, a lone text child embedded in its element
};

// The one way a part is opened: `bytes` as UTF-8, a run of siblings when `fragment`.
pugi::xml_parse_result load_xml(pugi::xml_document& doc, std::string_view bytes, XmlKeep keep,
                                bool fragment = false);

// Parses a part keeping everything (for editing).
// Errors read "XmlError: <part>: <reason> at offset N".
Result<void> parse_xml(pugi::xml_document& doc, std::string_view bytes, std::string_view part);
// The same for a run of sibling elements cut out of a part at byte `offset`, with a bound of
// its own; a fault's offset is its place in the part.
Result<void> parse_xml_fragment(pugi::xml_document& doc, std::string_view bytes,
                                std::string_view part, std::size_t max_tags,
                                std::size_t offset = 0);
std::string serialize_xml(const pugi::xml_document& doc);

// Appends text escaped for element content or for a double-quoted attribute value.
void append_escaped_text(std::string& out, std::string_view text);
void append_escaped_attr(std::string& out, std::string_view text);

// True when the text starts or ends with XML white space, which readers drop from an element
// without xml:space="preserve".
bool has_edge_space(std::string_view text);

// True when the text is valid UTF-8 holding only characters that XML 1.0 allows.
bool is_xml_safe(std::string_view text);
// Drops characters that XML 1.0 forbids and replaces invalid UTF-8 by U+FFFD.
std::string make_xml_safe(std::string_view text);

// The element name without its namespace prefix ("x:row" gives "row").
std::string_view local_name(const char* name);
std::string_view local_name(std::string_view name);
// The namespace prefix of a name with its colon ("x:row" gives "x:", "row" gives "").
std::string_view name_prefix(const char* name);

}  // namespace tbn::ooxml
