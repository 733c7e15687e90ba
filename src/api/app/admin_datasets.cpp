#include "api/app/admin_datasets.h"

#include <fmt/format.h>

#include "api/app/app_access.h"
#include "api/app/dataset_references.h"
#include "api/dataset_names.h"
#include "api/json_array.h"
#include "api/record_statements.h"
#include "api/request_auth.h"
#include "store/dataset_params.h"
#include "store/datasets.h"
#include "store/record_owners.h"
#include "store/templates.h"
#include "util/value.h"

namespace tbn::api {
namespace {

constexpr std::string_view kNotFound = "Dataset not found";

std::optional<std::int64_t> source_key(const Json& body) {
    const Json* value = given_member(body, "data_source_id");
    if (!value) return std::nullopt;
    return int_value(*value).value_or(0);
}

// 400 as the browser words it when no data source has the id; checked before the write, so
// the database's own refusal never shows as a server failure.
std::expected<void, ApiError> check_source(Db& db, std::int64_t datasource_id) {
    auto found = store::record_exists(db, store::OwnedRecord::DataSource, datasource_id);
    if (!found) return db_error(found.error());
    if (!*found) return api_error(400, "Data source not found");
    return {};
}

// Any failure of the lookup answers as a missing dataset.
std::expected<void, ApiError> check_dataset(Db& db, std::int64_t id) {
    auto found = store::record_exists(db, store::OwnedRecord::Dataset, id);
    if (!found || !*found) return api_error(404, std::string(kNotFound));
    return {};
}

// The text a parameter element's value is stored as.
std::string text_form(const Json& value) {
    return value_to_text(value_from_json(value));
}

store::DatasetParamRow param_row(const Json& element) {
    store::DatasetParamRow row;
    for (const auto& [key, target] :
         {std::pair{"param_key", &row.param_key}, std::pair{"param_type", &row.param_type},
          std::pair{"display_name", &row.display_name},
          std::pair{"default_value", &row.default_value}, std::pair{"options", &row.options},
          std::pair{"placeholder", &row.placeholder}}) {
        if (const Json* value = given_member(element, key)) *target = text_form(*value);
    }
    if (row.param_type.empty()) row.param_type = "text";
    if (const Json* required = given_member(element, "required")) {
        row.required = !required->is_boolean() || required->get<bool>();
    }
    if (const Json* order = given_member(element, "sort_order")) {
        row.sort_order = int_value(*order).value_or(0);
    }
    return row;
}

// The body's list: the body itself as an array, or an object's `params` (none: empty).
std::expected<std::vector<store::DatasetParamRow>, ApiError> param_rows(const Json& body) {
    const Json* list = &body;
    if (body.is_object()) {
        const Json* params = find_member(body, "params");
        if (!params) return std::vector<store::DatasetParamRow>();
        list = params;
    }
    if (!list->is_array()) return api_error(400, "Malformed request body");
    std::vector<store::DatasetParamRow> rows;
    rows.reserve(list->size());
    for (const auto& element : *list) rows.push_back(param_row(element));
    return rows;
}

// The templates read, and their markers scanned without the lock, for a delete's count.
struct TemplateScan {
    std::vector<store::TemplateDatasetUse> uses;
    TemplateMarkerNames names;
};

std::expected<TemplateScan, ApiError> scan_templates(AppState& state, std::int64_t id) {
    TemplateScan scan;
    {
        auto db = lock_db(*state.db);
        if (auto found = check_dataset(db, id); !found) return std::unexpected(found.error());
        auto uses = store::list_template_dataset_uses(db);
        if (!uses) return db_error(uses.error());
        scan.uses = *std::move(uses);
    }
    add_marker_names(scan.names, scan.uses);
    return scan;
}

Json dataset_item_json(const store::AppDatasetItem& item) {
    return Json{{"id", item.id},
                {"name", item.name},
                {"data_source_id", item.datasource_id},
                {"sql_text", item.query_sql},
                {"description", item.description},
                {"data_source_name", item.datasource_name}};
}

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

ApiResult app_admin_list_datasets(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, kAppAdminRoute); !user)
        return std::unexpected(user.error());
    auto db = lock_db(*state.db);
    auto datasets = store::list_app_datasets(db);
    if (!datasets) return db_error(datasets.error());
    return json_response(json_array(*datasets, dataset_item_json));
}

