// Filling a whole workbook: every marker of every sheet is found first, then processed in cell
// order, later markers moving with the rows and columns that earlier ones inserted. Listing the
// markers of a template without filling it. Runs on the caller's thread.
#pragma once

#include <vector>

#include "engine/excel_markers.h"
#include "ooxml/workbook.h"
#include "util/error.h"

namespace tbn::engine {

// The markers of one sheet in processing order, aliases expanded.
std::vector<CellMarker> discover_sheet_markers(const ooxml::Worksheet& ws, ExcelRunData& run);

// Fails with the first marker's failure, naming its sheet and template cell.
Result<void> fill_workbook(ooxml::Workbook& book, ExcelRunData& run);

// Every marker with its template cell as `cell_ref`; aliases as written.
std::vector<Marker> list_workbook_markers(ooxml::Workbook& book);

}  // namespace tbn::engine
