/*
 * Reads an .xlsx package into the preview's data, ending at the first error. read_preview_workbook
 * opens the package, picks the sheet, then loads cell formats, shared strings and cells. The parts
 * a package may lack go through related_text, which answers in three ways: an error, an empty
 * optional for an absent part, or the text. Absent parts are replaced by defaults.
 */
#include "preview/xlsx_workbook.h"

#include <optional>
#include <string_view>

#include "ooxml/relationships.h"
#include "ooxml/shared_strings.h"
#include "ooxml/styles.h"
#include "ooxml/workbook_part.h"
#include "preview/xlsx_colors.h"
#include "preview/xlsx_parts.h"
#include "preview/xlsx_styles.h"

namespace tbn::preview {

namespace {

// The text of the workbook's first related part of that type; nothing when the package lacks it.
Result<std::optional<std::string>> related_text(const ooxml::ZipPackage& package,
                                                const ooxml::WorkbookPart& workbook,
                                                std::string_view type, std::string& name) {
    for (const auto& rel : workbook.rels) {
        // The first relationship with this type and a target decides. If its entry is not in the
        // package, the part counts as absent and later relationships of the type are not tried.
        if (!ooxml::has_type(rel, type) || rel.target.empty()) continue;
        if (!package.has_entry(rel.target)) return std::nullopt;
        // `name` is set only on the way to reading an entry, so a caller may use it only when it
        // got a text back.
        name = rel.target;
        auto text = read_xml_part_text(package, rel.target);
        if (!text) return std::unexpected(text.error());
        return std::optional<std::string>(*std::move(text));
    }
    return std::nullopt;
}

// The theme comes first because the colours of fonts and fills are resolved against it. A package
// without a theme part uses a default ThemeColors.
Result<std::vector<SheetCellStyle>> cell_formats(const ooxml::ZipPackage& package,
                                                 const ooxml::WorkbookPart& workbook) {
    std::string name;
    ThemeColors theme;
    auto theme_text = related_text(package, workbook, "theme", name);
    if (!theme_text) return std::unexpected(theme_text.error());
    if (*theme_text) {
        auto colors = read_theme_text(**theme_text, name);
        if (!colors) return std::unexpected(colors.error());
        theme = std::move(*colors);
    }
    auto styles_text = related_text(package, workbook, "styles", name);
    if (!styles_text) return std::unexpected(styles_text.error());
    // An empty document takes the same path as a real one and gives an empty list of formats.
    if (!*styles_text) return read_cell_formats(pugi::xml_document(), theme);
    auto styles = ooxml::StyleSheet::parse(**styles_text, name);
    if (!styles) return std::unexpected(styles.error());
    return read_cell_formats(styles->document(), theme);
}

Result<ooxml::SharedStrings> shared_strings(const ooxml::ZipPackage& package,
                                            const ooxml::WorkbookPart& workbook) {
    std::string name;
    auto text = related_text(package, workbook, "sharedStrings", name);
    if (!text) return std::unexpected(text.error());
    // A package without this part gets an empty table, not an error.
    if (!*text) return ooxml::SharedStrings();
    return ooxml::SharedStrings::parse(**text, name);
}

}  // namespace

Result<PreviewWorkbook> read_preview_workbook(const std::filesystem::path& path,
                                              const PreviewBounds& bounds) {
    auto package = ooxml::ZipPackage::open_file(path);
    if (!package) return std::unexpected(package.error());
    // Owned here, so the document read by read_workbook_part lives for as long as `workbook` is in
    // use.
    pugi::xml_document workbook_doc;
    auto workbook = ooxml::read_workbook_part(*package, workbook_doc);
    if (!workbook) return std::unexpected(workbook.error());
    const ooxml::SheetEntry* first = nullptr;
    // Sheets whose part is not in the package are passed over: if the first entry's part is
    // missing and the second's is there, the second is shown. `first` points into
    // workbook->sheets, which must not change while it is used.
    for (const auto& entry : workbook->sheets)
        if (first == nullptr && package->has_entry(entry.part)) first = &entry;
    if (first == nullptr) return fail("No worksheet");

    PreviewWorkbook out;
    auto formats = cell_formats(*package, *workbook);
    if (!formats) return std::unexpected(formats.error());
    out.formats = std::move(*formats);
    // The strings have to be ready before the sheet is read, because cells refer to them by index
    // and are resolved as the rows stream in.
    auto strings = shared_strings(*package, *workbook);
    if (!strings) return std::unexpected(strings.error());
    auto sheet_text = read_xml_part_text(*package, first->part);
    if (!sheet_text) return std::unexpected(sheet_text.error());
    auto sheet = read_worksheet(*sheet_text, first->part, *strings, bounds);
    if (!sheet) return std::unexpected(sheet.error());
    out.sheet = std::move(*sheet);
    return out;
}

}  // namespace tbn::preview
