/*
 * Turns a workbook already held in memory into the preview's record of formats and cells. The
 * theme, when present, is read first because the cell formats are worked out with its colours;
 * then the rows of sheet 0 are gathered in one scan, which is finished with the sheet's layout.
 * The first error ends the reading and is returned.
 */
#include "preview/filled_workbook.h"

#include <string>

#include "preview/xlsx_colors.h"
#include "preview/xlsx_styles.h"

namespace tbn::preview {

namespace {

Result<std::vector<SheetCellStyle>> cell_formats(const ooxml::Workbook& book) {
    auto theme_text = book.related_part_text("theme");
    if (!theme_text) return std::unexpected(theme_text.error());
    ThemeColors theme;
    // Without theme text the default-constructed colours are used; that is no error.
    if (*theme_text) {
        auto colors = read_theme_text((*theme_text)->text, (*theme_text)->name);
        if (!colors) return std::unexpected(colors.error());
        theme = std::move(*colors);
    }
    return read_cell_formats(book.styles().document(), theme);
}

}  // namespace

Result<PreviewWorkbook> read_filled_workbook(const ooxml::Workbook& book,
                                             const PreviewBounds& bounds) {
    const ooxml::Worksheet* sheet = book.sheet(0);
    if (sheet == nullptr) return fail("No worksheet");
    auto formats = cell_formats(book);
    if (!formats) return std::unexpected(formats.error());
    SheetScan scan(bounds);
    for (const ooxml::Row& row : sheet->rows()) scan_row(scan, row, book.shared_strings());
    auto read = finish_preview_sheet(std::move(scan), sheet_layout(*sheet), bounds);
    if (!read) return std::unexpected(read.error());
    return PreviewWorkbook{*std::move(formats), *std::move(read)};
}

}  // namespace tbn::preview
