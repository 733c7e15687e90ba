// The one place where the report road meets the document engines: a template's kind, and the
// opening, scan and fill of each kind. Stateless; any thread (each call works on its own
// document).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/docx_package.h"
#include "engine/marker_parser.h"
#include "engine/render_context.h"
#include "ooxml/workbook.h"
#include "util/error.h"
#include "util/template_kind.h"

namespace tbn::engine {

struct TextTemplate {
    std::string bytes;
};
// A template read and parsed once, so that a run scans and fills the same document.
using OpenedTemplate = std::variant<ooxml::Workbook, DocxTemplate, TextTemplate>;

// The error is the reader's message.
Result<OpenedTemplate> open_template_of_kind(TemplateKind kind,
                                             const std::filesystem::path& template_path);

// The markers of an opened template.
std::vector<Marker> opened_template_markers(OpenedTemplate& opened);

// The template's markers; the error is the scanner's message.
Result<std::vector<Marker>> scan_markers_of_kind(TemplateKind kind,
                                                 const std::filesystem::path& template_path);

struct RenderedReport {
    std::string bytes;  // a text template's text
    // A workbook output as saved, so that its preview needs no reading back; null otherwise.
    std::shared_ptr<const ooxml::Workbook> workbook;
    // What the run tells beside its output: a dataset whose rows were cut, one text each.
    std::vector<std::string> warnings;
};

// The filled output; the error is the engine's message.
Result<RenderedReport> render_opened_template(OpenedTemplate opened, const RenderContext& context);

}  // namespace tbn::engine
