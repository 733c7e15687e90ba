// The preview of a finished workbook: the first worksheet's display texts (number formats
// applied), its cell styles, merged ranges, column widths and an HTML rendering. Pure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

#include "ooxml/workbook.h"
#include "preview/report_preview.h"
#include "preview/xlsx_sheet.h"
#include "preview/xlsx_workbook.h"
#include "util/error.h"

namespace tbn::preview {

// The texts of the sheet's used range; the window is bounded (see `PreviewBounds`).
Result<ReportPreview> read_workbook_preview(const std::filesystem::path& path,
                                            const PreviewBounds& bounds = {});

// The preview of a workbook read by either reader; its cells' texts move into the preview.
ReportPreview render_workbook_preview(PreviewWorkbook& book);

// The same with the formatting left to be written (see `StagedPreview`); takes the book.
StagedPreview stage_workbook_preview(PreviewWorkbook book);

// The same for a workbook held in memory, as its saved file would show (see filled_workbook.h).
Result<ReportPreview> read_workbook_preview(const ooxml::Workbook& book,
                                            const PreviewBounds& bounds = {});

// "B12" gives (2, 12), "AA3" (27, 3), "c" (3, 1): (column, row); never fails.
std::pair<std::int64_t, std::int64_t> parse_cell_ref(std::string_view ref);

}  // namespace tbn::preview