ApiResult app_admin_create_dataset(AppState& state, http::Request& request) {
    auto user = authenticate(state, request, kAppAdminRoute);
    if (!user) return std::unexpected(user.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const store::NewDataset dataset{.datasource_id = source_key(*body).value_or(0),
                                    .name = string_member(*body, "name"),
                                    .query_sql = string_member(*body, "sql_text"),
                                    .description = string_member(*body, "description")};
    auto db = lock_db(*state.db);
    if (auto found = check_source(db, dataset.datasource_id); !found) {
        return std::unexpected(found.error());
    }
    if (auto free = refuse_taken_dataset_name(db, dataset.name, user->id); !free) {
        return std::unexpected(free.error());
    }
    // A shared dataset (owner 0).
    auto id = store::insert_dataset(db, dataset, 0);
    if (!id) return db_error(id.error());
    return json_response(Json{{"success", true}, {"id", *id}});
}

ApiResult app_admin_update_dataset(AppState& state, http::Request& request) {
    auto user = authenticate(state, request, kAppAdminRoute);
    if (!user) return std::unexpected(user.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto id = int_param(request, "did");
    const auto name = given_string_member(*body, "name");
    store::UpdateStatement update;
    for (const auto& [key, column] : {std::pair{"name", "name"}, std::pair{"sql_text", "query_sql"},
                                      std::pair{"description", "description"}}) {
        if (auto text = given_string_member(*body, key)) update.assign(column, *std::move(text));
    }
    const auto datasource_id = source_key(*body);
    if (datasource_id) update.assign("datasource_id", *datasource_id);

    auto db = lock_db(*state.db);
    if (auto found = check_dataset(db, id); !found) return std::unexpected(found.error());
    if (datasource_id) {
        if (auto found = check_source(db, *datasource_id); !found) {
            return std::unexpected(found.error());
        }
    }
    if (name) {
        if (auto free = refuse_taken_dataset_name(db, *name, user->id, id); !free) {
            return std::unexpected(free.error());
        }
    }
    if (auto changed = store::update_dataset(db, id, std::move(update)); !changed) {
        return db_error(changed.error());
    }
    return app_success();
}

ApiResult app_admin_delete_dataset(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, kAppAdminRoute); !user)
        return std::unexpected(user.error());
    const auto id = int_param(request, "did");
    auto scan = scan_templates(state, id);
    if (!scan) return std::unexpected(scan.error());

    auto db = lock_db(*state.db);
    if (auto found = check_dataset(db, id); !found) return std::unexpected(found.error());
    // Templates added since the scan are scanned now, under the lock.
    auto uses = store::list_template_dataset_uses(db);
    if (!uses) return db_error(uses.error());
    add_marker_names(scan->names, *uses);
    auto app_reports = store::count_dataset_app_reports(db, id);
    if (!app_reports) return db_error(app_reports.error());
    const auto references = count_templates_using(db, id, *uses, scan->names) + *app_reports;
    if (references > 0) {
        return api_error(
            400, fmt::format("This dataset is referenced by {} reports and cannot be deleted",
                             references));
    }
    if (auto deleted = store::delete_dataset(db, id); !deleted) {
        return db_error(deleted.error());
    }
    return app_success();
}

ApiResult app_admin_get_dataset_params(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, kAppAdminRoute); !user)
        return std::unexpected(user.error());
    auto db = lock_db(*state.db);
    auto params = store::list_dataset_params(db, int_param(request, "did"));
    if (!params) return db_error(params.error());
    return json_response(json_array(*params, dataset_param_json));
}

ApiResult app_admin_save_dataset_params(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, kAppAdminRoute); !user)
        return std::unexpected(user.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    auto rows = param_rows(*body);
    if (!rows) return std::unexpected(rows.error());
    auto db = lock_db(*state.db);
    if (auto replaced = store::replace_dataset_params(db, int_param(request, "did"), *rows);
        !replaced) {
        return db_error(replaced.error());
    }
    return app_success();
}

}  // namespace tbn::api
