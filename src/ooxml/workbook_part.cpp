/*
 * Locates the workbook part through the package's own relationships, parses it into the caller's
 * document, then joins each sheet element to a worksheet part through the workbook's
 * relationships. The first step that fails ends the read and hands its error back.
 */
#include "ooxml/workbook_part.h"

#include "ooxml/part_order.h"
#include "ooxml/xml_text.h"

namespace tbn::ooxml {

Result<WorkbookPart> read_workbook_part(const ZipPackage& pkg, pugi::xml_document& doc) {
    auto root_rels = read_relationships(pkg, "");
    if (!root_rels) return std::unexpected(root_rels.error());
    WorkbookPart out;
    auto* office = find_relationship(*root_rels, "officeDocument");
    out.name = office && !office->target.empty() ? office->target : "xl/workbook.xml";
    if (!pkg.has_entry(out.name))
        return fail("ZipError: not an .xlsx workbook (no " + out.name + ")");
    auto bytes = pkg.read_entry(out.name);
    if (!bytes) return std::unexpected(bytes.error());
    if (auto ok = parse_xml(doc, *bytes, out.name); !ok) return std::unexpected(ok.error());
    // Another kind of package (a document renamed .xlsx) has a main part of its own kind.
    if (local_name(doc.document_element().name()) != "workbook")
        return fail("ZipError: not an .xlsx workbook (" + out.name + " is no workbook part)");
    auto rels = read_relationships(pkg, out.name);
    if (!rels) return std::unexpected(rels.error());
    out.rels = std::move(*rels);
    for (auto s : child_named(doc.document_element(), "sheets").children()) {
        if (local_name(s.name()) != "sheet") continue;
        // The id is matched by local name, because a file may bind any prefix to the relationships
        // namespace. The prefix is required, since a plain "id" is a different attribute:
        // r:id="rId3" gives "rId3", id="3" gives nothing.
        std::string rid;
        for (auto a : s.attributes())
            if (local_name(a.name()) == "id" && !name_prefix(a.name()).empty()) rid = a.value();
        // A sheet whose id matches no worksheet relationship adds no entry, so `sheets` can be
        // shorter than the list in the XML.
        for (const auto& r : out.rels)
            if (r.id == rid && has_type(r, "worksheet")) {
                out.sheets.push_back({s.attribute("name").value(), r.target});
                break;
            }
    }
    return out;
}

}  // namespace tbn::ooxml
