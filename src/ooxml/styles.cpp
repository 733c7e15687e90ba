/*
 * Loads a styles part into an XML tree, keeps a node handle per cell format in index order, and
 * adds formats by copying and altering existing ones. A derivation passes two lookups: derived_
 * remembers answers by index pair, then intern compares the XML text of the fresh copy with the
 * known formats. New formats live in the tree itself, so serialize only prints it.
 */
#include "ooxml/styles.h"

#include <sstream>

#include "ooxml/part_order.h"
#include "ooxml/xml_text.h"

namespace tbn::ooxml {
namespace {

std::string node_text(pugi::xml_node node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw);
    return out.str();
}

void replace_child(pugi::xml_node xf, pugi::xml_node from, std::string_view name) {
    if (auto old = child_named(xf, name)) xf.remove_child(old);
    if (auto src = child_named(from, name)) xf.append_copy(src);
}

// The old attribute goes first, so one that `from` lacks ends up absent in `to` as well.
void copy_attr(pugi::xml_node to, pugi::xml_node from, const char* name) {
    to.remove_attribute(name);
    if (auto a = from.attribute(name)) to.append_attribute(name) = a.value();
}

}  // namespace

// The number formats every spreadsheet knows by id without listing them.
const char* builtin_format(unsigned id) {
    static constexpr std::pair<unsigned, const char*> kBuiltin[] = {
        {0, "General"},
        {1, "0"},
        {2, "0.00"},
        {3, "#,##0"},
        {4, "#,##0.00"},
        {9, "0%"},
        {10, "0.00%"},
        {11, "0.00E+00"},
        {12, "# ?/?"},
        {13, "# ?\?/??"},
        {14, "mm-dd-yy"},
        {15, "d-mmm-yy"},
        {16, "d-mmm"},
        {17, "mmm-yy"},
        {18, "h:mm AM/PM"},
        {19, "h:mm:ss AM/PM"},
        {20, "h:mm"},
        {21, "h:mm:ss"},
        {22, "m/d/yy h:mm"},
        {37, "#,##0 ;(#,##0)"},
        {38, "#,##0 ;[Red](#,##0)"},
        {39, "#,##0.00;(#,##0.00)"},
        {40, "#,##0.00;[Red](#,##0.00)"},
        {45, "mm:ss"},
        {46, "[h]:mm:ss"},
        {47, "mmss.0"},
        {48, "##0.0E+0"},
        {49, "@"}};
    for (const auto& [k, v] : kBuiltin)
        if (k == id) return v;
    return nullptr;
}

// The tree lives on the heap because cell_xfs_ and xfs_ point into it; moving a StyleSheet leaves
// those handles valid.
StyleSheet::StyleSheet() : doc_(std::make_unique<pugi::xml_document>()) {}
StyleSheet::StyleSheet(StyleSheet&&) noexcept = default;
StyleSheet& StyleSheet::operator=(StyleSheet&&) noexcept = default;
StyleSheet::~StyleSheet() = default;

Result<StyleSheet> StyleSheet::parse(std::string_view xml, std::string_view part) {
    StyleSheet out;
    if (auto ok = parse_xml(*out.doc_, xml, part); !ok) return std::unexpected(ok.error());
    out.cell_xfs_ = child_named(out.doc_->document_element(), "cellXfs");
    for (auto xf : out.cell_xfs_.children())
        if (local_name(xf.name()) == "xf") out.xfs_.push_back(xf);
    return out;
}

std::uint32_t StyleSheet::intern(pugi::xml_node xf) {
    // `xf` already hangs in the tree but is not yet in xfs_, so it cannot match itself. emplace
    // keeps the first of equal formats, so the lowest index wins.
    if (by_text_.empty())
        for (std::size_t i = 0; i < xfs_.size(); ++i)
            by_text_.emplace(node_text(xfs_[i]), static_cast<std::uint32_t>(i));
    auto text = node_text(xf);
    if (auto it = by_text_.find(text); it != by_text_.end()) {
        cell_xfs_.remove_child(xf);
        return it->second;
    }
    auto index = static_cast<std::uint32_t>(xfs_.size());
    xfs_.push_back(xf);
    by_text_.emplace(std::move(text), index);
    if (auto count = cell_xfs_.attribute("count"))
        count.set_value(static_cast<unsigned long long>(xfs_.size()));
    changed_ = true;
    return index;
}

std::uint32_t StyleSheet::derive_format(std::uint32_t target, std::uint32_t tmpl) {
    if (tmpl >= xfs_.size() || target == tmpl) return target;
    if (target >= xfs_.size()) target = 0;
    auto key = std::make_pair(target, tmpl);
    if (auto it = derived_.find(key); it != derived_.end()) return it->second;
    pugi::xml_node from = xfs_[tmpl], own = xfs_[target];
    std::uint32_t result = tmpl;
    // With 10 formats, target 5 and template 3: if 5 has no alignment the answer is 3 and the tree
    // stays untouched; otherwise a copy of 3 with the alignment of 5 gets the index of an equal
    // format, or 10 as a new one.
    if (child_named(own, "alignment")) {
        auto xf = cell_xfs_.append_copy(from);
        replace_child(xf, own, "alignment");
        copy_attr(xf, own, "applyAlignment");
        result = intern(xf);
    }
    derived_.emplace(key, result);
    return result;
}

std::string StyleSheet::number_format(std::uint32_t xf) const {
    if (xf >= xfs_.size()) return "General";
    auto id = xfs_[xf].attribute("numFmtId").as_uint(0);
    auto fmts = child_named(doc_->document_element(), "numFmts");
    // The part's own list goes before the built-in codes. An entry without an id reads as
    // UINT32_MAX, so it is not taken for id 0.
    for (auto f : fmts.children())
        if (f.attribute("numFmtId").as_uint(UINT32_MAX) == id)
            return f.attribute("formatCode").value();
    const char* builtin = builtin_format(id);
    return builtin ? builtin : "#" + std::to_string(id);
}

std::string StyleSheet::serialize() const {
    return serialize_xml(*doc_);
}

}  // namespace tbn::ooxml
