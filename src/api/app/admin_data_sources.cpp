#include "api/app/admin_data_sources.h"

#include <algorithm>
#include <variant>

#include "api/app/app_access.h"
#include "api/connection_settings.h"
#include "api/dataset_preview.h"
#include "api/json_array.h"
#include "api/record_statements.h"
#include "api/request_auth.h"
#include "engine/sql_resolve.h"
#include "store/data_sources.h"
#include "store/dataset_params.h"
#include "store/datasets.h"
#include "util/dataframe.h"

namespace tbn::api {
namespace {

constexpr std::size_t kSqlTestRows = 10;

Json connection_answer(bool success, std::string message) {
    return Json{{"success", success}, {"message", std::move(message)}};
}

// The values of the SQL test: the body's `params` when it names any, else the stored defaults.
Result<Json> sql_test_values(Db& db, const Json& body, std::int64_t dataset_id) {
    if (const Json* params = find_member(body, "params");
        params && params->is_object() && !params->empty()) {
        return *params;
    }
    auto defaults = store::dataset_param_defaults(db, dataset_id);
    if (!defaults) return std::unexpected(defaults.error());
    Json values = Json::object();
    for (auto& [key, value] : *defaults) values[key] = std::move(value);
    return values;
}

// "{%name%}" replaced by the value as a literal of the dialect ("" as NULL). Only the stored
// text is searched, so a value holding a placeholder is never filled in turn.
std::string fill_placeholders(std::string_view sql, const Json& values,
                              engine::SqlDialect dialect) {
    std::vector<std::pair<std::string, std::string>> replacements;
    for (const auto& [name, value] : values.items()) {
        const auto text = value_to_text(value_from_json(value));
        replacements.emplace_back("{%" + name + "%}",
                                  text.empty() ? "NULL" : engine::quote_sql_literal(text, dialect));
    }
    std::string out;
    out.reserve(sql.size());
    for (std::size_t i = 0; i < sql.size();) {
        const auto match = std::find_if(replacements.begin(), replacements.end(),
                                        [&](const auto& r) { return sql.substr(i).starts_with(r.first); });
        if (match == replacements.end()) {
            out += sql[i++];
            continue;
        }
        out += match->second;
        i += match->first.size();
    }
    return out;
}

struct SqlTestInput {
    std::string sql;
    Json values;
    ConnectionSettings settings;
};

std::expected<SqlTestInput, ApiError> read_sql_test_input(AppState& state, const Json& body,
                                                          std::int64_t dataset_id) {
    auto db = lock_db(*state.db);
    auto dataset = store::find_dataset_query(*db, dataset_id);
    if (!dataset) return api_error(404, "Dataset not found");
    auto values = sql_test_values(*db, body, dataset_id);
    if (!values) return db_error(values.error());
    auto settings = load_dataset_connection(*db, dataset->datasource_id);
    if (!settings) return api_error(400, "Data source not found");
    return SqlTestInput{std::move(dataset->query_sql), *std::move(values), *std::move(settings)};
}

// The app's list item: the database under both of the names the app reads, always active.
Json data_source_item_json(const store::AppDataSourceItem& item) {
    const Json port = std::visit([](auto number) { return Json(number); }, item.port);
    return Json{{"id", item.id},
                {"name", item.name},
                {"db_type", item.db_type},
                {"host", item.host},
                {"port", port},
                {"service_name", item.database},
                {"database_name", item.database},
                {"username", item.user},
                {"description", item.description},
                {"is_active", 1}};
}

}  // namespace

ApiResult answer_connection_test(const ConnectionSettings& settings) {
    const auto source = build_data_source(settings.db_type, settings);
    if (!source) {
        return json_response(
            connection_answer(false, "Unsupported database type: " + settings.db_type));
    }
    if (auto refused = refuse_unreachable_source(*source); !refused) {
        return std::unexpected(refused.error());
    }
    return json_response(test_connection(*source)
                             ? connection_answer(true, "Connection successful")
                             : connection_answer(false, "Connection failed"));
}

ApiResult app_admin_list_datasources(AppState& state, http::Request& request) {
    auto user = authenticate(state, request, kOlderAppAdminRoute);
    if (!user) return std::unexpected(user.error());
    auto db = lock_db(*state.db);
    auto sources = store::list_app_data_sources(*db);
    if (!sources) return db_error(sources.error());
    return json_response(json_array(*sources, data_source_item_json));
}

ApiResult app_admin_test_datasource(AppState& state, http::Request& request) {
    auto user = authenticate(state, request, kOlderAppAdminRoute);
    if (!user) return std::unexpected(user.error());
    auto settings = [&] {
        auto db = lock_db(*state.db);
        return load_dataset_connection(*db, int_param(request, "did"));
    }();
    if (!settings) return api_error(404, "Data source not found");
    return answer_connection_test(*settings);
}

ApiResult app_admin_test_dataset_sql(AppState& state, http::Request& request) {
    auto user = authenticate(state, request, kOlderAppAdminRoute);
    if (!user) return std::unexpected(user.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    auto input = read_sql_test_input(state, *body, int_param(request, "did"));
    if (!input) return std::unexpected(input.error());
    // The lock is released: the query runs on the external database alone.
    const auto source = build_data_source(input->settings.db_type, input->settings);
    if (!source) return api_error(400, "Unsupported database type: " + input->settings.db_type);
    if (auto refused = refuse_unreachable_source(*source); !refused) {
        return std::unexpected(refused.error());
    }
    const auto sql =
        fill_placeholders(input->sql, input->values, engine::sql_dialect_for_source(*source));
    auto frame = run_query(*source, sql);
    if (!frame) return api_error(400, frame.error().message);
    return json_response(Json{{"success", true},
                              {"columns", frame->columns},
                              {"total", frame->rows.size()},
                              {"data", preview_rows_json(head_rows(*frame, kSqlTestRows))}});
}

}  // namespace tbn::api
