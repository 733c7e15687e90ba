/*
 * Turns data-source requests into service calls and the services' results into JSON answers.
 * Create and update both pass the body through bounded_record_body and stop at its error; create
 * then builds a whole record with a fallback port, while update builds a set of changes. The
 * connection test and the table list also hand on the request's client_left.
 */
#include "api/datasource_api.h"

#include <array>

#include "api/record_access.h"
#include "api/record_statements.h"
#include "api/service_errors.h"
#include "service/data_sources.h"
#include "util/value.h"

namespace tbn::api {
namespace {

// Shared by create and update, which both hand it to bounded_record_body. The port is not in the
// list; create reads it as an integer.
constexpr std::array<std::string_view, 8> kStoredKeys = {
    "name", "db_type", "host", "user", "password", "database", "file_path", "description"};

// An absent or null password keeps the stored one; anything else is taken as its text.
std::optional<std::string> password_member(const Json& body) {
    const Json* value = find_member(body, "password");
    if (!value || value->is_null()) return std::nullopt;
    // An empty string is still a value and fills the optional, so it does not mean "keep the
    // stored one". A non-string such as 1234 is converted rather than refused.
    return value->is_string() ? value->get<std::string>() : value_to_text(value_from_json(*value));
}

// The password alone goes through password_member, which makes null mean the same as absent.
service::SourceChanges source_changes(const Json& body) {
    return service::SourceChanges{.name = present_value(body, "name"),
                                  .db_type = present_value(body, "db_type"),
                                  .host = present_value(body, "host"),
                                  .port = present_value(body, "port"),
                                  .user = present_value(body, "user"),
                                  .database = present_value(body, "database"),
                                  .file_path = present_value(body, "file_path"),
                                  .description = present_value(body, "description"),
                                  .password = password_member(body)};
}

}  // namespace

ApiResult list_datasource_types(AppState&, const store::AuthUser&, PathIds, http::Request&) {
    return json_response(Json{{"data", list_database_types()}});
}

ApiResult list_datasources(AppState& state, const store::AuthUser& caller, PathIds,
                           http::Request&) {
    return list_visible_records(state, caller, store::OwnedRecord::DataSource);
}

ApiResult create_datasource(AppState& state, const store::AuthUser& caller, PathIds,
                            http::Request& request) {
    auto body = bounded_record_body(request, "Data source", kStoredKeys);
    if (!body) return std::unexpected(body.error());
    // The settings are filled by position, so the order here must follow the members of the
    // service's settings type; two swapped texts, such as host and user, would still compile. A
    // port that int_member does not supply becomes 0.
    const service::NewSource source{
        .name = string_member(*body, "name"),
        .settings = {string_member(*body, "db_type"), string_member(*body, "host"),
                     int_member(*body, "port").value_or(0), string_member(*body, "user"),
                     string_member(*body, "password"), string_member(*body, "database"),
                     string_member(*body, "file_path")},
        .description = string_member(*body, "description")};
    return created_reply(
        service::create_data_source(*state.db, caller, source, service::NewOwner::Caller));
}

ApiResult get_datasource(AppState& state, const store::AuthUser& caller, PathIds ids,
                         http::Request&) {
    return record_reply(service::read_data_source(*state.db, caller, ids.id));
}

ApiResult update_datasource(AppState& state, const store::AuthUser& caller, PathIds ids,
                            http::Request& request) {
    auto body = bounded_record_body(request, "Data source", kStoredKeys);
    if (!body) return std::unexpected(body.error());
    return record_reply(
        service::update_data_source(*state.db, caller, ids.id, source_changes(*body)));
}

ApiResult delete_datasource(AppState& state, const store::AuthUser& caller, PathIds ids,
                            http::Request&) {
    return deleted_reply(service::delete_data_source(*state.db, caller, ids.id));
}

ApiResult test_datasource(AppState& state, const store::AuthUser& caller, PathIds ids,
                          http::Request& request) {
    // A service error becomes an error answer, while the outcome of the test itself is an ordinary
    // answer under "success".
    auto success = service::test_stored_source(*state.db, caller, ids.id, request.client_left);
    if (!success) return service_failure(success.error());
    return json_response(Json{{"success", *success}});
}

ApiResult list_datasource_tables(AppState& state, const store::AuthUser& caller, PathIds ids,
                                 http::Request& request) {
    auto tables = service::stored_source_tables(*state.db, caller, ids.id, request.client_left);
    if (!tables) return service_failure(tables.error());
    // The value is a result inside a result: the outer error was answered above, and the inner one
    // travels as data. A client therefore has to look for "Err" or "Ok" inside "data" and cannot
    // go by the status alone.
    if (!*tables) return data_reply(Json{{"Err", tables->error().message}});
    return data_reply(Json{{"Ok", **tables}});
}

}  // namespace tbn::api
