// The cell formats (cellXfs) of a workbook's styles part. New formats are derived from existing
// ones and shared: the same derivation always answers the same index, and a format equal to an
// existing one reuses it. Not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/error.h"

namespace tbn::ooxml {

// The code of a number format every spreadsheet knows by id without listing it; null when the
// id names none.
const char* builtin_format(unsigned id);

class StyleSheet {
  public:
    StyleSheet();
    static Result<StyleSheet> parse(std::string_view xml, std::string_view part);
    StyleSheet(StyleSheet&&) noexcept;
    StyleSheet& operator=(StyleSheet&&) noexcept;
    ~StyleSheet();

    std::size_t format_count() const { return xfs_.size(); }
    // Whether a cell with this format carries a look of its own (format 0 is the default).
    bool has_own_format(std::uint32_t xf) const { return xf != 0 && xf < xfs_.size(); }

    // The format of a target cell that takes over a template cell's look: font, fill, border,
    // number format and protection from the template; alignment from the target when it has
    // one of its own, else from the template.
    std::uint32_t derive_format(std::uint32_t target, std::uint32_t tmpl);

    // The number format code of a cell format ("General", "0.00"); an unknown id as "#id".
    std::string number_format(std::uint32_t xf) const;

    // The styles part as it stands, derived formats included.
    const pugi::xml_document& document() const { return *doc_; }

    bool changed() const { return changed_; }
    std::string serialize() const;

  private:
    std::uint32_t intern(pugi::xml_node xf);

    std::unique_ptr<pugi::xml_document> doc_;
    pugi::xml_node cell_xfs_;
    std::vector<pugi::xml_node> xfs_;
    std::unordered_map<std::string, std::uint32_t> by_text_;  // built on first derivation
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> derived_;
    bool changed_ = false;
};

}  // namespace tbn::ooxml
