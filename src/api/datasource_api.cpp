#include "api/datasource_api.h"

#include <fmt/format.h>

#include <array>

#include "api/record_access.h"
#include "api/record_json.h"
#include "api/record_statements.h"
#include "api/request_auth.h"
#include "api/service_errors.h"
#include "auth/secret_cipher.h"
#include "auth/stored_connection.h"
#include "service/connection_settings.h"
#include "service/source_update.h"
#include "store/data_sources.h"
#include "store/record_lists.h"

namespace tbn::api {
namespace {

constexpr std::string_view kNotFound = "Data source not found";
constexpr std::string_view kManage = "datasource:manage";
constexpr std::array<std::string_view, 8> kUpdateKeys = {
    "name", "db_type", "host", "port", "user", "database", "file_path", "description"};
constexpr std::array<std::string_view, 8> kStoredKeys = {
    "name", "db_type", "host", "user", "password", "database", "file_path", "description"};

Result<Json> read_record(Db& db, std::int64_t id) {
    return read_record_json(db, store::OwnedRecord::DataSource, id);
}

// The stored settings of a record the user may act on so; 404 otherwise. Takes the lock itself.
std::expected<ConnectionSettings, ApiError> usable_settings(AppState& state,
                                                            const RecordRequest& target,
                                                            RecordAct act) {
    auto guard = lock_record(state, target, OwnedTable::DataSources, kNotFound, act);
    if (!guard) return std::unexpected(guard.error());
    auto settings = load_connection_settings(*guard, target.id);
    if (!settings) return api_error(404, std::string(kNotFound));
    return *settings;
}

}  // namespace

ApiResult list_datasource_types(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request); !user) return std::unexpected(user.error());
    return json_response(Json{{"data", list_database_types()}});
}

ApiResult list_datasources(AppState& state, http::Request& request) {
    return list_visible_records(state, request, store::OwnedRecord::DataSource);
}

