// The Excel workbook engine's entry points for the report generator and the template endpoints:
// fill a template for one run and return the workbook's bytes, or list a template's markers.
// Each call works on its own workbook; calls may run on several threads at once.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/marker_parser.h"
#include "engine/render_context.h"
#include "ooxml/workbook.h"
#include "util/error.h"

namespace tbn::engine {

// Every dataset's query runs once per call, however many markers name it.
Result<std::string> render_excel_report(const std::filesystem::path& template_path,
                                        const RenderContext& context);
// The filled workbook as saved, with the saved bytes: what a run's preview reads.
struct SavedWorkbook {
    std::string bytes;
    std::shared_ptr<ooxml::Workbook> book;
};
Result<SavedWorkbook> render_excel_workbook(const std::filesystem::path& template_path,
                                            const RenderContext& context);
// The same for a template already opened.
Result<SavedWorkbook> render_excel_workbook(ooxml::Workbook book, const RenderContext& context);
Result<std::vector<Marker>> scan_excel_template_markers(const std::filesystem::path& template_path);

}  // namespace tbn::engine
