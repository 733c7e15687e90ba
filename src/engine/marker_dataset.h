// Turning a marker into data: the per-run dataset loader and the value steps every engine shares
// (empty-value text, VALUE selection, rendering a marker written inside an option argument).
// `DatasetCache` belongs to one run and is not thread-safe; everything else is stateless.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/alias_util.h"
#include "engine/marker_options.h"
#include "engine/marker_parser.h"
#include "engine/render_context.h"
#include "util/dataframe.h"
#include "util/error.h"
#include "util/value.h"

namespace tbn::engine {

// A query result is cut to this many rows; the connector reads one more, which tells a cut
// table from one of exactly this size, and holds no more.
inline constexpr std::size_t kMarkerRowLimit = 10000;

// A loaded dataset, columns renamed to their aliases. A frame without rows is a dataset of the
// run whose query found nothing: its markers give their empty text, not their own.
struct LoadedDataset {
    DataFrame frame;
    ColumnAliasMap aliases;
    bool cut = false;  // the query found more than kMarkerRowLimit rows
};

// What a run says of a dataset whose rows were cut: the report is not the whole query.
std::string row_cut_warning(std::string_view dataset);

// Null when the run has no dataset of that name (or the name is empty): its markers stay as
// written, the one trace of a misspelt name. Shared and immutable: engines copy the frame to
// change it.
using DatasetHandle = std::shared_ptr<const LoadedDataset>;

// True when the handle holds a dataset whose query found no rows.
bool has_no_rows(const DatasetHandle& handle);

// The outcome of each dataset of one run, keyed by dataset name, so that every dataset's query
// runs once per run however many markers name it.
class DatasetCache {
  public:
    const Result<DatasetHandle>* find(const std::string& name) const;
    const Result<DatasetHandle>& store(const std::string& name, Result<DatasetHandle> outcome);
    // The datasets whose rows were cut, in the order they were loaded.
    const std::vector<std::string>& cut_datasets() const { return cut_; }

  private:
    std::unordered_map<std::string, Result<DatasetHandle>> entries_;
    std::vector<std::string> cut_;
};

// Whether the run has a dataset of that name, without loading it.
bool run_knows_dataset(const RenderContext& context, const std::string& name);

// The dataset the marker names (only `dataset_name` is read), loaded once per run through
// `cache`. A name the run does not know gives a null handle and one warning line in the server
// log per run; a failing query, a missing data source or one no connector serves give an error
// naming the dataset, and the caller fails the run with it rather than showing an empty result.
Result<DatasetHandle> load_marker_dataset(const Marker& marker, const RenderContext& context,
                                          DatasetCache& cache);

// A value reference written `dataset.value("column")` ("value" in any case, the column quoted
// or not): the column of the dataset's first row.
struct DatasetValueReference {
    std::string dataset;
    std::string column;
};
std::optional<DatasetValueReference> read_dataset_value_reference(std::string_view expression);
// The same, or `dataset.column`: a value reference to one column of the first row.
std::optional<DatasetValueReference> read_dataset_field(std::string_view expression);
// Its cell as text (a NULL cell and a dataset without rows give the empty text); none when the
// run has no such dataset or it has rows but no such column (the marker then stays as written,
// as in a workbook). Fails only with a failing load.
Result<std::optional<std::string>> dataset_value_text(const DatasetValueReference& reference,
                                                      const RenderContext& context,
                                                      DatasetCache& cache);

// A marker that only names a dataset, for loading a dataset by name.
Marker marker_for_dataset(std::string_view name);

// The value of the first marker of `text` as text (the text itself when it holds no marker);
// the empty text where no value is found. Fails only with a failing query.
Result<std::string> render_marker_text(std::string_view text, const RenderContext& context,
                                       DatasetCache& cache);

// The value of a marker text, or the error of a failing query.
using MarkerTextRenderer = std::function<Result<std::string>(std::string_view)>;

// The marker's ADD, SUBTRACT, MULTI and DIV calls in written order. An operand is the first
// argument read as a number (0 when it does not read or is missing); an argument holding both "."
// and "(" is rendered as a value marker first. Fails only with a failing query.
Result<std::vector<ArithmeticStep>> marker_arithmetic_steps(const Marker& marker,
                                                            const MarkerTextRenderer& render);
// The same, rendering through `render_marker_text`.
Result<std::vector<ArithmeticStep>> marker_arithmetic_steps(const Marker& marker,
                                                            const RenderContext& context,
                                                            DatasetCache& cache);

// The empty-value text E of a marker as the Excel engine forms it: EMPTY's first argument (empty
// without one), else "-" for a dash word, else "0" for a zero word (in `expand_type` or
// `empty_type`), else empty.
std::string empty_value_text(const Marker& marker);

// E as the Word and text engines form it: the same, but the words count only in `expand_type`
// (a dash or zero written beside a fill word gives no E there).
std::string text_empty_value_text(const Marker& marker);

// Null and the empty String become String `empty_text` when that is not empty.
Value value_or_empty(const Value& value, std::string_view empty_text);

// The text a report shows for a value: nothing for Null (never "None"), else its text form.
std::string value_to_report_text(const Value& value);

// VALUE: the other of the first two columns in the last row whose key-column text equals the
// trimmed key (key_column 0 or 1); the first cell for an empty key. A key that matches no row
// but names a column (through `aliases`) gives that column of the first row; else Null.
Value select_marker_value(const DataFrame& df, std::string_view key, int key_column,
                          const ColumnAliasMap& aliases = {});

}  // namespace tbn::engine
