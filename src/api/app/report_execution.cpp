/*
 * Runs a report for the app and answers with its preview and a download link. The handler parses
 * the parameters, has the service run the report and passes the outcome to `execute_answer`, which
 * writes the JSON member by member into a `TextSpool`. An error in the body or the run returns
 * before any answer is built.
 */
#include "api/app/report_execution.h"

#include <spdlog/spdlog.h>

#include "api/app/app_access.h"
#include "api/app/json_lists.h"
#include "api/content_types.h"
#include "api/param_values.h"
#include "api/record_statements.h"
#include "api/service_errors.h"
#include "http/request.h"
#include "service/run_service.h"
#include "util/json_object_writer.h"
#include "util/json_text.h"
#include "util/stopwatch.h"
#include "util/template_kind.h"
#include "util/text_spool.h"

namespace tbn::api {
namespace {

// Written in pieces, as the report run's answer is: the HTML of a large sheet runs to megabytes.
ApiResult execute_answer(service::RunAnswer& run, const std::filesystem::path& spool_dir) {
    const auto& result = run.result;
    auto& preview = run.preview.preview;
    // Split only to count the rows for `total`; text that is no array counts as 0.
    const auto rows = json_array_elements(preview.rows.text);
    TextSpool spool(TextSpool::default_memory_limit, spool_dir);
    JsonObjectWriter body(spool.text());
    body.value("report_name", run.report_name);
    body.value("columns", preview.columns);
    // The answer carries the cells twice: `rows` as arrays by position, `data` as objects keyed by
    // column name.
    body.raw("rows", preview.rows.text);
    // The preview's rows and cells go in as the preview wrote them.
    body.raw("data", preview.columns.empty()
                         ? std::string("[]")
                         : preview_records_text(preview.rows.text, preview.columns));
    body.raw("total", std::to_string(rows ? rows->size() : 0));
    body.text("content", preview.content);
    // The key goes in alone because its value is written straight into the spool by
    // `write_excel_html`; another member written before that call ends would break the JSON.
    body.key("excel_html");
    spool.settle();
    run.preview.write_excel_html(spool);
    body.value("file_type", kind_name(result.kind).file_type);
    body.value("file_name", result.file_name);
    // The name is encoded for the URL only: `a b.xlsx` becomes `a%20b.xlsx` here, while
    // `file_name` keeps the space.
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
    auto outcome = service::run_report_for(*state.db, state.dirs, caller, ids.id,
                                           param_values_from_json(find_member(*body, "params")),
                                           service::kAppRun, request.client_left);
    if (!outcome) return service_failure(outcome.error());
    // Times the answer alone; the log adds the preview time measured in the run, so 120 ms there
    // and 30 ms here are logged as 150 ms.
    const Stopwatch answer_started;
    auto response = execute_answer(*outcome, state.dirs.incoming);
    if (!response) return response;
    spdlog::info("app report answer: {}: preview and answer text {} ms, {} bytes",
                 outcome->result.file_name, outcome->preview_ms + answer_started.elapsed_ms(),
                 response->body_size());
    return response;
}

}  // namespace tbn::api
