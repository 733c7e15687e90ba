// Where new child elements go in the workbook and worksheet parts, whose schemas fix the order
// of children. Pure helpers over pugixml nodes; not thread-safe on a shared document.
#pragma once

#include <pugixml.hpp>
#include <span>
#include <string_view>

namespace tbn::ooxml {

extern const std::span<const std::string_view> kWorksheetOrder;
extern const std::span<const std::string_view> kWorkbookOrder;

// The first child with that local name.
pugi::xml_node child_named(pugi::xml_node parent, std::string_view name);
// The child with that local name, created at its place in `order` when absent; the new element
// takes the namespace prefix of the parent.
pugi::xml_node insert_in_order(pugi::xml_node parent, std::string_view name,
                               std::span<const std::string_view> order);

}  // namespace tbn::ooxml
