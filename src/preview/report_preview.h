// What a report run shows of the output it wrote: cell texts, styles and HTML of a workbook, the
// text of a Word document, or the decoded text of any other file. Stateless; any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/report_generator.h"
#include "ooxml/workbook.h"
#include "util/error.h"
#include "util/json.h"
#include "util/json_text.h"
#include "util/text_spool.h"

namespace tbn::preview {

// `rows` and `formatting` are kept as JSON text: they go to the answer as they are. A workbook's
// formatting leaves room in its buffer for the rest of such an answer.
struct ReportPreview {
    std::string content;
    std::vector<std::string> columns;
    JsonText rows{"[]"};        // an array; for a workbook, one array of texts per row
    JsonText formatting{"{}"};  // an object; for a workbook, styles, merges, widths, size, HTML
};

// A workbook's formatting object, written when asked: for a large sheet it runs to tens of
// megabytes, which an answer writes in pieces rather than holding whole.
class SheetFormatting {
  public:
    virtual ~SheetFormatting() = default;
    // The object, as `ReportPreview::formatting` holds it.
    virtual void write(TextSpool& out) const = 0;
    // Its "excelHtml" member's value: a JSON string.
    virtual void write_excel_html(TextSpool& out) const = 0;
};

// A preview whose formatting is written into the answer: by `sheet` when set, else it is
// `preview.formatting` as it stands.
struct StagedPreview {
    ReportPreview preview;
    std::unique_ptr<const SheetFormatting> sheet;

    void write_formatting(TextSpool& out) const;
    // `""` when the formatting has no HTML.
    void write_excel_html(TextSpool& out) const;
};

// The preview of what a run wrote, with a workbook's formatting left to be written: from the
// workbook an Excel run holds, else from the saved file by the run's kind. Takes the workbook out
// of `result`, so it goes once its cells are read. Never fails: an output that cannot be read
// back gives "(Preview generation failed: ...)".
StagedPreview stage_run_preview(engine::ReportRunResult& result);

// For tests only: the preview of an output that cannot be read back, which runs reach through
// `stage_run_preview`.
ReportPreview failure_preview(const std::string& message);

}  // namespace tbn::preview
