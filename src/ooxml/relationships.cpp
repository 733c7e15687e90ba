/*
 * Maps a package part to the parts it points to and removes such links. read_relationships locates
 * the rels part through rels_part_for, parses it and resolves internal targets against the owning
 * part, so callers can use them directly as entry names. has_type and find_relationship pick from
 * that list by the last segment of the type. remove_related_part takes one of those entries and
 * edits the package through drop_children.
 */
#include "ooxml/relationships.h"

#include "ooxml/xml_text.h"

namespace tbn::ooxml {

std::string rels_part_for(std::string_view part) {
    // Without a slash the directory is empty; an empty part name gives "_rels/.rels", the
    // relationships of the package itself.
    auto slash = part.rfind('/');
    std::string_view dir = slash == std::string_view::npos ? "" : part.substr(0, slash + 1);
    std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
    return std::string(dir) + "_rels/" + std::string(file) + ".rels";
}

std::string resolve_target(std::string_view source_part, std::string_view target) {
    std::vector<std::string> parts;
    // Adds the segments of a path to `parts`; false means a ".." would climb above the package
    // root.
    auto push_path = [&](std::string_view path) {
        std::size_t pos = 0;
        while (pos <= path.size()) {
            auto end = path.find('/', pos);
            if (end == std::string_view::npos) end = path.size();
            auto piece = path.substr(pos, end - pos);
            pos = end + 1;
            if (piece.empty() || piece == ".") continue;
            if (piece == "..") {
                if (parts.empty()) return false;
                parts.pop_back();
            } else {
                parts.emplace_back(piece);
            }
        }
        return true;
    };
    // A leading slash means the package root; otherwise the source's directory is the base. From
    // "xl/worksheets/sheet1.xml", "../drawings/drawing1.xml" gives "xl/drawings/drawing1.xml".
    if (target.empty() || target.front() != '/') {
        auto slash = source_part.rfind('/');
        if (slash != std::string_view::npos) push_path(source_part.substr(0, slash));
    }
    if (!push_path(target)) return {};
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

Result<std::vector<Relationship>> read_relationships(const ZipPackage& pkg, std::string_view part) {
    std::vector<Relationship> out;
    auto rels_part = rels_part_for(part);
    if (!pkg.has_entry(rels_part)) return out;
    auto bytes = pkg.read_entry(rels_part);
    if (!bytes) return std::unexpected(bytes.error());
    pugi::xml_document doc;
    if (auto ok = parse_xml(doc, *bytes, rels_part); !ok) return std::unexpected(ok.error());
    for (auto rel : doc.document_element().children()) {
        if (local_name(rel.name()) != "Relationship") continue;
        bool external = std::string_view(rel.attribute("TargetMode").value()) == "External";
        out.push_back({rel.attribute("Id").value(), rel.attribute("Type").value(),
                       external ? "" : resolve_target(part, rel.attribute("Target").value())});
    }
    return out;
}

bool has_type(const Relationship& rel, std::string_view suffix) {
    std::string_view type = rel.type;
    // The slash makes the suffix a whole segment: a type ending in "/chart" matches "chart", one
    // ending in "/subchart" does not. The size test keeps the index in range.
    return type.size() > suffix.size() && type.ends_with(suffix) &&
           type[type.size() - suffix.size() - 1] == '/';
}

const Relationship* find_relationship(const std::vector<Relationship>& rels,
                                      std::string_view suffix) {
    // The result points into `rels` and is valid only as long as that vector lives unchanged.
    for (const auto& r : rels)
        if (has_type(r, suffix)) return &r;
    return nullptr;
}

namespace {

// Rewrites one XML part, dropping the children of its root that `match`.
template <class Match>
Result<void> drop_children(ZipPackage& pkg, const std::string& part, Match match) {
    if (!pkg.has_entry(part)) return {};
    auto bytes = pkg.read_entry(part);
    if (!bytes) return std::unexpected(bytes.error());
    pugi::xml_document doc;
    if (auto ok = parse_xml(doc, *bytes, part); !ok) return std::unexpected(ok.error());
    // Matches are collected first, because removing a node during the loop would break the
    // iteration over its siblings.
    std::vector<pugi::xml_node> gone;
    for (auto c : doc.document_element().children())
        if (match(c)) gone.push_back(c);
    // Without a match the stored bytes stay exactly as they were.
    if (gone.empty()) return {};
    for (auto c : gone) doc.document_element().remove_child(c);
    pkg.set_entry(part, serialize_xml(doc));
    return {};
}

}  // namespace

Result<void> remove_related_part(ZipPackage& pkg, std::string_view part, const Relationship& rel) {
    auto ok = drop_children(pkg, rels_part_for(part), [&](pugi::xml_node c) {
        return local_name(c.name()) == "Relationship" && rel.id == c.attribute("Id").value();
    });
    if (!ok) return ok;
    // With no entry behind the relationship, dropping the relationship is all there is to do.
    if (rel.target.empty()) return {};
    // PartName carries a leading slash that entry names lack.
    std::string part_name = "/" + rel.target;
    ok = drop_children(pkg, "[Content_Types].xml", [&](pugi::xml_node c) {
        return local_name(c.name()) == "Override" && part_name == c.attribute("PartName").value();
    });
    if (!ok) return ok;
    pkg.remove_entry(rel.target);
    return {};
}

}  // namespace tbn::ooxml
