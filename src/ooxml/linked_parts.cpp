/*
 * Keeps table ranges, drawing anchors and chart formulas in step with rows and columns inserted
 * into worksheets. load_for_sheet follows a sheet's relationships and stores the tables, drawings
 * and charts as parsed trees tagged with the sheet's number. move_cells and rewrite_chart_formulas
 * edit those trees in memory and set a part's changed flag, and save serializes only the flagged
 * parts. Loading therefore comes first, and an edit reaches the package only through save.
 */
#include "ooxml/linked_parts.h"

#include <charconv>
#include <cstring>

#include "ooxml/cell_ref.h"
#include "ooxml/relationships.h"
#include "ooxml/xml_text.h"

namespace tbn::ooxml {
namespace {

// Moves a 0-based anchor position (a <row> or <col> text) at or after the insertion point.
bool move_anchor(pugi::xml_node node, std::uint32_t before, std::uint32_t count,
                 std::uint32_t limit) {
    if (!node) return false;
    std::uint64_t v = 0;
    std::string_view text = node.child_value();
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // `before` is 1-based and the anchor 0-based, hence v + 1. With before 5 and count 2, an
    // anchor of 4 (the fifth row) becomes 6 and one of 3 stays. Text that does not start with a
    // number is left alone.
    if (ec != std::errc() || v + 1 < before) return false;
    // The last 0-based position is limit - 1, so an anchor pushed over the sheet's edge stops
    // there.
    std::uint64_t moved = std::min<std::uint64_t>(v + count, limit - 1);
    node.text().set(static_cast<unsigned long long>(moved));
    return true;
}

// Depth first: `f` sees an element before its descendants, and matches nested inside a match are
// visited too.
template <class F>
void for_each_element(pugi::xml_node node, std::string_view name, F&& f) {
    for (auto c : node.children()) {
        if (c.type() != pugi::node_element) continue;
        if (local_name(c.name()) == name) f(c);
        for_each_element(c, name, f);
    }
}

pugi::xml_node child_local(pugi::xml_node parent, std::string_view name) {
    for (auto c : parent.children())
        if (c.type() == pugi::node_element && local_name(c.name()) == name) return c;
    return {};
}

}  // namespace

Result<void> LinkedParts::load_part(const ZipPackage& pkg, std::size_t sheet,
                                    const std::string& name, Kind kind) {
    // A relationship to an entry the package does not hold is skipped, not reported as an error.
    if (!pkg.has_entry(name)) return {};
    auto bytes = pkg.read_entry(name);
    if (!bytes) return std::unexpected(bytes.error());
    auto doc = std::make_unique<pugi::xml_document>();
    if (auto ok = parse_xml(*doc, *bytes, name); !ok) return ok;
    parts_.push_back({sheet, name, kind, std::move(doc)});
    return {};
}

Result<void> LinkedParts::load_for_sheet(const ZipPackage& pkg, std::size_t sheet,
                                         std::string_view sheet_part) {
    auto rels = read_relationships(pkg, sheet_part);
    if (!rels) return std::unexpected(rels.error());
    for (const auto& rel : *rels) {
        if (rel.target.empty()) continue;
        // The pointer returned here leads into a temporary one-element vector, so it may only be
        // tested for null.
        if (find_relationship({rel}, "table")) {
            if (auto ok = load_part(pkg, sheet, rel.target, Kind::Table); !ok) return ok;
        } else if (find_relationship({rel}, "drawing")) {
            if (auto ok = load_part(pkg, sheet, rel.target, Kind::Drawing); !ok) return ok;
            // Charts hang off the drawing's own relationships, not the sheet's, but are stored
            // under the same sheet number.
            auto drawing_rels = read_relationships(pkg, rel.target);
            if (!drawing_rels) return std::unexpected(drawing_rels.error());
            for (const auto& chart : *drawing_rels)
                if (!chart.target.empty() && find_relationship({chart}, "chart"))
                    if (auto ok = load_part(pkg, sheet, chart.target, Kind::Chart); !ok) return ok;
        }
    }
    return {};
}

void LinkedParts::move_cells(std::size_t sheet, std::uint32_t before, std::uint32_t count,
                             bool rows) {
    for (auto& part : parts_) {
        if (part.sheet != sheet || count == 0) continue;
        auto root = part.doc->document_element();
        if (part.kind == Kind::Table) {
            auto shift = [&](pugi::xml_node node) {
                if (auto ref = node.attribute("ref")) {
                    ref.set_value(shift_range_list(ref.value(), before, count, rows).c_str());
                    part.changed = true;
                }
            };
            // The table's range stands on the root and its filter has a ref of its own, so both
            // get the same shift.
            shift(root);
            for_each_element(root, "autoFilter", shift);
        } else if (part.kind == Kind::Drawing) {
            const char* axis = rows ? "row" : "col";
            std::uint32_t limit = rows ? kMaxRows : kMaxCols;
            // An anchor without one of the edges yields a null node, which move_anchor turns down.
            for (auto anchor : root.children())
                for (const char* edge : {"from", "to"})
                    if (move_anchor(child_local(child_local(anchor, edge), axis), before, count,
                                    limit))
                        part.changed = true;
        }
    }
}

void LinkedParts::rewrite_chart_formulas(
    const std::function<std::optional<std::string>(std::string_view)>& rewrite) {
    for (auto& part : parts_) {
        // There is no sheet test here, because a chart's formulas can refer to other sheets than
        // its own.
        if (part.kind != Kind::Chart) continue;
        for_each_element(part.doc->document_element(), "f", [&](pugi::xml_node f) {
            if (auto moved = rewrite(f.child_value())) {
                f.text().set(moved->c_str());
                part.changed = true;
            }
        });
    }
}

void LinkedParts::save(ZipPackage& pkg) {
    for (auto& part : parts_)
        if (part.changed) {
            pkg.set_entry(part.name, serialize_xml(*part.doc));
            part.changed = false;
        }
}

}  // namespace tbn::ooxml
