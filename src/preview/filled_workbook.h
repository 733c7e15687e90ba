// The preview's reading of a workbook held in memory, such as the one a report run just filled
// and saved: the first worksheet's cells and layout and the cell formats, exactly as reading the
// saved file back would give them, without unpacking or parsing it. Not shared between threads.
#pragma once

#include "ooxml/workbook.h"
#include "preview/xlsx_workbook.h"
#include "util/error.h"

namespace tbn::preview {

// Errors: "No worksheet", "Unsupported cell error value '...'" within the window, and the theme
// part's "ZipError: ...", "Uft8Error: ..." or "XmlError: ...".
Result<PreviewWorkbook> read_filled_workbook(const ooxml::Workbook& book,
                                             const PreviewBounds& bounds);

}  // namespace tbn::preview
