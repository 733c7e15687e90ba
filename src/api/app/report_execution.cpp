#include "api/app/report_execution.h"

#include <spdlog/spdlog.h>

#include "api/app/app_access.h"
#include "api/app/json_lists.h"
#include "api/content_types.h"
#include "api/param_values.h"
#include "api/record_statements.h"
#include "api/service_errors.h"
#include "http/request.h"
#include "preview/report_preview.h"
#include "service/report_runs.h"
#include "util/json_object_writer.h"
#include "util/json_text.h"
#include "util/stopwatch.h"
#include "util/template_kind.h"
#include "util/text_spool.h"

namespace tbn::api {
namespace {

// Written in pieces, as the report run's answer is: the HTML of a large sheet runs to megabytes.
ApiResult execute_answer(const engine::TemplateRecord& record, engine::ReportRunResult& result,
                         const std::filesystem::path& spool_dir) {
    auto staged = preview::stage_run_preview(result);
    auto& preview = staged.preview;
    const auto rows = json_array_elements(preview.rows.text);
    TextSpool spool(TextSpool::default_memory_limit, spool_dir);
    JsonObjectWriter body(spool.text());
    body.value("report_name", record.app_name.empty() ? record.name : record.app_name);
    body.value("columns", preview.columns);
    body.raw("rows", preview.rows.text);
    // The preview's rows and cells go in as the preview wrote them.
    body.raw("data", preview.columns.empty()
                         ? std::string("[]")
                         : preview_records_text(preview.rows.text, preview.columns));
    body.raw("total", std::to_string(rows ? rows->size() : 0));
    body.text("content", preview.content);
    body.key("excel_html");
    spool.settle();
    staged.write_excel_html(spool);
    body.value("file_type", kind_name(result.kind).file_type);
    body.value("file_name", result.file_name);
    body.value("download_url",
               "/api/app/reports/download/" + http::percent_encode(result.file_name));
    // What the run warned of (a dataset's rows cut), as in the browser's answer.
    if (!result.warnings.empty()) body.value("warnings", result.warnings);
    body.close();
    return spooled_json_response(spool);
}

}  // namespace

ApiResult app_execute_report(AppState& state, const store::AuthUser& caller, PathIds ids,
                             http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto params = param_values_from_json(find_member(*body, "params"));
    auto record =
        from_service(service::granted_report(*state.db, caller, ids.id, "Template not found"));
    if (!record) return std::unexpected(record.error());

    // The generator takes the lock only to read the datasets and to log; the queries, the fill
    // and the preview run without it.
    auto outcome = service::run_report(*state.db, state.dirs,
                                       {.record = *record,
                                        .params = params,
                                        .user = engine::RunUser{caller.id, caller.is_superuser}});
    if (!outcome) {
        auto& failure = outcome.error();
        if (failure.kind != ErrorKind::Refused)
            failure.message = "Execution failed: " + failure.message;
        return service_failure(std::move(failure));
    }
    const Stopwatch answer_started;
    auto response = execute_answer(*record, *outcome, state.dirs.incoming);
    if (!response) return response;
    spdlog::info("app report answer: {}: preview and answer text {} ms, {} bytes",
                 outcome->file_name, answer_started.elapsed_ms(), response->body_size());
    return response;
}

}  // namespace tbn::api
