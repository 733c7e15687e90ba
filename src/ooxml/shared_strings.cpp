/*
 * Flattens the shared-string part into one plain text per item, in document order, so that a
 * cell's index picks its text directly.
 */
#include "ooxml/shared_strings.h"

#include <cstring>

#include "ooxml/xml_text.h"

namespace tbn::ooxml {

// Appends without clearing, which lets the recursion join runs: "ab" and "c" give "abc".
void append_item_text(const pugi::xml_node& node, std::string& out) {
    for (auto child : node.children()) {
        auto name = local_name(child.name());
        if (name == "t")
            out += child.child_value();
        else if (name == "r")
            append_item_text(child, out);
    }
}

Result<SharedStrings> SharedStrings::parse(std::string_view xml, std::string_view part) {
    pugi::xml_document doc;
    if (auto ok = parse_xml(doc, xml, part); !ok) return std::unexpected(ok.error());
    SharedStrings out;
    for (auto si : doc.document_element().children()) {
        if (local_name(si.name()) != "si") continue;
        std::string text;
        append_item_text(si, text);
        // Empty items are stored too; skipping one would shift every later index.
        out.texts_.push_back(std::move(text));
    }
    return out;
}

const std::string& SharedStrings::at(std::size_t index) const {
    // Static, so the returned reference outlives the call.
    static const std::string empty;
    return index < texts_.size() ? texts_[index] : empty;
}

}  // namespace tbn::ooxml
