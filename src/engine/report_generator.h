// One report run: from a template record and the request's parameter values to the written
// output file and its run-log row; plus the marker and dataset steps the template routes share.
// Stateless; any thread. `generate_report` takes the configuration-database lock itself, only
// around its configuration queries, so the engine's external queries run without it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/db.h"
#include "engine/render_context.h"
#include "ooxml/workbook.h"
#include "util/json.h"

namespace tbn::engine {

struct TemplateRecord {
    std::int64_t id = 0;
    std::string name;
    std::string file_name;
    std::string file_path;
    std::string dataset_ids = "[]";
    std::string app_name;
    std::int64_t owner_id = 0;
};

struct ReportRunResult {
    std::filesystem::path output_path;
    std::string file_name;
    // An Excel run's workbook as saved, for a preview without reading the file back.
    std::shared_ptr<const ooxml::Workbook> workbook;
};

// Whose datasets a run may use: the template owner's and the shared ones, or every dataset for
// a superuser's run.
struct DatasetScope {
    std::int64_t owner_id = 0;
    bool all = false;
};

// A run refused for what it was given (a template, parameters or markers it cannot use) or one
// that failed on the server's side (files, the configuration database).
enum class RunFailureKind { refused, internal };

struct ReportRunFailure {
    RunFailureKind kind = RunFailureKind::refused;
    std::string detail;
    // The output was written but its success row could not be stored: not a failed run.
    bool output_written = false;
};

struct RunUser {
    std::int64_t id = 0;
    bool is_superuser = false;
};

std::expected<ReportRunResult, ReportRunFailure> generate_report(SharedDb& db,
                                                                 const TemplateRecord& record,
                                                                 const ParamValues& params,
                                                                 const RunUser& user);

// The template's markers by its file kind; the scanner's failure with its message.
Result<std::vector<Json>> scan_template_markers(
    const std::filesystem::path& path);

// The dataset names the markers refer to, in order of first mention (arithmetic operands too).
std::vector<std::string> referenced_dataset_names(const std::vector<Json>& markers);
void push_unique_name(std::vector<std::string>& names, std::string_view name);

// `dataset_ids` as a JSON array of integers, runs of equal ids reduced to one; else empty.
std::vector<std::int64_t> parse_dataset_ids(std::string_view text);

// The loaded datasets in the order they were added, and the two maps the engines read.
struct LoadedDatasets {
    std::vector<std::string> order;
    std::unordered_map<std::string, ReportDataset> datasets;
    std::unordered_map<std::int64_t, ConnectionSettings> datasources;
};
// Names first, then ids; the first row of a name wins. Never fails. REQUIRES: `db` locked.
LoadedDatasets load_report_datasets(Db& db, const std::vector<std::string>& names,
                                    const std::vector<std::int64_t>& ids,
                                    const DatasetScope& scope);

// Messages in parameter order; a parameter's type comes from the first dataset (in load order)
// whose SQL uses it.
std::vector<std::string> validate_report_params(const LoadedDatasets& loaded,
                                                const ParamValues& params);

Json collect_value_texts(const ParamValues& params);
Json collect_value_json(const ParamValues& params);

Result<> log_report_run_success(Db& db, std::int64_t template_id, std::string_view template_name,
                                std::string_view param_text, std::string_view output_file,
                                std::int64_t owner_id);

// The output name's parts: the cleaned stem of the template's file name and the extension of
// the engine's kind ("" for a text template without extension).
std::string output_stem(std::string_view template_file_name);
std::string output_extension(std::string_view template_file_name, std::string_view file_path);

}  // namespace tbn::engine
