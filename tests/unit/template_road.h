// A template filled as a run fills it: opened by its kind, then rendered, through the report
// road's own entries.
#pragma once

#include <filesystem>
#include <string>

#include "engine/report_engines.h"

namespace tbn::engine {

inline Result<std::string> render_template_file(TemplateKind kind,
                                                const std::filesystem::path& template_path,
                                                const RenderContext& context) {
    auto opened = open_template_of_kind(kind, template_path);
    if (!opened) return std::unexpected(opened.error());
    auto rendered = render_opened_template(*std::move(opened), context);
    if (!rendered) return std::unexpected(rendered.error());
    return std::move(rendered->bytes);
}

}  // namespace tbn::engine
