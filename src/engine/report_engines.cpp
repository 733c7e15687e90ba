#include "engine/report_engines.h"

#include "engine/docx_package.h"
#include "engine/marker_parser.h"
#include "engine/report_engine.h"
#include "engine/text_engine.h"

namespace tbn::engine {

Result<std::vector<nlohmann::ordered_json>> scan_markers_of_kind(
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

Result<std::string> render_report_of_kind(TemplateKind kind,
                                          const std::filesystem::path& template_path,
                                          const RenderContext& context) {
    switch (kind) {
        case TemplateKind::Word:
            return render_docx_report(template_path, context);
        case TemplateKind::Text:
            return render_text_report(template_path, context);
        case TemplateKind::Excel:
            break;
    }
    return render_excel_report(template_path, context);
}

}  // namespace tbn::engine
