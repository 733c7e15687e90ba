#include "api/connection_settings.h"

#include <cmath>
#include <optional>

#include "auth/secret_cipher.h"
#include "auth/stored_connection.h"
#include "util/value.h"
#include "util/utf8.h"

namespace tbn::api {
namespace {

std::optional<int> column_named(const Statement& row, std::string_view name) {
    for (int i = 0; i < row.columns(); ++i) {
        if (row.column_name(i) == name) return i;
    }
    return std::nullopt;
}

Json stored_value_json(const Statement& row, int i) {
    switch (row.type(i)) {
        case SQLITE_INTEGER:
            return row.int64(i);
        case SQLITE_FLOAT: {
            const double value = row.real(i);
            return std::isfinite(value) ? Json(value) : Json(nullptr);
        }
        case SQLITE_TEXT:
            return utf8_lossy(row.text(i));
        default:  // NULL and BLOB
            return nullptr;
    }
}

// Binds the id and steps to the first row; no row is an error of its own.
Result<> first_row_for(Statement& statement, std::int64_t id) {
    statement.reset();
    if (auto bound = statement.bind_all({id}); !bound) return bound;
    const auto row = statement.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return fail("Query returned no rows");
    return {};
}

}  // namespace

std::string datasource_column_list() {
    std::string list;
    for (const auto name : kDataSourceColumns) {
        if (!list.empty()) list += ',';
        list += name;
    }
    return list;
}

Result<Json> datasource_row_to_json(const Statement& row) {
    Json object = Json::object();
    for (const auto name : kDataSourceColumns) {
        if (name == "password") continue;
        const auto index = column_named(row, name);
        if (!index) return fail("no such column: " + std::string(name));
        object[std::string(name)] = stored_value_json(row, *index);
    }
    return object;
}

Result<Json> query_datasource_row(Statement& statement, std::int64_t id) {
    if (auto row = first_row_for(statement, id); !row) return std::unexpected(row.error());
    return datasource_row_to_json(statement);
}

Result<ConnectionSettings> connection_settings_from_row(const Statement& row) {
    auto stored = store::stored_connection_from_row(row);
    if (!stored) return std::unexpected(stored.error());
    return decipher_connection(*std::move(stored));
}

std::expected<ConnectionSettings, ApiError> load_dataset_connection(Db& db,
                                                                    std::int64_t datasource_id) {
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

std::expected<void, ApiError> refuse_unreachable_source(const DataSource& source) {
    if (auto allowed = check_data_source(source); !allowed) {
        return api_error(400, allowed.error().message);
    }
    return {};
}

std::expected<void, ApiError> refuse_config_db_source(const ConnectionSettings& settings) {
    const auto source = build_data_source(settings.db_type, settings);
    return source ? refuse_unreachable_source(*source) : std::expected<void, ApiError>{};
}

}  // namespace tbn::api
