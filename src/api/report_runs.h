// The steps the report run routes share: reading a run request, loading the template record and
// the run's datasets, one run from its context to its run-log row, the failed-run row, and the
// background run's thread body. Stateless; the functions taking a `Db&` need it locked by the
// caller.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/handler.h"
#include "engine/report_generator.h"

namespace tbn::api {

struct RunReportRequest {
    std::int64_t template_id = 0;
    engine::ParamValues params = engine::ParamValues::object();
};
RunReportRequest read_run_request(const Json& body);
// The body's `param_values` when it is an object (a copy, in its order), else an empty object.
engine::ParamValues param_values_from_json(const Json* value);

// 404 "Template not found" for a missing or unreadable row.
std::expected<engine::TemplateRecord, ApiError> load_template_record(Db& db, std::int64_t id);

// Names first, then ids; the first row of a name wins, settings are loaded once per data source
// and a data source that cannot be loaded leaves its datasets without settings. Never fails.
engine::LoadedDatasets load_report_datasets(Db& db, const std::vector<std::string>& names,
                                            const std::vector<std::int64_t>& ids,
                                            const engine::DatasetScope& scope);

// One run: the datasets loaded under the lock, the fill and the external queries without it,
// then the success row under it again; the output goes to the reports folder of `dirs`.
std::expected<engine::ReportRunResult, engine::ReportRunFailure> run_report_with(
    SharedDb& db, const engine::TemplateRecord& record, const engine::ParamValues& params,
    const engine::RunUser& user, const DataDirs& dirs);

// The "failed" row of a synchronous run; the insert's failure is the 500 answer.
std::expected<void, ApiError> log_report_run_failure(Db& db, const engine::TemplateRecord& record,
                                                     std::string_view detail,
                                                     std::int64_t owner_id);

// The background run: its own connection, progress in the registry, the outcome stored there.
void run_report_task(std::string task_id, engine::TemplateRecord record, engine::ParamValues params,
                     engine::RunUser user, std::filesystem::path config_db,
                     std::shared_ptr<AppState> state);

}  // namespace tbn::api
