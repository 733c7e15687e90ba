/*
 * Sends each template kind to its own engine. Opening yields a variant holding the parsed
 * document, and the marker scan and the fill both work from that variant, so a run can open once,
 * scan, and then hand the document over for rendering. Rendering consumes the document and shares
 * one dataset cache for the whole run, from which the row-cut warnings are taken at the end.
 */
#include "engine/report_engines.h"

#include "engine/excel_engine.h"
#include "engine/excel_fill.h"
#include "engine/text_engine.h"
#include "util/whole_file.h"

namespace tbn::engine {
namespace {

// Merges the call operators of several lambdas into one object, so std::visit picks the lambda by
// the type held. An alternative added to the variant without a matching lambda fails to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

Result<OpenedTemplate> open_template_of_kind(TemplateKind kind,
                                             const std::filesystem::path& template_path) {
    switch (kind) {
        case TemplateKind::Word: {
            auto opened = open_docx_template(template_path);
            if (!opened) return std::unexpected(opened.error());
            return OpenedTemplate{*std::move(opened)};
        }
        case TemplateKind::Text: {
            auto bytes = read_whole_file(template_path);
            if (!bytes) return std::unexpected(bytes.error());
            return OpenedTemplate{TextTemplate{*std::move(bytes)}};
        }
        // Leaves the switch for the workbook reader below, which is also where a value matching no
        // case would end up.
        case TemplateKind::Excel: break;
    }
    auto book = ooxml::Workbook::open_file(template_path);
    if (!book) return std::unexpected(book.error());
    return OpenedTemplate{*std::move(book)};
}

std::vector<Marker> opened_template_markers(OpenedTemplate& opened) {
    return std::visit(
        Overloaded{[](ooxml::Workbook& book) { return list_workbook_markers(book); },
                   [](DocxTemplate& docx) { return docx_document_markers(docx.document_xml); },
                   [](TextTemplate& text) { return text_template_markers(text.bytes); }},
        opened);
}

// The opened document is discarded on return. A caller that also renders saves a second read by
// opening once and calling opened_template_markers on the result.
Result<std::vector<Marker>> scan_markers_of_kind(TemplateKind kind,
                                                 const std::filesystem::path& template_path) {
    auto opened = open_template_of_kind(kind, template_path);
    if (!opened) return std::unexpected(opened.error());
    return opened_template_markers(*opened);
}

namespace {

// Takes the document by value because the workbook and Word branches move it into their engines;
// the text branch only reads its bytes. The warnings are left empty for the caller to fill.
Result<RenderedReport> render_with_cache(OpenedTemplate opened, const RenderContext& context,
                                         DatasetCache& cache) {
    if (auto* book = std::get_if<ooxml::Workbook>(&opened)) {
        auto saved = render_excel_workbook(std::move(*book), context, cache);
        if (!saved) return std::unexpected(saved.error());
        // Only this branch returns the saved workbook next to its bytes; Word and text output
        // carry a null pointer instead.
        return RenderedReport{std::move(saved->bytes), std::move(saved->book), {}};
    }
    auto bytes =
        std::holds_alternative<DocxTemplate>(opened)
            ? render_docx_template(std::get<DocxTemplate>(std::move(opened)), context, cache)
            : render_text_template(std::get<TextTemplate>(opened).bytes, context, cache);
    if (!bytes) return std::unexpected(bytes.error());
    return RenderedReport{*std::move(bytes), nullptr, {}};
}

}  // namespace

Result<RenderedReport> render_opened_template(OpenedTemplate opened, const RenderContext& context) {
    // Created anew for each call, so no dataset result passes from one run to the next.
    DatasetCache cache;
    auto rendered = render_with_cache(std::move(opened), context, cache);
    if (!rendered) return rendered;
    // Has to follow the rendering, since the cache knows which datasets were cut only once they
    // have been read. A failed run returns before this and reports only its error.
    for (const auto& name : cache.cut_datasets())
        rendered->warnings.push_back(row_cut_warning(name));
    return rendered;
}

}  // namespace tbn::engine
