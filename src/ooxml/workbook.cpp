/*
 * Opens a package, loads its workbook part, shared strings, styles and worksheets into memory, and
 * on saving puts the changed ones back as package entries. Loading runs in that order because each
 * worksheet is given a pointer to the string table. Edits only touch the in-memory objects and
 * their changed flags; prepare_save turns those flags into rewritten entries before the package is
 * packed. A sheet's position in sheets_ is also its key in linked_, so the two must stay in step.
 */
#include "ooxml/workbook.h"

#include <algorithm>

#include "ooxml/ole_file.h"
#include "ooxml/part_order.h"
#include "ooxml/relationships.h"
#include "ooxml/sheet_xml.h"
#include "ooxml/workbook_part.h"
#include "ooxml/xml_text.h"
#include "util/ascii_text.h"

namespace tbn::ooxml {
namespace {

bool has_formulas(Worksheet& sheet) {
    for (const auto& r : sheet.rows())
        for (const auto& c : r.cells)
            if (c.has_formula()) return true;
    return false;
}

}  // namespace

// The string table is allocated up front and later filled in place, never replaced by another
// object. The pointer given to the worksheets therefore stays valid when the Workbook is moved,
// and a workbook without shared strings has an empty table instead of null.
Workbook::Workbook() : strings_(std::make_unique<SharedStrings>()) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Result<Workbook> Workbook::open_file(const std::filesystem::path& path) {
    auto pkg = ZipPackage::open_file(path);
    if (!pkg) {
        // Tell a legacy or password-protected workbook apart from a broken archive.
        if (auto ole = read_ole_file(path)) return open_bytes(std::move(*ole));
        return std::unexpected(pkg.error());
    }
    Workbook wb;
    wb.pkg_ = std::make_unique<ZipPackage>(std::move(*pkg));
    if (auto ok = wb.load(); !ok) return std::unexpected(ok.error());
    return wb;
}

Result<Workbook> Workbook::open_bytes(std::string bytes) {
    // This test comes first because an encrypted workbook is itself wrapped in an OLE container;
    // the next test alone would report it as a legacy .xls file.
    if (is_encrypted_package(bytes))
        return fail(
            "Unsupported template format: password-protected workbooks cannot be read; "
            "save the workbook without a password and upload it again");
    if (is_ole_file(bytes))
        return fail(
            "Unsupported template format: legacy .xls workbooks cannot be read; "
            "save the template as .xlsx and upload it again");
    auto pkg = ZipPackage::open_bytes(std::move(bytes));
    if (!pkg) return std::unexpected(pkg.error());
    Workbook wb;
    wb.pkg_ = std::make_unique<ZipPackage>(std::move(*pkg));
    if (auto ok = wb.load(); !ok) return std::unexpected(ok.error());
    return wb;
}

Result<void> Workbook::load() {
    auto located = read_workbook_part(*pkg_, workbook_xml_);
    if (!located) return std::unexpected(located.error());
    workbook_part_ = located->name;
    const auto& rels = located->rels;
    // A relationship whose entry is absent counts as no table at all, whereas a missing sheet part
    // is an error in load_sheets.
    if (auto* sst = find_relationship(rels, "sharedStrings"); sst && pkg_->has_entry(sst->target)) {
        auto xml = pkg_->read_entry(sst->target);
        if (!xml) return std::unexpected(xml.error());
        auto parsed = SharedStrings::parse(*xml, sst->target);
        if (!parsed) return std::unexpected(parsed.error());
        *strings_ = std::move(*parsed);
    }
    if (auto* st = find_relationship(rels, "styles"); st && pkg_->has_entry(st->target)) {
        auto xml = pkg_->read_entry(st->target);
        if (!xml) return std::unexpected(xml.error());
        auto parsed = StyleSheet::parse(*xml, st->target);
        if (!parsed) return std::unexpected(parsed.error());
        styles_ = std::move(*parsed);
        // Set only once the styles have parsed; prepare_save takes an empty name to mean that
        // there is no styles part to rewrite.
        styles_part_ = st->target;
    }
    return load_sheets(located->sheets);
}

Result<void> Workbook::load_sheets(const std::vector<SheetEntry>& entries) {
    std::size_t cells = 0;
    for (const auto& entry : entries) {
        if (!pkg_->has_entry(entry.part))
            return fail("ZipError: sheet part " + entry.part + " is missing");
        auto xml = pkg_->read_entry(entry.part);
        if (!xml) return std::unexpected(xml.error());
        // The cell limit is shared by all sheets: after a first sheet with 1,500,000 cells the
        // next may hold 500,000. A larger sheet is refused, so the subtraction cannot wrap below
        // zero.
        auto sheet =
            read_worksheet(*xml, entry.name, entry.part, strings_.get(), kMaxTemplateCells - cells);
        if (!sheet) return std::unexpected(sheet.error());
        for (const auto& row : (*sheet)->rows()) cells += row.cells.size();
        // Must run before the push_back: sheets_.size() is still the index this sheet is about to
        // get, the one insert passes to move_cells later.
        if (auto ok = linked_.load_for_sheet(*pkg_, sheets_.size(), entry.part); !ok) return ok;
        sheets_.push_back(std::move(*sheet));
    }
    return {};
}

Worksheet* Workbook::sheet(std::size_t index) {
    return index < sheets_.size() ? sheets_[index].get() : nullptr;
}

const Worksheet* Workbook::sheet(std::size_t index) const {
    return index < sheets_.size() ? sheets_[index].get() : nullptr;
}

Result<std::optional<Workbook::PartText>> Workbook::related_part_text(std::string_view type) const {
    auto rels = read_relationships(*pkg_, workbook_part_);
    if (!rels) return std::unexpected(rels.error());
    for (const auto& rel : *rels) {
        if (!has_type(rel, type) || rel.target.empty()) continue;
        // The search ends at the first match with a target inside the package, even if its entry
        // is absent; later relationships of the type are not tried.
        if (!pkg_->has_entry(rel.target)) return std::nullopt;
        auto text = pkg_->read_entry(rel.target);
        if (!text) return std::unexpected(text.error());
        return std::optional<PartText>(PartText{rel.target, *std::move(text)});
    }
    return std::nullopt;
}

Worksheet* Workbook::sheet_by_name(std::string_view name) {
    for (auto& s : sheets_) {
        if (iequals(s->name(), name)) return s.get();
    }
    return nullptr;
}

Result<void> Workbook::insert(Worksheet& sheet, std::uint32_t before, std::uint32_t count,
                              bool rows) {
    // The worksheet goes first because it refuses an insertion without changing anything; tables
    // and anchors then have not moved either.
    auto ok = rows ? sheet.insert_rows(before, count) : sheet.insert_cols(before, count);
    if (!ok) return ok;
    // The sheet is found by address, so it must be one that this workbook owns; for any other
    // object nothing linked would move.
    for (std::size_t i = 0; i < sheets_.size(); ++i)
        if (sheets_[i].get() == &sheet) linked_.move_cells(i, before, count, rows);
    return {};
}

Result<void> Workbook::insert_rows(Worksheet& sheet, std::uint32_t before, std::uint32_t count) {
    return insert(sheet, before, count, true);
}

Result<void> Workbook::insert_cols(Worksheet& sheet, std::uint32_t before, std::uint32_t count) {
    return insert(sheet, before, count, false);
}

std::vector<DefinedName> Workbook::defined_names() const {
    std::vector<DefinedName> out;
    auto names = child_named(workbook_xml_.document_element(), "definedNames");
    for (auto n : names.children()) {
        // Skipped nodes, such as comments, take no index. set_defined_name_formula counts the same
        // way, so a position in this list can be passed to it.
        if (local_name(n.name()) != "definedName") continue;
        DefinedName d{n.attribute("name").value(), n.child_value(), std::nullopt};
        if (auto local = n.attribute("localSheetId")) d.local_sheet = local.as_uint();
        out.push_back(std::move(d));
    }
    return out;
}

void Workbook::set_defined_name_formula(std::size_t index, const std::string& formula) {
    auto names = child_named(workbook_xml_.document_element(), "definedNames");
    std::size_t i = 0;
    for (auto n : names.children()) {
        if (local_name(n.name()) != "definedName") continue;
        // With index 1 the first definedName is passed over and the second rewritten. An index
        // past the last name leaves everything as it was, workbook_changed_ included.
        if (i++ != index) continue;
        while (n.first_child()) n.remove_child(n.first_child());
        n.append_child(pugi::node_pcdata).set_value(formula.c_str());
        workbook_changed_ = true;
        return;
    }
}

Result<void> Workbook::prepare_save() {
    bool sheet_changed = false, formulas = false;
    for (auto& s : sheets_) {
        // Unchanged sheets are searched too, since their formulas may refer to cells of a changed
        // one. The search stops at the first formula found.
        formulas = formulas || has_formulas(*s);
        if (!s->changed()) continue;
        sheet_changed = true;
        pkg_->set_entry(s->part(), write_worksheet(*s));
    }
    if (styles_.changed() && !styles_part_.empty())
        pkg_->set_entry(styles_part_, styles_.serialize());
    linked_.save(*pkg_);
    if (sheet_changed || workbook_changed_) {
        auto rels = read_relationships(*pkg_, workbook_part_);
        if (!rels) return std::unexpected(rels.error());
        // Positions in the calculation chain no longer hold; the spreadsheet rebuilds it.
        if (auto* chain = find_relationship(*rels, "calcChain"))
            if (auto ok = remove_related_part(*pkg_, workbook_part_, *chain); !ok) return ok;
        if (formulas) {
            // An existing calcPr is reused with its other attributes, and fullCalcOnLoad is added
            // only when absent, because XML forbids the same attribute twice in one element.
            auto calc = insert_in_order(workbook_xml_.document_element(), "calcPr", kWorkbookOrder);
            auto full = calc.attribute("fullCalcOnLoad");
            (full ? full : calc.append_attribute("fullCalcOnLoad")).set_value("1");
            workbook_changed_ = true;
        }
    }
    // The workbook part is written last because the recalculation request above edits its tree and
    // sets the flag tested here.
    if (workbook_changed_) pkg_->set_entry(workbook_part_, serialize_xml(workbook_xml_));
    return {};
}

Result<std::string> Workbook::save_to_bytes(Deflater deflater) {
    // The changes go into the package held in memory, and the changed flags stay set, so a second
    // save writes the same parts again.
    if (auto ok = prepare_save(); !ok) return std::unexpected(ok.error());
    return pkg_->save_to_bytes(deflater);
}

}  // namespace tbn::ooxml
