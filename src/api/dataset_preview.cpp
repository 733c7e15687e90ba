#include "api/dataset_preview.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "api/connection_settings.h"
#include "api/dataset_api.h"
#include "api/dataset_query.h"
#include "api/record_access.h"
#include "api/record_statements.h"
#include "engine/sql_resolve.h"
#include "store/settings.h"
#include "util/value.h"

namespace tbn::api {
namespace {

// Long enough for any sane setting, short enough that the clock arithmetic cannot overflow.
constexpr std::int64_t kLongestWait = 10'000'000;

struct PreviewInputs {
    DatasetQuery dataset;
    ConnectionSettings settings;
    std::int64_t timeout = 120;
    std::int64_t max_rows = 100;
};

// Everything the preview needs of the configuration database, read under one hold of the lock.
std::expected<PreviewInputs, ApiError> read_preview_inputs(AppState& state, const AuthUser& user,
                                                           std::int64_t id) {
    auto db = lock_db(*state.db);
    auto dataset = read_dataset_query(*db, user, id);
    if (!dataset) return std::unexpected(dataset.error());
    auto settings = load_dataset_connection(*db, dataset->datasource_id);
    if (!settings) return std::unexpected(settings.error());
    return PreviewInputs{*std::move(dataset), *std::move(settings),
                         read_int_setting(*db, "preview_timeout", 120),
                         read_int_setting(*db, "preview_max_rows", 100)};
}

Json preview_result(const DataFrame& frame, std::int64_t limit, const std::string& return_type) {
    const bool cut = limit >= 1 && static_cast<std::uint64_t>(limit) < frame.rows.size();
    const Json rows = cut ? preview_rows_json(head_rows(frame, static_cast<std::size_t>(limit)))
                          : preview_rows_json(frame);
    return Json{{"columns", frame.columns},
                {"rows", rows},
                {"total_rows", frame.rows.size()},
                {"return_type", return_type}};
}

}  // namespace

std::string query_timeout_text(std::int64_t seconds) {
    return fmt::format(
        "Query timeout (exceeded {} seconds). Increase the timeout or optimize the SQL.", seconds);
}

Result<DataFrame> run_query_with_timeout(DataSource source, std::string sql,
                                         std::int64_t timeout_seconds) {
    auto sender = std::make_shared<std::promise<Result<DataFrame>>>();
    auto receiver = sender->get_future();
    try {
        std::thread([sender, source = std::move(source), sql = std::move(sql)] {
            try {
                sender->set_value(run_query(source, sql));
            } catch (...) {
                // Nothing is sent; the waiting request answers with the time-out text.
            }
        }).detach();
    } catch (const std::system_error& e) {
        return fail(std::string("The query thread could not be started: ") + e.what());
    }
    if (receiver.wait_for(std::chrono::seconds(timeout_seconds)) == std::future_status::ready) {
        try {
            return receiver.get();
        } catch (const std::future_error&) {
            // The thread ended without a result.
        }
    }
    return fail(query_timeout_text(timeout_seconds));
}

Json preview_rows_json(const DataFrame& frame) {
    Json rows = Json::array();
    for (const auto& row : frame.rows) {
        Json object = Json::object();
        for (std::size_t i = 0; i < frame.columns.size() && i < row.size(); ++i) {
            object[frame.columns[i]] = value_to_json(row[i]);
        }
        rows.push_back(std::move(object));
    }
    return rows;
}

std::int64_t preview_row_limit(const Json& body, std::int64_t fallback) {
    const Json* member = find_member(body, "max_rows");
    if (!member) return fallback;
    return read_int_text(value_to_text(value_from_json(*member))).value_or(fallback);
}

ApiResult preview_dataset(AppState& state, http::Request& request) {
    auto target = record_request(state, request);
    if (!target) return std::unexpected(target.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    auto inputs = read_preview_inputs(state, target->user, target->id);
    if (!inputs) return std::unexpected(inputs.error());

    // The lock is released: nothing below touches the configuration database.
    auto source = build_data_source(inputs->settings.db_type, inputs->settings);
    if (!source) return api_error(400, "Unsupported database type");
    if (auto refused = refuse_unreachable_source(*source); !refused) {
        return std::unexpected(refused.error());
    }
    const auto limit = preview_row_limit(*body, inputs->max_rows);
    auto sql = engine::resolve_sql(inputs->dataset.query_sql, param_values_from_body(*body),
                                   engine::sql_dialect_for_db_type(inputs->settings.db_type));
    const auto wait = std::clamp<std::int64_t>(inputs->timeout, 1, kLongestWait);
    auto frame = run_query_with_timeout(*std::move(source), std::move(sql), wait);
    if (!frame) {
        const auto& text = frame.error().message;
        if (text.find("Query timeout") != std::string::npos) return api_error(408, text);
        return api_error(400, "Query execution failed: " + text);
    }
    return data_reply(preview_result(*frame, limit, inputs->dataset.return_type));
}

}  // namespace tbn::api
