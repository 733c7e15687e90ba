// Reading the parts of an .xlsx package for the preview: their text checked to be UTF-8 before
// the workbook layer parses it. Not thread-safe (one package).
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "ooxml/part_order.h"
#include "ooxml/xml_text.h"
#include "ooxml/zip_package.h"
#include "util/error.h"

namespace tbn::preview {

// Errors read "Uft8Error: invalid UTF-8 in <name> at byte N".
Result<void> check_part_utf8(std::string_view text, std::string_view name);

// The part's text, checked to be UTF-8. Errors read "ZipError: ..." or "Uft8Error: ...".
Result<std::string> read_xml_part_text(const ooxml::ZipPackage& package, std::string_view name);

// The element's name without its namespace prefix ("a:srgbClr" gives "srgbClr").
inline std::string_view local_name(const pugi::xml_node& node) {
    return ooxml::local_name(node.name());
}
using ooxml::child_named;

}  // namespace tbn::preview
