/*
 * Serves the app's list, creation, change and deletion of datasets and the reading and replacing
 * of their parameter rows. Request bodies are parsed into store or service structs first, and the
 * service runs only once that parsing has succeeded. Parameter rows are handled as a whole list:
 * the save route converts every element and hands over the full set in one call.
 */
#include "api/app/admin_datasets.h"

#include "api/app/app_access.h"
#include "api/json_array.h"
#include "api/record_statements.h"
#include "api/service_errors.h"
#include "service/datasets.h"
#include "util/error.h"
#include "util/value.h"

namespace tbn::api {
namespace {

// Keeps two cases apart: a member that is not given yields none, while a given one that does not
// read as an integer yields 0. Creation folds both into 0; an update passes none on, so that the
// service can tell an untouched source from a sent one.
std::optional<std::int64_t> source_key(const Json& body) {
    const Json* value = given_member(body, "data_source_id");
    if (!value) return std::nullopt;
    return int_value(*value).value_or(0);
}

// The text a parameter element's value is stored as.
std::string text_form(const Json& value) {
    return value_to_text(value_from_json(value));
}

// Builds a row from one element of the list. Members that are not given keep the defaults of a
// fresh DatasetParamRow, apart from the type, which ends as "text".
store::DatasetParamRow param_row(const Json& element) {
    store::DatasetParamRow row;
    // Each key is paired with the address of the field it fills. The braced list deduces a single
    // pair type, so a field can join it only if it has the same type as the others; that is why
    // `required` and `sort_order` are read separately below.
    for (const auto& [key, target] :
         {std::pair{"param_key", &row.param_key}, std::pair{"param_type", &row.param_type},
          std::pair{"display_name", &row.display_name},
          std::pair{"default_value", &row.default_value}, std::pair{"options", &row.options},
          std::pair{"placeholder", &row.placeholder}}) {
        if (const Json* value = given_member(element, key)) *target = text_form(*value);
    }
    // Must follow the loop: it covers both a type that was not given and one sent as an empty
    // string.
    if (row.param_type.empty()) row.param_type = "text";
    if (const Json* required = given_member(element, "required")) {
        // Only the JSON false clears the flag. Any given value that is not a boolean sets it, so 0
        // and "false" both count as required.
        row.required = !required->is_boolean() || required->get<bool>();
    }
    if (const Json* order = given_member(element, "sort_order")) {
        // A given order that does not read as an integer becomes 0 instead of failing the whole
        // list.
        row.sort_order = int_value(*order).value_or(0);
    }
    return row;
}

// The body's list: the body itself as an array, or an object's `params` (none: empty).
Fallible<std::vector<store::DatasetParamRow>, ApiError> param_rows(const Json& body) {
    const Json* list = &body;
    if (body.is_object()) {
        const Json* params = find_member(body, "params");
        // An object without `params` is no error: a body of {} gives an empty list, which the save
        // route then passes on as the complete new set.
        if (!params) return std::vector<store::DatasetParamRow>();
        list = params;
    }
    // Catches a bare scalar body as well as a `params` of the wrong type, such as {"params": 5}.
    if (!list->is_array()) {
        return service_failure({ErrorKind::Refused, "Malformed request body"});
    }
    std::vector<store::DatasetParamRow> rows;
    rows.reserve(list->size());
    for (const auto& element : *list) rows.push_back(param_row(element));
    return rows;
}

// The SQL goes out as `sql_text`, the same name that creation and update read it from.
Json dataset_item_json(const store::AppDatasetItem& item) {
    return Json{{"id", item.id},
                {"name", item.name},
                {"data_source_id", item.data_source_id},
                {"sql_text", item.query_sql},
                {"description", item.description},
                {"data_source_name", item.data_source_name}};
}

// Uses the member names that param_row reads, so a fetched list can be edited and sent back. The
// extra `id` and `dataset_id` are ignored on the way in: the dataset comes from the path.
Json dataset_param_json(const store::StoredDatasetParam& param) {
    const store::DatasetParamRow& row = param.fields;
    return Json{{"id", param.id},
                {"dataset_id", param.dataset_id},
                {"param_key", row.param_key},
                {"param_type", row.param_type},
                {"display_name", row.display_name},
                {"default_value", row.default_value},
                {"options", row.options},
                {"required", row.required},
                {"placeholder", row.placeholder},
                {"sort_order", row.sort_order}};
}

}  // namespace

ApiResult app_admin_list_datasets(AppState& state, const store::AuthUser&, PathIds,
                                  http::Request&) {
    return json_array_response(service::app_datasets(*state.db), dataset_item_json);
}

ApiResult app_admin_create_dataset(AppState& state, const store::AuthUser& caller, PathIds,
                                   http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    // A missing or unreadable source id reaches the service as 0; nothing is refused here before
    // the call.
    const store::NewDataset dataset{.data_source_id = source_key(*body).value_or(0),
                                    .name = string_member(*body, "name"),
                                    .query_sql = string_member(*body, "sql_text"),
                                    .description = string_member(*body, "description")};
    auto created = service::create_dataset(*state.db, caller, dataset, service::NewOwner::Shared);
    if (!created) return service_failure(created.error());
    return json_response(Json{{"success", true}, {"id", created->id}});
}

ApiResult app_admin_update_dataset(AppState& state, const store::AuthUser& caller, PathIds ids,
                                   http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    // Returns none for a member that is not given, which keeps it distinct from an empty text that
    // was sent on purpose.
    const auto text = [&](std::string_view key) -> std::optional<SqlArg> {
        auto value = given_string_member(*body, key);
        if (!value) return std::nullopt;
        return *std::move(value);
    };
    // The route reads no return type and no parameter JSON, so both stay none. Designated
    // initializers must follow the order in which DatasetChanges declares its fields.
    const service::DatasetChanges changes{.data_source_id = source_key(*body),
                                          .name = text("name"),
                                          .query_sql = text("sql_text"),
                                          .return_type = std::nullopt,
                                          .params_json = std::nullopt,
                                          .description = text("description")};
    return app_success(service::update_dataset(*state.db, caller, ids.id, changes));
}

ApiResult app_admin_delete_dataset(AppState& state, const store::AuthUser& caller, PathIds ids,
                                   http::Request&) {
    return app_success(service::delete_dataset(*state.db, caller, ids.id));
}

ApiResult app_admin_get_dataset_params(AppState& state, const store::AuthUser&, PathIds ids,
                                       http::Request&) {
    return json_array_response(service::dataset_param_rows(*state.db, ids.id), dataset_param_json);
}

ApiResult app_admin_save_dataset_params(AppState& state, const store::AuthUser&, PathIds ids,
                                        http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    // The whole list is converted before the service is called, so a malformed body leaves the
    // stored rows as they were.
    auto rows = param_rows(*body);
    if (!rows) return std::unexpected(rows.error());
    return app_success(service::replace_dataset_param_rows(*state.db, ids.id, *rows));
}

}  // namespace tbn::api
