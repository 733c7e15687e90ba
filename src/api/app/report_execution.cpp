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
#include "util/ascii_text.h"
#include "util/json_text.h"
#include "util/stopwatch.h"
#include "util/text_spool.h"

namespace tbn::api {
namespace {

std::string_view app_file_type(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    const std::string extension =
        to_ascii_lower(dot == std::string_view::npos ? "" : file_name.substr(dot + 1));
    if (extension == "xlsx") return "excel";
    if (extension == "docx") return "word";
    return "text";
}

// Written in pieces, as the report run's answer is: the HTML of a large sheet runs to megabytes.
ApiResult execute_answer(const engine::TemplateRecord& record, engine::ReportRunResult& result,
                         const std::filesystem::path& spool_dir) {
    auto staged = preview::stage_run_preview(result);
    auto& preview = staged.preview;
    const auto rows = json_array_elements(preview.rows.text);
    Json head = Json::object();
    head["report_name"] = record.app_name.empty() ? record.name : record.app_name;
    head["columns"] = preview.columns;
    TextSpool spool(TextSpool::default_memory_limit, spool_dir);
    std::string& body = spool.text();
    body = json_dump(head);
    body.pop_back();  // the closing brace: the large members follow
    body += R"(,"rows":)";
    body += preview.rows.text;
    body += R"(,"data":)";
    // The preview's rows and cells go in as the preview wrote them.
    body += preview.columns.empty() ? std::string("[]")
                                    : preview_records_text(preview.rows.text, preview.columns);
    body += R"(,"total":)";
    body += std::to_string(rows ? rows->size() : 0);
    body += R"(,"content":)";
    append_json_string(body, preview.content);
    body += R"(,"excel_html":)";
    spool.settle();
    staged.write_excel_html(spool);
    Json tail = Json::object();
    tail["file_type"] = app_file_type(result.file_name);
    tail["file_name"] = result.file_name;
    tail["download_url"] = "/api/app/reports/download/" + http::percent_encode(result.file_name);
    auto tail_text = json_dump(tail);
    tail_text[0] = ',';
    body += tail_text;
    return spooled_json_response(spool);
}

}  // namespace

ApiResult app_execute_report(AppState& state, const AuthUser& caller, PathIds ids,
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
