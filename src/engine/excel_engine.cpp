/*
 * Fills an opened workbook with one run's data, then saves it and returns the bytes together with
 * the filled workbook. The filling code sees the render context and dataset cache only through the
 * callbacks and parameters bundled here.
 */
#include "engine/excel_engine.h"

#include "engine/alias_manager.h"
#include "engine/excel_fill.h"
#include "engine/marker_dataset.h"
#include "engine/sql_resolve.h"

namespace tbn::engine {

namespace {

Result<void> fill_with_context(ooxml::Workbook& book, const RenderContext& context,
                               DatasetCache& cache) {
    // The callbacks hold context and cache by reference, so run must not outlive this call.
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

Result<SavedWorkbook> render_excel_workbook(ooxml::Workbook book, const RenderContext& context,
                                            DatasetCache& cache) {
    // The workbook is this call's own object, so a failure part way through discards the partly
    // filled state with it.
    if (auto filled = fill_with_context(book, context, cache); !filled)
        return std::unexpected(filled.error());
    // A run's output is written anew every time and nothing fixes its compressed bytes.
    auto bytes = book.save_to_bytes(ooxml::Deflater::libdeflate);
    if (!bytes) return std::unexpected(bytes.error());
    return SavedWorkbook{*std::move(bytes), std::make_shared<ooxml::Workbook>(std::move(book))};
}

}  // namespace tbn::engine
