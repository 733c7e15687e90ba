// The shared-string table of a workbook, read once as plain texts (rich runs joined, phonetic
// runs left out). The part itself is never rewritten. Immutable after parsing; any thread may read.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace tbn::ooxml {

// The plain text of a string item (<si> or <is>): its <t>, or the <t> of every rich run <r>;
// phonetic runs <rPh> are left out.
void append_item_text(const pugi::xml_node& item, std::string& out);

class SharedStrings {
  public:
    static Result<SharedStrings> parse(std::string_view xml, std::string_view part);

    std::size_t size() const { return texts_.size(); }
    // The empty text for an index beyond the table.
    const std::string& at(std::size_t index) const;

  private:
    std::vector<std::string> texts_;
};

}  // namespace tbn::ooxml
