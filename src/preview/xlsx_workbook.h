// Opens an .xlsx file for the preview: the cell formats of the workbook and the first
// worksheet, read within the preview's bounds. Not shared between threads.
#pragma once

#include <filesystem>
#include <vector>

#include "preview/cell_style.h"
#include "preview/xlsx_sheet.h"
#include "util/error.h"

namespace tbn::preview {

struct PreviewWorkbook {
    std::vector<SheetCellStyle> formats;  // by a cell's style index
    PreviewSheet sheet;                   // the first worksheet in workbook order
};

// Errors: "IoError: ...", "ZipError: ...", "XmlError: ...", "Uft8Error: ...", "Unsupported cell
// error value '...'", and "No worksheet" for a workbook without one.
Result<PreviewWorkbook> read_preview_workbook(const std::filesystem::path& path,
                                              const PreviewBounds& bounds);

}  // namespace tbn::preview
