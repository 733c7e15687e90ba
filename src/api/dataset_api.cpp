#include "api/dataset_api.h"

#include <fmt/format.h>

#include <array>

#include "api/dataset_names.h"
#include "api/param_values.h"
#include "api/record_access.h"
#include "api/record_json.h"
#include "api/record_statements.h"
#include "api/request_auth.h"
#include "api/service_errors.h"
#include "engine/param_cache.h"
#include "engine/sql_resolve.h"
#include "service/dataset_query.h"
#include "store/datasets.h"
#include "store/record_lists.h"

namespace tbn::api {
namespace {

constexpr std::string_view kNotFound = "Dataset not found";
constexpr std::string_view kManage = "dataset:manage";
constexpr std::array<std::string_view, 6> kUpdateKeys = {
    "datasource_id", "name", "query_sql", "return_type", "params_json", "description"};
constexpr std::array<std::string_view, 5> kTextKeys = {"name", "query_sql", "return_type",
                                                       "params_json", "description"};

Result<Json> read_record(Db& db, std::int64_t id) {
    return read_record_json(db, store::OwnedRecord::Dataset, id);
}

// A dataset may only be bound to a data source its author may use.
std::expected<void, ApiError> check_datasource_choice(Db& db, const AuthUser& user,
                                                      std::optional<std::int64_t> datasource_id) {
    constexpr std::string_view kNoSource = "Data source not found";
    if (!datasource_id ||
        !check_record_access(db, user, OwnedTable::DataSources, *datasource_id, kNoSource)) {
        return api_error(400, std::string(kNoSource));
    }
    return {};
}

}  // namespace

ApiResult list_datasets(AppState& state, http::Request& request) {
    return list_visible_records(state, request, store::OwnedRecord::Dataset);
}

ApiResult create_dataset(AppState& state, http::Request& request) {
    auto user = authenticate(state, request, browser_route(kManage));
    if (!user) return std::unexpected(user.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    if (auto fits = refuse_long_members(*body, "Dataset", kTextKeys); !fits)
        return std::unexpected(fits.error());
    const auto datasource_id = int_member(*body, "datasource_id").value_or(0);
    const std::string name = string_member(*body, "name");

    auto db = lock_db(*state.db);
    if (auto chosen = check_datasource_choice(db, *user, datasource_id); !chosen) {
        return std::unexpected(chosen.error());
    }
    if (auto free = refuse_taken_dataset_name(db, name, user->id); !free) {
        return std::unexpected(free.error());
    }
    auto inserted =
        store::insert_dataset(db,
                              {.datasource_id = datasource_id,
                               .name = name,
                               .query_sql = string_member(*body, "query_sql"),
                               .return_type = string_member(*body, "return_type", "multi_row"),
                               .params_json = string_member(*body, "params_json", "[]"),
                               .description = string_member(*body, "description")},
                              user->id);
    if (!inserted) return db_error(inserted.error());
    auto record = read_record(db, *inserted);
    if (!record) return db_error(record.error());
    return data_reply(*std::move(record));
}

ApiResult get_dataset(AppState& state, http::Request& request) {
    auto target = record_request(state, request);
    if (!target) return std::unexpected(target.error());
    auto guard = lock_record(state, *target, OwnedTable::Datasets, kNotFound);
    if (!guard) return std::unexpected(guard.error());
    auto record = read_record(*guard, target->id);
    if (!record) return api_error(404, std::string(kNotFound));
    return data_reply(*std::move(record));
}

ApiResult update_dataset(AppState& state, http::Request& request) {
    auto target = record_request(state, request, kManage);
    if (!target) return std::unexpected(target.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    if (auto fits = refuse_long_members(*body, "Dataset", kTextKeys); !fits)
        return std::unexpected(fits.error());
    auto update = present_assignments(*body, kUpdateKeys);

    auto guard = lock_record(state, *target, OwnedTable::Datasets, kNotFound, RecordAct::Change);
    if (!guard) return std::unexpected(guard.error());
    Db& db = *guard;
    if (find_member(*body, "datasource_id")) {
        const auto chosen = int_member(*body, "datasource_id");
        if (auto allowed = check_datasource_choice(db, target->user, chosen); !allowed) {
            return std::unexpected(allowed.error());
        }
    }
    if (const auto name = optional_string_member(*body, "name")) {
        if (auto free = refuse_taken_dataset_name(db, *name, target->user.id, target->id); !free)
            return std::unexpected(free.error());
    }
    if (auto changed = store::update_dataset(db, target->id, std::move(update)); !changed) {
        return db_error(changed.error());
    }
    auto record = read_record(db, target->id);
    if (!record) return db_error(record.error());
    return data_reply(*std::move(record));
}

ApiResult delete_dataset(AppState& state, http::Request& request) {
    auto target = record_request(state, request, kManage);
    if (!target) return std::unexpected(target.error());
    auto guard = lock_record(state, *target, OwnedTable::Datasets, kNotFound, RecordAct::Change);
    if (!guard) return std::unexpected(guard.error());
    Db& db = *guard;
    const auto references = store::count_dataset_references(db, target->id);
    if (!references) return db_error(Error{db.last_error()});
    if (*references > 0) {
        return api_error(
            400, fmt::format("This dataset is referenced by {} reports and cannot be deleted",
                             *references));
    }
    if (auto deleted = store::delete_dataset(db, target->id); !deleted) {
        return db_error(deleted.error());
    }
    return message_reply("Deleted successfully");
}

namespace {

// The dataset's query for a user who may use it; takes the lock itself.
std::expected<service::DatasetQuery, ApiError> usable_query(AppState& state,
                                                            http::Request& request) {
    auto target = record_request(state, request);
    if (!target) return std::unexpected(target.error());
    auto db = lock_db(*state.db);
    return from_service(service::read_dataset_query(db, target->user, target->id));
}

Json member_or_null(const Json& object, std::string_view key) {
    const Json* value = find_member(object, key);
    return value ? *value : Json(nullptr);
}

}  // namespace

ApiResult get_dataset_params(AppState& state, http::Request& request) {
    auto dataset = usable_query(state, request);
    if (!dataset) return std::unexpected(dataset.error());
    const auto cached = engine::load_cached_params(state.dirs, "ds_" + std::to_string(dataset->id));
    Json items = Json::array();
    for (const auto& spec : engine::discover_sql_params(dataset->query_sql)) {
        const std::string name = string_member(spec, "name");
        items.push_back(Json{{"name", name},
                             {"type", member_or_null(spec, "type")},
                             {"options", member_or_null(spec, "options")},
                             {"default", string_member(cached, name)}});
    }
    return data_reply(std::move(items));
}

ApiResult preview_dataset_sql(AppState& state, http::Request& request) {
    auto dataset = usable_query(state, request);
    if (!dataset) return std::unexpected(dataset.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto sql = engine::resolve_sql(dataset->query_sql, param_values_from_body(*body),
                                         engine::sql_dialect_for_db_type(dataset->db_type));
    return data_reply(Json{{"sql", sql}});
}

}  // namespace tbn::api
