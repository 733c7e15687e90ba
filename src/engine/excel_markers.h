// Applying one marker of an Excel template to its cell: its dataset is loaded, its options are
// applied in a fixed order, and it writes an aggregate, one value, its empty-value text, or a
// table through expansion. Runs on the caller's thread; the run data is used by one run only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/excel_expand.h"
#include "engine/expression_eval.h"
#include "engine/marker_dataset.h"
#include "util/error.h"

namespace tbn::engine {

// What marker processing needs of a run. Tests give their own; a report run wires these to the
// per-run dataset cache, the expression evaluator and the alias store.
struct ExcelRunData {
    // A null handle means no data; an error (a failing query) fails the run.
    std::function<Result<DatasetHandle>(const Marker&)> load_dataset;
    std::function<Result<std::string>(std::string_view)> render_marker_text;
    std::function<std::string(std::string_view)> eval_value_marker;
    std::function<std::string(std::string_view)> expand_aliases;
    ParamValues params = ParamValues::object();
};

// (rows added, columns added) for the markers still to come. Data conditions never fail; a
// failing query, or a table that would leave the sheet, does.
Result<ExpandCounts> process_marker(SheetRef ref, const CellMarker& cm, ExcelRunData& run);

// TRIMROUND over a whole table: every cell that reads as a number becomes its rounded text.
DataFrame trimround_dataframe(DataFrame df, std::int32_t decimals);

// "A、B和C": the texts of a column, Nulls and blank texts left out.
std::string collect_list_texts(const DataFrame& df, std::size_t column);

}  // namespace tbn::engine
