// The Excel workbook engine's entry points for the report generator and the template endpoints:
// fill a template for one run and return the workbook's bytes, or list a template's markers.
// Each call works on its own workbook; calls may run on several threads at once.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/marker_dataset.h"
#include "engine/marker_parser.h"
#include "engine/render_context.h"
#include "ooxml/workbook.h"
#include "util/error.h"

namespace tbn::engine {

// The filled workbook as saved, with the saved bytes: what a run's preview reads.
struct SavedWorkbook {
    std::string bytes;
    std::shared_ptr<ooxml::Workbook> book;
};
// Fills an opened template; every dataset's query runs once per run (through `cache`), however
// many markers name it.
Result<SavedWorkbook> render_excel_workbook(ooxml::Workbook book, const RenderContext& context,
                                            DatasetCache& cache);

}  // namespace tbn::engine
