#include "api/report_api.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <system_error>
#include <thread>

#include "api/content_types.h"
#include "api/report_outputs.h"
#include "api/report_runs.h"
#include "api/service_errors.h"
#include "auth/random_text.h"
#include "service/run_service.h"
#include "util/error.h"
#include "util/json_object_writer.h"
#include "util/stopwatch.h"
#include "util/template_kind.h"
#include "util/text_spool.h"

namespace tbn::api {
namespace {

Fallible<RunReportRequest, ApiError> read_run_body(const http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    return read_run_request(*body);
}

// The answer of a synchronous run, written in pieces: a large workbook's preview runs to tens
// of megabytes, which go to a spool as they are written rather than being held whole. The
// formatting comes before the rows and texts, its HTML last: a viewer draws from what precedes
// the HTML and need not wait for the rest. `warnings`, only where there are any, lists what the
// run warned of (a dataset's rows cut). No preview is a file of its own, so `preview_url` is
// always null.
ApiResult run_answer(service::RunAnswer& run, const std::filesystem::path& spool_dir) {
    const auto& result = run.result;
    auto& preview = run.preview.preview;
    TextSpool spool(TextSpool::default_memory_limit, spool_dir);
    JsonObjectWriter answer(spool.text());
    answer.key("data");
    JsonObjectWriter data(spool.text());
    data.value("download_url", report_download_url(result.file_name));
    data.value("preview_url", Json(nullptr));
    data.value("file_name", result.file_name);
    data.value("file_type", kind_name(result.kind).file_type);
    // Before the formatting, so that a viewer reading up to the sheet's HTML has them.
    if (!result.warnings.empty()) data.value("warnings", result.warnings);
    data.value("columns", preview.columns);
    data.key("formatting");
    run.preview.write_formatting(spool);
    data.raw("rows", preview.rows.text);
    std::string().swap(preview.rows.text);
    spool.settle();
    data.text("content", preview.content);
    std::string().swap(preview.content);
    data.close();
    answer.close();
    return spooled_json_response(spool);
}

}  // namespace

ApiResult run_report(AppState& state, const store::AuthUser& caller, PathIds,
                     http::Request& request) {
    auto run = read_run_body(request);
    if (!run) return std::unexpected(run.error());
    auto outcome =
        service::run_report_for(*state.db, state.dirs, caller, run->template_id,
                                std::move(run->params), service::kBrowserRun, request.client_left);
    if (!outcome) return service_failure(outcome.error());
    const Stopwatch answer_started;
    auto response = run_answer(*outcome, state.dirs.incoming);
    if (!response) return response;
    spdlog::info("report answer: {}: preview and answer text {} ms, {} bytes",
                 outcome->result.file_name, outcome->preview_ms + answer_started.elapsed_ms(),
                 response->body_size());
    return response;
}

ApiResult run_report_async(std::shared_ptr<AppState> shared, const store::AuthUser& caller,
                           http::Request& request) {
    auto body = read_run_body(request);
    if (!body) return std::unexpected(body.error());
    auto run = service::prepare_report_run(*shared->db, caller, body->template_id,
                                           std::move(body->params), service::kBackgroundRun);
    if (!run) return service_failure(run.error());
    auto task_id = random_text(12);
    ReportTask task;
    task.task_id = task_id;
    task.owner_id = caller.id;
    shared->tasks.add_task(std::move(task));
    try {
        std::thread(run_report_task, task_id, *std::move(run), shared->dirs.db, shared).detach();
    } catch (const std::system_error& e) {
        shared->tasks.finish_task(
            task_id, TaskOutcomeError{std::string("Could not start the run: ") + e.what()});
        return api_error(500, std::string("Could not start a report thread: ") + e.what());
    }
    return data_reply(Json{{"task_id", task_id}});
}

}  // namespace tbn::api