ApiResult create_datasource(AppState& state, http::Request& request) {
    auto user = authenticate(state, request, browser_route(kManage));
    if (!user) return std::unexpected(user.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    if (auto fits = refuse_long_members(*body, "Data source", kStoredKeys); !fits)
        return std::unexpected(fits.error());
    ConnectionSettings settings{
        string_member(*body, "db_type"),       string_member(*body, "host"),
        int_member(*body, "port").value_or(0), string_member(*body, "user"),
        string_member(*body, "password"),      string_member(*body, "database"),
        string_member(*body, "file_path")};
    if (auto refused = service::refuse_config_db_source(settings, state.db->file); !refused) {
        return service_failure(refused.error());
    }
    auto password = from_service(service::seal_password(settings.password));
    if (!password) return std::unexpected(password.error());

    const store::NewDataSource source{
        .name = string_member(*body, "name"),
        .connection = service::stored_form(settings, *std::move(password)),
        .description = string_member(*body, "description"),
        .owner_id = user->id};
    auto db = lock_db(*state.db);
    auto inserted = store::insert_data_source(db, source);
    if (!inserted) return db_error(inserted.error());
    auto record = read_record(db, *inserted);
    if (!record) return db_error(record.error());
    return data_reply(*std::move(record));
}

ApiResult get_datasource(AppState& state, http::Request& request) {
    auto target = record_request(state, request);
    if (!target) return std::unexpected(target.error());
    auto guard = lock_record(state, *target, OwnedTable::DataSources, kNotFound);
    if (!guard) return std::unexpected(guard.error());
    auto record = read_record(*guard, target->id);
    if (!record) return api_error(404, std::string(kNotFound));
    return data_reply(*std::move(record));
}

namespace {

// An absent, null or empty password keeps the stored one; anything else is stored as its text.
std::expected<std::optional<std::string>, ApiError> replacement_password(const Json& body) {
    const Json* value = find_member(body, "password");
    if (!value || value->is_null() || (value->is_string() && value->get<std::string>().empty())) {
        return std::nullopt;
    }
    auto token = from_service(service::seal_password(
        value->is_string() ? value->get<std::string>() : value_to_text(value_from_json(*value))));
    if (!token) return std::unexpected(token.error());
    return *token;
}

// REQUIRES: a transaction is open, so that a refusal changes nothing.
std::expected<void, ApiError> check_updated_settings(Db& db, std::int64_t id,
                                                     const std::filesystem::path& config_db) {
    auto settings = load_connection_settings(db, id);
    if (!settings) return {};
    return from_service(service::refuse_config_db_source(*settings, config_db));
}

}  // namespace

ApiResult update_datasource(AppState& state, http::Request& request) {
    auto target = record_request(state, request, kManage);
    if (!target) return std::unexpected(target.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    if (auto fits = refuse_long_members(*body, "Data source", kStoredKeys); !fits)
        return std::unexpected(fits.error());
    auto password = replacement_password(*body);
    if (!password) return std::unexpected(password.error());
    auto update = present_assignments(*body, kUpdateKeys);
    const bool brings_password = password->has_value();
    if (brings_password) update.assign("password", **password);

    auto guard = lock_record(state, *target, OwnedTable::DataSources, kNotFound, RecordAct::Change);
    if (!guard) return std::unexpected(guard.error());
    Db& db = *guard;
    if (!update.empty()) {
        Transaction transaction(db);
        if (auto begun = transaction.begun(); !begun) return db_error(begun.error());
        if (auto changed = from_service(service::update_source_settings(
                db, target->id, std::move(update), brings_password));
            !changed) {
            return std::unexpected(changed.error());
        }
        if (auto allowed = check_updated_settings(db, target->id, state.db->file); !allowed) {
            return std::unexpected(allowed.error());
        }
        if (auto committed = transaction.commit(); !committed) return db_error(committed.error());
    }
    auto record = read_record(db, target->id);
    if (!record) return db_error(record.error());
    return data_reply(*std::move(record));
}

ApiResult delete_datasource(AppState& state, http::Request& request) {
    auto target = record_request(state, request, kManage);
    if (!target) return std::unexpected(target.error());
    auto guard = lock_record(state, *target, OwnedTable::DataSources, kNotFound, RecordAct::Change);
    if (!guard) return std::unexpected(guard.error());
    Db& db = *guard;
    const auto users = store::count_datasource_datasets(db, target->id).value_or(0);
    if (users > 0) {
        return api_error(
            400, fmt::format("This data source has {} datasets and cannot be deleted", users));
    }
    if (auto deleted = store::delete_data_source(db, target->id); !deleted) {
        return db_error(deleted.error());
    }
    return message_reply("Deleted successfully");
}

namespace {

// The stored settings of the path's record as a connector target, for the test (a change: it
// needs the record's owner) and the table list (a use).
std::expected<DataSource, ApiError> usable_source(AppState& state, http::Request& request,
                                                  std::string_view permission,
                                                  bool name_kind_in_error, RecordAct act) {
    auto target = record_request(state, request, permission);
    if (!target) return std::unexpected(target.error());
    auto settings = usable_settings(state, *target, act);
    if (!settings) return std::unexpected(settings.error());
    return from_service(service::reachable_source(
        *settings, state.db->file,
        name_kind_in_error ? service::KindWording::NamesKind : service::KindWording::Plain));
}

}  // namespace

ApiResult test_datasource(AppState& state, http::Request& request) {
    auto source = usable_source(state, request, kManage, true, RecordAct::Change);
    if (!source) return std::unexpected(source.error());
    return json_response(Json{{"success", test_connection(*source)}});
}

ApiResult list_datasource_tables(AppState& state, http::Request& request) {
    auto source = usable_source(state, request, "", false, RecordAct::Use);
    if (!source) return std::unexpected(source.error());
    auto tables = list_tables(*source);
    if (!tables) return data_reply(Json{{"Err", tables.error().message}});
    return data_reply(Json{{"Ok", *tables}});
}

}  // namespace tbn::api
