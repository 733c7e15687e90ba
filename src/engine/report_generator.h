// One report run: from a finished run context (the template record, its datasets as the caller
// loaded them, the request's parameter values) to the written output file; plus the marker and
// dataset steps the template routes share. Stateless; any thread; never touches the
// configuration database.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/declared_params.h"
#include "engine/marker_parser.h"
#include "engine/render_context.h"
#include "engine/report_engines.h"
#include "ooxml/workbook.h"
#include "store/run_records.h"
#include "util/error.h"
#include "util/json.h"

namespace tbn::engine {

using TemplateRecord = store::TemplateRecord;
using DatasetScope = store::DatasetScope;

struct ReportRunResult {
    std::filesystem::path output_path;
    std::string file_name;
    TemplateKind kind = TemplateKind::Excel;  // the template's, which the output has too
    std::string param_text;                   // the parameter values as the run-log row keeps them
    long long fill_ms = 0, write_ms = 0;
    std::size_t bytes = 0;
    // An Excel run's workbook as saved, for a preview without reading the file back.
    std::shared_ptr<const ooxml::Workbook> workbook;
    // What the answer and the run log tell beside the output (a dataset whose rows were cut).
    std::vector<std::string> warnings;
};

// The datasets a template's markers name, in order of first mention, and its dataset ids; the
// parameters its markers refer to between "|"; and the template as it was read for them, which
// the run fills.
struct DatasetRequest {
    std::vector<std::string> names;
    std::vector<std::int64_t> ids;
    std::vector<ParamSpec> marker_params;
    OpenedTemplate opened;
};

struct RunUser {
    std::int64_t id = 0;
    bool is_superuser = false;
};

// The loaded datasets in the order they were added, and the two maps the engines read.
struct LoadedDatasets {
    std::vector<std::string> order;
    std::unordered_map<std::string, ReportDataset> datasets;
    std::unordered_map<std::int64_t, ConnectionSettings> datasources;
};

// Everything one run reads, loaded by the caller.
struct RunContext {
    TemplateRecord record;
    LoadedDatasets loaded;
    ParamValues params;
    store::DataDirs dirs;  // the reports folder, the parameter cache and the alias store
    // The parameters the markers refer to; with those of the datasets' SQL they are the ones
    // the template declares, which its text shows as empty when the request leaves them out.
    std::vector<ParamSpec> marker_params;
    OpenedTemplate opened;      // from the dataset request: a run reads its template once
    QueryStop* stop = nullptr;  // as in RenderContext
    std::size_t result_bytes = ResultBounds{}.bytes;  // each dataset result's byte budget
};

// The first step of a run: the template opened and its markers scanned for the datasets to
// load. A run is refused (`ErrorKind::Refused`) for what it was given (a template, parameters
// or markers it cannot use) and fails on the server's side (files) as `ErrorKind::Failure`.
Result<DatasetRequest> report_dataset_request(const TemplateRecord& record);
// The values a run fills with (nulls as the empty text), checked against the declarations of
// the template's datasets, which it keeps for the fill.
struct CheckedParams {
    ParamValues values;
    DeclaredParams declared;
};
// Refused, "Parameter validation failed: …", with every message in parameter order.
Result<CheckedParams> check_run_params(const RunContext& context);
// The run itself, once its values passed `check_run_params`: the output filled and written under
// a new name. The caller stores the values in the parameter cache and the success row.
Result<ReportRunResult> generate_report(RunContext context, CheckedParams checked);

// A stored template's markers, by the kind its record holds; the scanner's failure with its
// message.
Result<std::vector<Marker>> scan_template_markers(const TemplateRecord& record);
// An uploaded file's markers, its kind told by its name: for the edges where a file becomes a
// template (a package's import, the demo seeding) alone.
Result<std::vector<Marker>> scan_template_markers(const std::filesystem::path& path);

// The request's values with each JSON null as the empty text: null counts as a value left empty.
ParamValues with_null_values_empty(ParamValues params);
// For tests only, a step of `generate_report`: `params` followed by each name of `declared`
// that it lacks, with the empty text.
ParamValues with_declared_params(ParamValues params, const std::vector<std::string>& declared);

// The dataset names the markers refer to, in order of first mention (arithmetic operands too).
std::vector<std::string> referenced_dataset_names(const std::vector<Marker>& markers);
void push_unique_name(std::vector<std::string>& names, std::string_view name);

// `dataset_ids` as a JSON array of integers, runs of equal ids reduced to one; else empty.
std::vector<std::int64_t> parse_dataset_ids(std::string_view text);

// The SQL of the loaded datasets in load order, for `declared_params`.
std::vector<std::string_view> dataset_queries(const LoadedDatasets& loaded);

Json collect_value_texts(const ParamValues& params);
// For tests only, a step of `run_log_params`.
Json collect_value_json(const ParamValues& params);

// The run log keeps at most this many characters of any one text, the mark included.
inline constexpr std::size_t kRunLogTextChars = 10000;
// The text as the run log keeps it: a longer one cut, ending in "…".
std::string run_log_text(std::string_view text);
// For tests only, a step of `generate_report`: the parameter values as the run log keeps them,
// `collect_value_json` with each text cut.
std::string run_log_params(const ParamValues& params);

// For tests only, steps of `generate_report`: the output name's parts, the cleaned stem of the
// template's file name and the extension of the template's kind ("" for a text template without
// extension).
std::string output_stem(std::string_view template_file_name);
std::string output_extension(std::string_view template_file_name, TemplateKind kind);

}  // namespace tbn::engine
