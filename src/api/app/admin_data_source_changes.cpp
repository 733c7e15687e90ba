#include "api/app/admin_data_source_changes.h"

#include "api/app/admin_data_sources.h"
#include "api/app/app_access.h"
#include "api/record_statements.h"
#include "api/request_auth.h"
#include "api/service_errors.h"
#include "service/connection_settings.h"
#include "service/source_update.h"
#include "store/data_sources.h"

namespace tbn::api {
namespace {

constexpr std::string_view kNotFound = "Data source not found";
constexpr std::string_view kDefaultKind = "oracle";
constexpr std::int64_t kDefaultPort = 1521;

// The request keys of the app's data-source routes. A key that is absent or null is none (the
// default on creation, the stored value on update); one of another type takes the default.
struct SourceBody {
    std::optional<std::string> name, db_type, host, user, database, description;
    std::optional<std::int64_t> port;
    std::string password;  // as sent when it is text, else empty
};

// `database_name` when it is non-empty text, else `service_name` when it is text.
std::optional<std::string> database_key(const Json& body) {
    const Json* database = given_member(body, "database_name");
    const Json* service = given_member(body, "service_name");
    if (!database && !service) return std::nullopt;
    if (database && database->is_string() && !database->get_ref<const std::string&>().empty()) {
        return database->get<std::string>();
    }
    return service && service->is_string() ? service->get<std::string>() : std::string();
}

SourceBody read_source_body(const Json& body) {
    SourceBody fields{.name = given_string_member(body, "name"),
                      .db_type = given_string_member(body, "db_type", kDefaultKind),
                      .host = given_string_member(body, "host"),
                      .user = given_string_member(body, "username"),
                      .database = database_key(body),
                      .description = given_string_member(body, "description"),
                      .port = std::nullopt,
                      .password = string_member(body, "password")};
    if (const Json* port = given_member(body, "port")) {
        fields.port = int_value(*port).value_or(kDefaultPort);
    }
    return fields;
}

// The connection settings a creation or a trial uses: every missing key at its default.
ConnectionSettings settings_with_defaults(const SourceBody& fields, std::string password) {
    return ConnectionSettings{.db_type = fields.db_type.value_or(std::string(kDefaultKind)),
                              .host = fields.host.value_or(""),
                              .port = fields.port.value_or(kDefaultPort),
                              .user = fields.user.value_or(""),
                              .password = std::move(password),
                              .database = fields.database.value_or(""),
                              .file_path = {}};
}

// The record's target under the held lock; 404 when there is none or it cannot be read.
std::expected<store::DataSourceTarget, ApiError> existing_source(Db& db, std::int64_t id) {
    auto target = store::find_datasource_target(db, id);
    if (!target || !*target) return api_error(404, std::string(kNotFound));
    return **target;
}

}  // namespace

ApiResult app_admin_create_datasource(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, kAppAdminRoute); !user)
        return std::unexpected(user.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto fields = read_source_body(*body);
    auto token = from_service(service::seal_password(fields.password));
    if (!token) return std::unexpected(token.error());
    // A shared record (owner 0) without a file path.
    const store::NewDataSource source{
        .name = fields.name.value_or(""),
        .connection = service::stored_form(settings_with_defaults(fields, ""), *std::move(token)),
        .description = fields.description.value_or(""),
        .owner_id = 0};
    auto db = lock_db(*state.db);
    auto id = store::insert_data_source(db, source);
    if (!id) return db_error(id.error());
    return json_response(Json{{"success", true}, {"id", *id}});
}

ApiResult app_admin_test_new_datasource(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, kAppAdminRoute); !user)
        return std::unexpected(user.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto fields = read_source_body(*body);
    return answer_connection_test(settings_with_defaults(fields, fields.password), state.db->file);
}

ApiResult app_admin_update_datasource(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, kAppAdminRoute); !user)
        return std::unexpected(user.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto id = int_param(request, "did");
    const auto fields = read_source_body(*body);
    std::optional<std::string> token;
    if (!fields.password.empty()) {
        auto sealed = from_service(service::seal_password(fields.password));
        if (!sealed) return std::unexpected(sealed.error());
        token = *std::move(sealed);
    }
    store::UpdateStatement update;
    const std::pair<std::string_view, const std::optional<std::string>*> texts[] = {
        {"name", &fields.name},         {"db_type", &fields.db_type},
        {"host", &fields.host},         {"user", &fields.user},
        {"database", &fields.database}, {"description", &fields.description}};
    for (const auto& [column, value] : texts) {
        if (*value) update.assign(column, **value);
    }
    if (fields.port) update.assign("port", *fields.port);

    if (token) update.assign("password", *token);

    auto db = lock_db(*state.db);
    if (auto stored = existing_source(db, id); !stored) return std::unexpected(stored.error());
    Transaction transaction(db);
    if (auto begun = transaction.begun(); !begun) return db_error(begun.error());
    if (auto changed = from_service(
            service::update_source_settings(db, id, std::move(update), token.has_value()));
        !changed) {
        return std::unexpected(changed.error());
    }
    if (auto committed = transaction.commit(); !committed) return db_error(committed.error());
    return app_success();
}

ApiResult app_admin_delete_datasource(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, kAppAdminRoute); !user)
        return std::unexpected(user.error());
    const auto id = int_param(request, "did");
    auto db = lock_db(*state.db);
    if (auto stored = existing_source(db, id); !stored) return std::unexpected(stored.error());
    if (auto free =
            refuse_while_referenced(store::count_datasource_datasets(db, id),
                                    "This data source has {} datasets and cannot be deleted");
        !free) {
        return std::unexpected(free.error());
    }
    if (auto deleted = store::delete_data_source(db, id); !deleted) {
        return db_error(deleted.error());
    }
    return app_success();
}

}  // namespace tbn::api
