/*
 * Converts data-source records between their stored form, with an enciphered password, and the
 * settings a connector uses, with the plain one. Reading goes from the row through
 * `store::stored_connection_from_row` to `decipher_connection`; storing takes `seal_password`
 * first and then `stored_form` with its result. The two guards turn the connectors' refusal into a
 * 400 reply.
 */
#include "api/connection_settings.h"

#include <utility>

#include "auth/secret_cipher.h"
#include "auth/stored_connection.h"

namespace tbn::api {

Result<ConnectionSettings> connection_settings_from_row(const Statement& row) {
    auto stored = store::stored_connection_from_row(row);
    if (!stored) return std::unexpected(stored.error());
    return decipher_connection(*std::move(stored));
}

std::expected<ConnectionSettings, ApiError> load_dataset_connection(Db& db,
                                                                    std::int64_t datasource_id) {
    // The cause of a failed load is dropped, so a missing record and an unreadable one look alike
    // to the client.
    if (auto settings = load_connection_settings(db, datasource_id)) return *std::move(settings);
    return api_error(400, "Associated data source not found");
}

Json database_types_json() {
    return Json{{"data", list_database_types()}};
}

std::expected<std::string, ApiError> seal_password(std::string_view plain) {
    auto token = encrypt_secret(plain);
    if (!token) return api_error(500, token.error().message);
    return *token;
}

// Copies every setting but the password; the caller must pass the sealed text, as nothing is
// enciphered here.
store::StoredConnection stored_form(const ConnectionSettings& settings,
                                    std::string enciphered_password) {
    return store::StoredConnection{.db_type = settings.db_type,
                                   .host = settings.host,
                                   .port = settings.port,
                                   .user = settings.user,
                                   .enciphered_password = std::move(enciphered_password),
                                   .database = settings.database,
                                   .file_path = settings.file_path};
}

std::expected<void, ApiError> refuse_unreachable_source(const DataSource& source) {
    if (auto allowed = check_data_source(source); !allowed) {
        return api_error(400, allowed.error().message);
    }
    return {};
}

// Settings from which no source can be built are not refused, so success does not prove that they
// are usable. The empty `std::expected` is spelled out because a conditional expression cannot
// take a bare `{}`.
std::expected<void, ApiError> refuse_config_db_source(const ConnectionSettings& settings) {
    const auto source = build_data_source(settings.db_type, settings);
    return source ? refuse_unreachable_source(*source) : std::expected<void, ApiError>{};
}

}  // namespace tbn::api
