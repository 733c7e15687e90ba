// Reading the XML parts of an .xlsx package for the preview: UTF-8 checked, parsed without DTDs
// or entity expansion, relationships resolved to part names. Not thread-safe (one package).
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml/zip_package.h"
#include "util/error.h"

namespace tbn::preview {

// Errors read "ZipError: ...", "Uft8Error: ..." or "XmlError: ...".
Result<void> load_xml_part(const ooxml::ZipPackage& package, std::string_view name,
                           pugi::xml_document& doc);

struct Relationship {
    std::string id;
    std::string type;    // the last segment of the type URI, such as "worksheet"
    std::string target;  // the part name it points to, resolved against the source part
};

// The relationships of a part ("xl/workbook.xml" reads "xl/_rels/workbook.xml.rels"); none when
// the package has no relationship part for it.
Result<std::vector<Relationship>> read_relationships(const ooxml::ZipPackage& package,
                                                     std::string_view source_part);

// The element's name without its namespace prefix ("a:srgbClr" gives "srgbClr").
std::string_view local_name(const pugi::xml_node& node);
// The first child element with that local name.
pugi::xml_node child_named(const pugi::xml_node& node, std::string_view local);

}  // namespace tbn::preview
