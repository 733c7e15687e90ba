// Package relationships (the _rels parts): reading them with targets resolved to entry names,
// and dropping one. Pure functions over a package; not thread-safe on a shared package.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ooxml/zip_package.h"
#include "util/error.h"

namespace tbn::ooxml {

struct Relationship {
    std::string id;
    std::string type;    // full type URI
    std::string target;  // entry name in the package; empty for external targets
};

// The rels part that belongs to a part: "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
std::string rels_part_for(std::string_view part);
// A relationship target relative to the part that owns it, as an entry name ("" when it leaves
// the package).
std::string resolve_target(std::string_view source_part, std::string_view target);

// Relationships of a part; none when the part has no rels part.
Result<std::vector<Relationship>> read_relationships(const ZipPackage& pkg, std::string_view part);
// Whether the type ends with "/" + suffix (transitional and strict alike).
bool has_type(const Relationship& rel, std::string_view suffix);
// The first relationship whose type ends with "/" + suffix.
const Relationship* find_relationship(const std::vector<Relationship>& rels,
                                      std::string_view suffix);

// Removes a relationship from the part's rels part and the target's override from
// [Content_Types].xml, and the target entry itself.
Result<void> remove_related_part(ZipPackage& pkg, std::string_view part, const Relationship& rel);

}  // namespace tbn::ooxml
