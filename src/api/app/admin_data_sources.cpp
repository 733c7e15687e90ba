/*
 * Lists the stored data sources, tries a stored source's connection and runs a dataset's SQL as a
 * trial, answering each in JSON. The handlers keep no state: each hands the database and the
 * path's id to a service and maps what comes back. Connection results pass through one shared
 * mapping, which turns a source kind that cannot be tested into an ordinary answer and leaves
 * other errors to service_failure.
 */
#include "api/app/admin_data_sources.h"

#include <variant>

#include "api/dataset_preview.h"
#include "api/json_array.h"
#include "api/record_statements.h"
#include "api/service_errors.h"
#include "service/data_sources.h"
#include "service/dataset_preview.h"

namespace tbn::api {
namespace {

Json connection_answer(bool success, std::string message) {
    return Json{{"success", success}, {"message", std::move(message)}};
}

// The app's list item: the database under both of the names the app reads, always active.
Json data_source_item_json(const store::AppDataSourceItem& item) {
    // The generic visitor gives the port the JSON type of whichever alternative it holds, with no
    // common type in between.
    const Json port = std::visit([](auto number) { return Json(number); }, item.port);
    return Json{{"id", item.id},
                {"name", item.name},
                {"db_type", item.db_type},
                {"host", item.host},
                {"port", port},
                {"service_name", item.database},
                {"database_name", item.database},
                {"username", item.user},
                {"description", item.description},
                {"is_active", 1}};
}

}  // namespace

// Takes the result by value so that the error and its message can be moved out. A test that ran
// and gave false is no error: it answers {"success": false, "message": "Connection failed"}
// through the same json_response as a success.
ApiResult answer_connection_test(Result<bool> tested) {
    if (!tested) {
        if (tested.error().kind == ErrorKind::Unsupported) {
            return json_response(connection_answer(false, std::move(tested.error().message)));
        }
        return service_failure(std::move(tested.error()));
    }
    return json_response(*tested ? connection_answer(true, "Connection successful")
                                 : connection_answer(false, "Connection failed"));
}

ApiResult app_admin_list_datasources(AppState& state, const store::AuthUser&, PathIds,
                                     http::Request&) {
    return json_array_response(service::app_data_sources(*state.db), data_source_item_json);
}

ApiResult app_admin_test_datasource(AppState& state, const store::AuthUser& caller, PathIds ids,
                                    http::Request& request) {
    return answer_connection_test(
        service::test_stored_source(*state.db, caller, ids.id, request.client_left));
}

ApiResult app_admin_test_dataset_sql(AppState& state, const store::AuthUser& caller, PathIds ids,
                                     http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    // The body's `params` when it names any; else the stored defaults fill the SQL.
    std::optional<Json> values;
    // An empty object, or a non-object such as [1], leaves `values` unset, so the service gets no
    // values at all rather than an empty set.
    if (const Json* params = find_member(*body, "params");
        params && params->is_object() && !params->empty()) {
        values = *params;
    }
    auto trial =
        service::try_dataset_sql(*state.db, caller, ids.id, std::move(values), request.client_left);
    if (!trial) return service_failure(trial.error());
    // `total` comes from the trial's own row count, not from counting the rows sent in `data`.
    return json_response(Json{{"success", true},
                              {"columns", trial->frame.columns},
                              {"total", trial->total_rows},
                              {"data", preview_rows_json(trial->frame)}});
}

}  // namespace tbn::api
