#include "api/report_runs.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <exception>

#include "api/content_types.h"
#include "api/record_statements.h"
#include "auth/stored_connection.h"
#include "store/datasets.h"
#include "store/run_logs.h"
#include "store/templates.h"
#include "util/stopwatch.h"
#include "util/utf8.h"
#include "util/value.h"

namespace tbn::api {

engine::ParamValues param_values_from_json(const Json* value) {
    if (value == nullptr || !value->is_object()) return engine::ParamValues::object();
    return *value;
}

RunReportRequest read_run_request(const Json& body) {
    return RunReportRequest{int_member(body, "template_id").value_or(0),
                            param_values_from_json(find_member(body, "param_values"))};
}

std::expected<engine::TemplateRecord, ApiError> load_template_record(Db& db, std::int64_t id) {
    auto record = store::load_template_record(db, id);
    if (!record) return api_error(404, "Template not found");
    return *std::move(record);
}

engine::LoadedDatasets load_report_datasets(Db& db, const std::vector<std::string>& names,
                                            const std::vector<std::int64_t>& ids,
                                            const engine::DatasetScope& scope) {
    engine::LoadedDatasets loaded;
    auto keep = [&](std::optional<store::DatasetRecord> found) {
        if (!found || loaded.datasets.contains(found->name)) return;
        const auto source = found->datasource_id;
        if (!loaded.datasources.contains(source)) {
            if (auto settings = load_connection_settings(db, source)) {
                loaded.datasources.emplace(source, *std::move(settings));
            }
        }
        loaded.order.push_back(found->name);
        auto name = found->name;
        loaded.datasets.emplace(std::move(name), *std::move(found));
    };
    for (const auto& name : names) keep(store::find_scoped_dataset(db, name, scope));
    for (const auto id : ids) keep(store::find_scoped_dataset(db, id, scope));
    return loaded;
}

std::expected<engine::ReportRunResult, engine::ReportRunFailure> run_report_with(
    SharedDb& shared, const engine::TemplateRecord& record, const engine::ParamValues& params,
    const engine::RunUser& user, const DataDirs& dirs) {
    const Stopwatch started;
    auto request = engine::report_dataset_request(record);
    if (!request) return std::unexpected(request.error());
    engine::RunContext context{.record = record, .loaded = {}, .params = params, .dirs = dirs};
    {
        auto db = lock_db(shared);
        context.loaded = load_report_datasets(*db, request->names, request->ids,
                                              engine::DatasetScope{record.owner_id, user.is_superuser});
    }
    const auto loaded_ms = started.elapsed_ms();
    auto outcome = engine::generate_report(std::move(context));
    if (!outcome) {
        // A dataset that could not be loaded is named in the detail; the server log keeps it too.
        spdlog::warn("report run: template {} failed: {}", record.id, outcome.error().detail);
        return outcome;
    }
    auto logged = [&]() -> Result<> {
        auto db = lock_db(shared);
        return store::log_run_success(*db, record.id, record.name, outcome->param_text,
                                      utf8_lossy(outcome->output_path.string()), user.id);
    }();
    if (!logged) {
        return std::unexpected(engine::ReportRunFailure{
            engine::RunFailureKind::internal,
            fmt::format("Database error: {}", logged.error().message), true});
    }
    spdlog::info("report run: template {} -> {}: prepare {} ms, query and fill {} ms, write {} ms, "
                 "{} bytes",
                 record.id, outcome->file_name, loaded_ms + outcome->prepare_ms, outcome->fill_ms,
                 outcome->write_ms, outcome->bytes);
    return outcome;
}

std::expected<void, ApiError> log_report_run_failure(Db& db, const engine::TemplateRecord& record,
                                                     std::string_view detail,
                                                     std::int64_t owner_id) {
    if (auto logged = store::log_run_failure(db, record.id, record.name, detail, owner_id); !logged) {
        return db_error(logged.error());
    }
    return {};
}

void run_report_task(std::string task_id, engine::TemplateRecord record, engine::ParamValues params,
                     engine::RunUser user, std::filesystem::path config_db,
                     std::shared_ptr<AppState> state) {
    TaskRegistry& tasks = state->tasks;
    tasks.mark_task_running(task_id);
    tasks.finish_task_from(task_id, [&]() -> TaskOutcome {
        std::unique_ptr<SharedDb> connection;
        try {
            connection = open_config_db(config_db);
        } catch (const std::exception& e) {
            // Without its own connection the run cannot start; it must not stay "running".
            return TaskOutcomeError{std::string("Database error: ") + e.what()};
        }
        auto outcome = run_report_with(*connection, record, params, user, state->dirs);
        if (!outcome) return TaskOutcomeError{outcome.error().detail};
        tasks.mark_task_finishing(task_id);
        Json result = Json::object();
        result["download_url"] = report_download_url(outcome->file_name);
        result["file_name"] = outcome->file_name;
        return result;
    });
}

}  // namespace tbn::api
