/*
 * Creates, tries out, updates and deletes data sources for the app's administration routes. A
 * request body is first read into one struct that keeps "not given" apart from "given but empty".
 * Creation and trial then fill the gaps with defaults, while an update passes on only what was
 * given, so that the other columns keep their values. The data-source service does the work, and
 * its result is turned into the reply here.
 */
#include "api/app/admin_data_source_changes.h"

#include "api/app/admin_data_sources.h"
#include "api/app/app_access.h"
#include "api/record_statements.h"
#include "api/service_errors.h"
#include "service/data_sources.h"

namespace tbn::api {
namespace {

// The kind and the port below are used together when a body gives neither, so change them as a
// pair.
constexpr std::string_view kDefaultKind = "oracle";
constexpr std::int64_t kDefaultPort = 1521;

// The request keys of the app's data-source routes. A key that is absent or null is none (the
// default on creation, the stored value on update); one of another type takes the default.
struct SourceBody {
    std::optional<std::string> name, db_type, host, user, database, description;
    std::optional<std::int64_t> port;
    // Not optional, unlike the fields above: an absent password and an empty one look the same
    // from here on.
    std::string password;  // as sent when it is text, else empty
};

// `database_name` when it is non-empty text, else `service_name` when it is text.
std::optional<std::string> database_key(const Json& body) {
    const Json* database = given_member(body, "database_name");
    const Json* service = given_member(body, "service_name");
    // None only if both keys are absent or null, which makes an update keep the stored database.
    if (!database && !service) return std::nullopt;
    // An empty `database_name` does not hide the other key: "" with a `service_name` of "ORCL"
    // gives "ORCL".
    if (database && database->is_string() && !database->get_ref<const std::string&>().empty()) {
        return database->get<std::string>();
    }
    // At least one key was given, so the result is a value even if it is empty: `database_name` ""
    // on its own gives "", which an update writes.
    return service && service->is_string() ? service->get<std::string>() : std::string();
}

SourceBody read_source_body(const Json& body) {
    // Only `db_type` names its own default, so a value of the wrong type becomes "oracle" on an
    // update too.
    SourceBody fields{.name = given_string_member(body, "name"),
                      .db_type = given_string_member(body, "db_type", kDefaultKind),
                      .host = given_string_member(body, "host"),
                      .user = given_string_member(body, "username"),
                      .database = database_key(body),
                      .description = given_string_member(body, "description"),
                      .port = std::nullopt,
                      .password = string_member(body, "password")};
    if (const Json* port = given_member(body, "port")) {
        // A port that `int_value` cannot read becomes 1521, on an update as well; an absent or
        // null port never gets here and stays none.
        fields.port = int_value(*port).value_or(kDefaultPort);
    }
    return fields;
}

// The connection settings a creation or a trial uses: every missing key at its default.
ConnectionSettings settings_with_defaults(const SourceBody& fields, std::string password) {
    // An empty body thus gives an "oracle" connection on port 1521 with every text empty. The
    // password is a separate argument and is not taken from `fields`.
    return ConnectionSettings{.db_type = fields.db_type.value_or(std::string(kDefaultKind)),
                              .host = fields.host.value_or(""),
                              .port = fields.port.value_or(kDefaultPort),
                              .user = fields.user.value_or(""),
                              .password = std::move(password),
                              .database = fields.database.value_or(""),
                              .file_path = {}};
}

// The columns an update writes: those the body gives (`SourceBody`).
service::SourceChanges changes_of(const SourceBody& fields) {
    // Keeps none as none, so that the column is left alone; an empty text is a value and is
    // written.
    const auto text = [](const std::optional<std::string>& value) -> std::optional<SqlArg> {
        if (!value) return std::nullopt;
        return *value;
    };
    // Handled apart from the lambda because it holds an integer, not text.
    std::optional<SqlArg> port;
    if (fields.port) port = *fields.port;
    // `file_path` is always none, so these routes never change a stored path. `password` is passed
    // as plain text, with "" standing for both absent and empty.
    return service::SourceChanges{.name = text(fields.name),
                                  .db_type = text(fields.db_type),
                                  .host = text(fields.host),
                                  .port = port,
                                  .user = text(fields.user),
                                  .database = text(fields.database),
                                  .file_path = std::nullopt,
                                  .description = text(fields.description),
                                  .password = fields.password};
}

}  // namespace

ApiResult app_admin_create_datasource(AppState& state, const store::AuthUser& caller, PathIds,
                                      http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto fields = read_source_body(*body);
    // A shared record without a file path.
    const service::NewSource source{.name = fields.name.value_or(""),
                                    .settings = settings_with_defaults(fields, fields.password),
                                    .description = fields.description.value_or("")};
    // `Shared` is fixed here and not read from the body, so the request cannot choose another
    // owner.
    auto created =
        service::create_data_source(*state.db, caller, source, service::NewOwner::Shared);
    if (!created) return service_failure(created.error());
    // The new id is returned so that the client can address the record in later calls.
    return json_response(Json{{"success", true}, {"id", created->id}});
}

ApiResult app_admin_test_new_datasource(AppState& state, const store::AuthUser& caller, PathIds,
                                        http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto fields = read_source_body(*body);
    // Tests the settings straight from the body, with the same defaults as a creation, so the
    // trial matches what creating the record would use. No record is created here.
    return answer_connection_test(service::test_source_settings(
        settings_with_defaults(fields, fields.password), state.db->file,
        {.caller = caller.id, .client_left = request.client_left}));
}

ApiResult app_admin_update_datasource(AppState& state, const store::AuthUser& caller, PathIds ids,
                                      http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    // The id comes from the path. The caller is passed on with it, as in the deletion below, so
    // that the service can judge access to that record.
    return app_success(service::update_data_source(*state.db, caller, ids.id,
                                                   changes_of(read_source_body(*body))));
}

ApiResult app_admin_delete_datasource(AppState& state, const store::AuthUser& caller, PathIds ids,
                                      http::Request&) {
    return app_success(service::delete_data_source(*state.db, caller, ids.id));
}

}  // namespace tbn::api
