// Reading the XML parts of an .xlsx package for the preview: UTF-8 checked, parsed without DTDs
// or entity expansion. Not thread-safe (one package).
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "ooxml/part_order.h"
#include "ooxml/xml_text.h"
#include "ooxml/zip_package.h"
#include "util/error.h"

namespace tbn::preview {

// The part's text, checked to be UTF-8. Errors read "ZipError: ..." or "Uft8Error: ...".
Result<std::string> read_xml_part_text(const ooxml::ZipPackage& package, std::string_view name);

// Parses `xml`, a piece of the part `name` that starts at byte `offset` of it; errors read
// "XmlError: ..." with the offset in the whole part.
Result<void> parse_xml_part(std::string_view xml, std::string_view name, pugi::xml_document& doc,
                            std::size_t offset = 0);

// The text of the part `name`, checked to be UTF-8 and parsed, as below.
Result<void> load_xml_text(std::string_view text, std::string_view name, pugi::xml_document& doc);

// Both of the above.
Result<void> load_xml_part(const ooxml::ZipPackage& package, std::string_view name,
                           pugi::xml_document& doc);

// The element's name without its namespace prefix ("a:srgbClr" gives "srgbClr").
inline std::string_view local_name(const pugi::xml_node& node) {
    return ooxml::local_name(node.name());
}
using ooxml::child_named;

}  // namespace tbn::preview
