// Parts hanging off worksheets that hold cell positions: tables (their ranges), drawings (the
// anchors of pictures and charts) and charts (their series formulas). They move with rows and
// columns inserted into their sheet. Not thread-safe; part of one workbook.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml/zip_package.h"
#include "util/error.h"

namespace tbn::ooxml {

class LinkedParts {
  public:
    enum class Kind { Table, Drawing, Chart };

    // The tables and drawings of a sheet part, and the charts of those drawings.
    Result<void> load_for_sheet(const ZipPackage& pkg, std::size_t sheet,
                                std::string_view sheet_part);

    // Tables and drawing anchors of the sheet move; formulas are not touched here.
    void move_cells(std::size_t sheet, std::uint32_t before, std::uint32_t count, bool rows);
    // Calls `rewrite` with every chart series formula (without "="); a returned text replaces it.
    void rewrite_chart_formulas(
        const std::function<std::optional<std::string>(std::string_view)>& rewrite);

    // Writes the changed parts back into the package.
    void save(ZipPackage& pkg);

  private:
    struct Part {
        std::size_t sheet;
        std::string name;
        Kind kind;
        std::unique_ptr<pugi::xml_document> doc;
        bool changed = false;
    };
    Result<void> load_part(const ZipPackage& pkg, std::size_t sheet, const std::string& name,
                           Kind kind);
    std::vector<Part> parts_;
};

}  // namespace tbn::ooxml
