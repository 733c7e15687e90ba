#include "engine/report_engines.h"

#include "engine/docx_package.h"
#include "engine/marker_parser.h"
#include "engine/excel_engine.h"
#include "engine/text_engine.h"

namespace tbn::engine {

Result<std::vector<Marker>> scan_markers_of_kind(
    TemplateKind kind, const std::filesystem::path& template_path) {
    switch (kind) {
        case TemplateKind::Word:
            return scan_docx_template_markers(template_path);
        case TemplateKind::Text:
            return scan_text_template_markers(template_path);
        case TemplateKind::Excel:
            break;
    }
    return scan_excel_template_markers(template_path);
}

Result<RenderedReport> render_report_of_kind(TemplateKind kind,
                                             const std::filesystem::path& template_path,
                                             const RenderContext& context) {
    Result<std::string> bytes;
    switch (kind) {
        case TemplateKind::Word:
            bytes = render_docx_report(template_path, context);
            break;
        case TemplateKind::Text:
            bytes = render_text_report(template_path, context);
            break;
        case TemplateKind::Excel: {
            auto saved = render_excel_workbook(template_path, context);
            if (!saved) return std::unexpected(saved.error());
            return RenderedReport{std::move(saved->bytes), std::move(saved->book)};
        }
    }
    if (!bytes) return std::unexpected(bytes.error());
    return RenderedReport{*std::move(bytes), nullptr};
}

}  // namespace tbn::engine
