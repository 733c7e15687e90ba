/*
 * Answers the read-only requests about report runs: tasks from the registry in the shared state,
 * log rows from the database and files from the reports directory. The caller is passed to the
 * services' visibility rules in each case, and a single task or file that is hidden gets the same
 * 404 text as an absent one.
 */
#include "api/report_outputs.h"

#include "api/content_types.h"
#include "api/json_array.h"
#include "api/record_json.h"
#include "api/record_statements.h"
#include "api/service_errors.h"
#include "service/report_outputs.h"
#include "util/utf8.h"
#include "util/value.h"
#include "util/whole_file.h"

namespace tbn::api {
ApiResult list_report_tasks(AppState& state, const store::AuthUser& caller, PathIds,
                            http::Request&) {
    Json tasks = Json::array();
    // The owner filter goes into the registry call together with the limit of 50, rather than
    // being applied to the list it returns.
    for (auto& task : state.tasks.list_recent_tasks(50, service::visible_task_owner(caller))) {
        tasks.push_back(std::move(task));
    }
    return data_reply(std::move(tasks));
}

ApiResult get_report_task(AppState& state, const store::AuthUser& caller, PathIds,
                          http::Request& request) {
    const auto task = state.tasks.get_task(request.param("task_id"));
    // Another user's task answers like a missing one.
    if (!task || !service::may_see_task(caller, task->owner_id)) {
        return api_error(404, "Task not found");
    }
    return data_reply(task_to_json(*task));
}

ApiResult list_report_logs(AppState& state, const store::AuthUser& caller, PathIds,
                           http::Request&) {
    return data_array_reply(service::run_logs(*state.db, caller), stored_row_json);
}

ApiResult download_report(AppState& state, const store::AuthUser& caller, PathIds,
                          http::Request& request) {
    const std::string requested(request.param("file_name"));
    const auto name = final_path_component(requested);
    const auto path = state.dirs.reports / name;
    std::error_code ec;
    // An empty name would leave the path at the reports directory itself. With the error_code, a
    // failed lookup gives false and so a 404 instead of an exception.
    const bool is_file = !name.empty() && std::filesystem::is_regular_file(path, ec);
    // Someone else's output answers like a missing one.
    if (!is_file) return api_error(404, "File not found or expired");
    const auto allowed = service::may_download_output(*state.db, caller, utf8_lossy(path.string()));
    // A failed check is an error answer of its own, kept apart from a check that succeeded and
    // said no.
    if (!allowed) return service_failure(allowed.error());
    if (!*allowed) return api_error(404, "File not found or expired");
    auto bytes = read_whole_file(path);
    if (!bytes) return api_error(500, "I/O error: " + bytes.error().message);
    return download_response(name, content_type_for_file(name), *std::move(bytes));
}

}  // namespace tbn::api
