#include "api/report_runs.h"

#include "api/content_types.h"
#include "api/param_values.h"
#include "api/record_statements.h"

namespace tbn::api {

RunReportRequest read_run_request(const Json& body) {
    return RunReportRequest{int_member(body, "template_id").value_or(0),
                            param_values_from_json(find_member(body, "param_values"))};
}

void run_report_task(std::string task_id, service::PreparedRun run, std::filesystem::path config_db,
                     std::shared_ptr<AppState> state) {
    TaskRegistry& tasks = state->tasks;
    tasks.mark_task_running(task_id);
    tasks.finish_task_from(task_id, [&]() -> TaskOutcome {
        // A run that cannot start must not stay "running".
        auto outcome = service::run_prepared_alone(config_db, state->dirs, run);
        if (!outcome) return TaskOutcomeError{outcome.error().message};
        tasks.mark_task_finishing(task_id);
        Json result = Json::object();
        result["download_url"] = report_download_url(outcome->file_name);
        result["file_name"] = outcome->file_name;
        // What the run warned of (a dataset's rows cut), as in the synchronous answer.
        if (!outcome->warnings.empty()) result["warnings"] = outcome->warnings;
        return result;
    });
}

}  // namespace tbn::api
