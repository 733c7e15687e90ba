#include "preview/xlsx_workbook.h"

#include <optional>
#include <string_view>

#include "ooxml/relationships.h"
#include "preview/xlsx_colors.h"
#include "preview/xlsx_parts.h"
#include "preview/xlsx_styles.h"

namespace tbn::preview {

namespace {

using ooxml::has_type;
using ooxml::Relationship;

// The part of the first relationship of that type inside the package.
std::optional<std::string> target_of(const std::vector<Relationship>& rels, std::string_view type) {
    for (const auto& rel : rels)
        if (has_type(rel, type) && !rel.target.empty()) return rel.target;
    return std::nullopt;
}

// The relationship id of a <sheet>, whatever prefix its namespace carries.
std::string_view sheet_rel_id(const pugi::xml_node& sheet) {
    for (pugi::xml_attribute attr : sheet.attributes()) {
        std::string_view name = attr.name();
        if (name.size() > 3 && name.ends_with(":id")) return attr.value();
    }
    return {};
}

Result<std::string> first_worksheet(const ooxml::ZipPackage& package, const std::string& workbook,
                                    const std::vector<Relationship>& rels) {
    pugi::xml_document doc;
    if (auto loaded = load_xml_part(package, workbook, doc); !loaded)
        return std::unexpected(loaded.error());
    for (pugi::xml_node sheet : child_named(doc.document_element(), "sheets").children()) {
        if (local_name(sheet) != "sheet") continue;
        std::string_view id = sheet_rel_id(sheet);
        for (const auto& rel : rels)
            if (rel.id == id && has_type(rel, "worksheet") && package.has_entry(rel.target))
                return rel.target;
    }
    return fail("No worksheet");
}

// A part that the package lacks reads as an empty document.
Result<void> load_optional(const ooxml::ZipPackage& package, const std::optional<std::string>& name,
                           pugi::xml_document& doc) {
    if (!name || !package.has_entry(*name)) return {};
    return load_xml_part(package, *name, doc);
}

}  // namespace

Result<PreviewWorkbook> read_preview_workbook(const std::filesystem::path& path,
                                              const PreviewBounds& bounds) {
    auto package = ooxml::ZipPackage::open_file(path);
    if (!package) return std::unexpected(package.error());
    auto root_rels = ooxml::read_relationships(*package, "");
    if (!root_rels) return std::unexpected(root_rels.error());
    std::string workbook = target_of(*root_rels, "officeDocument").value_or("xl/workbook.xml");
    auto rels = ooxml::read_relationships(*package, workbook);
    if (!rels) return std::unexpected(rels.error());
    auto sheet_part = first_worksheet(*package, workbook, *rels);
    if (!sheet_part) return std::unexpected(sheet_part.error());

    pugi::xml_document theme_doc, styles_doc, strings_doc;
    for (auto [type, doc] : {std::pair{"theme", &theme_doc}, std::pair{"styles", &styles_doc},
                             std::pair{"sharedStrings", &strings_doc}})
        if (auto loaded = load_optional(*package, target_of(*rels, type), *doc); !loaded)
            return std::unexpected(loaded.error());
    auto sheet_text = read_xml_part_text(*package, *sheet_part);
    if (!sheet_text) return std::unexpected(sheet_text.error());

    PreviewWorkbook out;
    out.formats = read_cell_formats(styles_doc, read_theme_colors(theme_doc));
    auto sheet =
        read_worksheet(*sheet_text, *sheet_part, read_shared_strings(strings_doc), bounds);
    if (!sheet) return std::unexpected(sheet.error());
    out.sheet = std::move(*sheet);
    return out;
}

}  // namespace tbn::preview
