#include "engine/excel_engine.h"

#include "engine/alias_manager.h"
#include "engine/excel_fill.h"
#include "engine/marker_dataset.h"
#include "engine/sql_resolve.h"

namespace tbn::engine {

namespace {

Result<void> fill_with_context(ooxml::Workbook& book, const RenderContext& context) {
    DatasetCache cache;
    ExcelRunData run{
        .load_dataset = [&](const Marker& m) { return load_marker_dataset(m, context, cache); },
        .render_marker_text =
            [&](std::string_view text) { return render_marker_text(text, context, cache); },
        .eval_value_marker =
            [&](std::string_view text) { return eval_value_marker(text, context.shown()); },
        .expand_aliases =
            [&](std::string_view text) { return expand_marker_aliases(context.alias_store, text); },
        .params = context.params,
    };
    return fill_workbook(book, run);
}

}  // namespace

Result<SavedWorkbook> render_excel_workbook(ooxml::Workbook book, const RenderContext& context) {
    if (auto filled = fill_with_context(book, context); !filled)
        return std::unexpected(filled.error());
    // A run's output is written anew every time and nothing fixes its compressed bytes.
    auto bytes = book.save_to_bytes(ooxml::Deflater::libdeflate);
    if (!bytes) return std::unexpected(bytes.error());
    return SavedWorkbook{*std::move(bytes), std::make_shared<ooxml::Workbook>(std::move(book))};
}

Result<SavedWorkbook> render_excel_workbook(const std::filesystem::path& template_path,
                                            const RenderContext& context) {
    auto book = ooxml::Workbook::open_file(template_path);
    if (!book) return std::unexpected(book.error());
    return render_excel_workbook(*std::move(book), context);
}

Result<std::string> render_excel_report(const std::filesystem::path& template_path,
                                        const RenderContext& context) {
    auto saved = render_excel_workbook(template_path, context);
    if (!saved) return std::unexpected(saved.error());
    return std::move(saved->bytes);
}

Result<std::vector<Marker>> scan_excel_template_markers(
    const std::filesystem::path& template_path) {
    auto book = ooxml::Workbook::open_file(template_path);
    if (!book) return std::unexpected(book.error());
    return list_workbook_markers(*book);
}

}  // namespace tbn::engine
