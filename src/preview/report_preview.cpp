/*
 * Makes the preview of a finished run, either from the workbook the run still holds or by reading
 * the output file back by its kind. Errors and standard exceptions on both ways become a preview
 * whose content tells of the failure, so the caller has no error to handle. The result either owns
 * a sheet that writes its formatting on demand or carries the formatting as text, and the two
 * write methods choose between them.
 */
#include "preview/report_preview.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/docx_package.h"
#include "preview/filled_workbook.h"
#include "preview/workbook_preview.h"
#include "util/template_kind.h"
#include "util/text_decode.h"
#include "util/value.h"
#include "util/whole_file.h"

namespace tbn::preview {

namespace {

ReportPreview text_preview(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return failure_preview(bytes.error().message);
    ReportPreview preview;
    preview.content = decode_preview_text(*bytes);
    return preview;
}

}  // namespace

ReportPreview failure_preview(const std::string& message) {
    ReportPreview preview;
    preview.content = "(Preview generation failed: " + message + ")";
    return preview;
}

namespace {

ReportPreview preview_by_kind(const std::filesystem::path& output, TemplateKind kind) {
    switch (kind) {
        case TemplateKind::Excel: {
            auto preview = read_workbook_preview(output);
            return preview ? std::move(*preview) : failure_preview(preview.error().message);
        }
        case TemplateKind::Word: {
            auto text = engine::docx_preview(output);
            if (!text) return failure_preview(text.error().message);
            ReportPreview preview;
            preview.content = std::move(*text);
            return preview;
        }
        // Leaves the switch for the plain text reading below, which also takes any value not
        // listed.
        case TemplateKind::Text: break;
    }
    return text_preview(output);
}

ReportPreview preview_of_kind(const std::filesystem::path& output, TemplateKind kind) {
    try {
        return preview_by_kind(output, kind);
    } catch (const std::exception& e) {  // out of memory on a huge output, for one
        return failure_preview(e.what());
    }
}

}  // namespace

StagedPreview stage_run_preview(engine::ReportRunResult& result) {
    // With no workbook in hand the saved file is read; the null sheet means the formatting text in
    // the preview is used.
    if (!result.workbook) {
        return StagedPreview{preview_of_kind(result.output_path, result.kind), nullptr};
    }
    try {
        // Owned by this block from here on, so the workbook is freed even when reading throws.
        auto book = std::move(result.workbook);
        auto read = read_filled_workbook(*book, PreviewBounds{});
        // Freed before the staging below, so that the workbook and the staged sheet do not fill
        // memory together. Nothing in `read` may therefore refer to the workbook.
        book.reset();
        if (!read) return StagedPreview{failure_preview(read.error().message), nullptr};
        return stage_workbook_preview(*std::move(read));
    } catch (const std::exception& e) {
        return StagedPreview{failure_preview(e.what()), nullptr};
    }
}

void StagedPreview::write_formatting(TextSpool& out) const {
    if (sheet) return sheet->write(out);
    out.text() += preview.formatting.text;
}

void StagedPreview::write_excel_html(TextSpool& out) const {
    if (sheet) return sheet->write_excel_html(out);
    const auto html = json_member_text(preview.formatting.text, "excelHtml");
    // The fallback is two quote characters, an empty JSON string, so the answer is still valid
    // JSON.
    out.text() += html ? *html : std::string_view(R"("")");
}

}  // namespace tbn::preview
