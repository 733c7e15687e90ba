/*
 * Translates dataset requests into service calls and their results into replies. Creation and
 * update read the body through the same bounded reader with the same keys, but creation fills gaps
 * with defaults while update passes on which members were present. The signed-in caller goes into
 * every service call, and the rules on who may do what are left to those calls. The data preview
 * lives in dataset_preview.cpp, while the SQL preview here only returns text.
 */
#include "api/dataset_api.h"

#include <array>

#include "api/param_list_json.h"
#include "api/param_values.h"
#include "api/record_access.h"
#include "api/record_statements.h"
#include "api/service_errors.h"
#include "service/dataset_query.h"
#include "service/datasets.h"
#include "service/template_params.h"

namespace tbn::api {
namespace {

// The text members given to `bounded_record_body`; `datasource_id` is left out because it is read
// as an integer. The size is written out, so dropping a key without lowering the 5 would leave an
// empty key at the end.
constexpr std::array<std::string_view, 5> kTextKeys = {"name", "query_sql", "return_type",
                                                       "params_json", "description"};

// Collects only what the request mentions. `data_source_id` starts as none, meaning the body has
// no such key, and is set only when the key is there.
service::DatasetChanges dataset_changes(const Json& body) {
    service::DatasetChanges changes{.data_source_id = std::nullopt,
                                    .name = present_value(body, "name"),
                                    .query_sql = present_value(body, "query_sql"),
                                    .return_type = present_value(body, "return_type"),
                                    .params_json = present_value(body, "params_json"),
                                    .description = present_value(body, "description")};
    // An id that is no integer names no data source.
    if (find_member(body, "datasource_id")) {
        // Testing with `find_member` makes a null count as present. So {"datasource_id": 7} gives
        // 7, "7" or null gives 0, and a body without the key leaves none.
        changes.data_source_id = int_member(body, "datasource_id").value_or(0);
    }
    return changes;
}

}  // namespace

ApiResult list_datasets(AppState& state, const store::AuthUser& caller, PathIds, http::Request&) {
    return list_visible_records(state, caller, store::OwnedRecord::Dataset);
}

ApiResult create_dataset(AppState& state, const store::AuthUser& caller, PathIds,
                         http::Request& request) {
    auto body = bounded_record_body(request, "Dataset", kTextKeys);
    if (!body) return std::unexpected(body.error());
    // Defaults also replace members of the wrong type: a `return_type` of 3 becomes "multi_row"
    // and a `params_json` sent as a real array, not as text, becomes "[]". A missing or
    // non-integer `datasource_id` becomes 0.
    const store::NewDataset dataset{
        .data_source_id = int_member(*body, "datasource_id").value_or(0),
        .name = string_member(*body, "name"),
        .query_sql = string_member(*body, "query_sql"),
        .return_type = string_member(*body, "return_type", "multi_row"),
        .params_json = string_member(*body, "params_json", "[]"),
        .description = string_member(*body, "description")};
    return created_reply(
        service::create_dataset(*state.db, caller, dataset, service::NewOwner::Caller));
}

ApiResult get_dataset(AppState& state, const store::AuthUser& caller, PathIds ids, http::Request&) {
    return record_reply(service::read_dataset(*state.db, caller, ids.id));
}

ApiResult update_dataset(AppState& state, const store::AuthUser& caller, PathIds ids,
                         http::Request& request) {
    auto body = bounded_record_body(request, "Dataset", kTextKeys);
    if (!body) return std::unexpected(body.error());
    return record_reply(service::update_dataset(*state.db, caller, ids.id, dataset_changes(*body)));
}

ApiResult delete_dataset(AppState& state, const store::AuthUser& caller, PathIds ids,
                         http::Request&) {
    return deleted_reply(service::delete_dataset(*state.db, caller, ids.id));
}

ApiResult get_dataset_params(AppState& state, const store::AuthUser& caller, PathIds ids,
                             http::Request&) {
    // The only call here that also needs the server's directories.
    auto params = service::dataset_params(*state.db, state.dirs, caller, ids.id);
    if (!params) return service_failure(params.error());
    return data_reply(dialog_params_json(*params));
}

ApiResult preview_dataset_sql(AppState& state, const store::AuthUser& caller, PathIds ids,
                              http::Request& request) {
    // The dataset is read before the body is parsed, so a refusal by the service wins over a
    // malformed body; `preview_dataset` checks in the opposite order.
    auto dataset = service::read_dataset_query(*state.db, caller, ids.id);
    if (!dataset) return service_failure(dataset.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    // `resolved_dataset_sql` gets the dataset and the values but no database handle; its text is
    // the whole answer.
    return data_reply(
        Json{{"sql", service::resolved_dataset_sql(*dataset, param_values_from_body(*body))}});
}

}  // namespace tbn::api
