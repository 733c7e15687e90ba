/*
 * Answers a dataset preview: the body gives the parameters and row limit, the service runs the
 * query, and the resulting frame becomes JSON objects.
 */
#include "api/dataset_preview.h"

#include "api/dataset_api.h"
#include "api/param_values.h"
#include "api/record_access.h"
#include "api/record_statements.h"
#include "api/service_errors.h"
#include "service/dataset_preview.h"
#include "util/value.h"

namespace tbn::api {

Json preview_rows_json(const DataFrame& frame) {
    // Starting from an explicit array makes a frame without rows give [] and not null.
    Json rows = Json::array();
    for (const auto& row : frame.rows) {
        Json object = Json::object();
        // Stops at the shorter of the two: with columns a, b a row of one cell gives {"a": 1}
        // without b, and cells beyond the columns are dropped. Columns a, b, a with cells 1, 2, 3
        // give a 3 and b 2.
        for (std::size_t i = 0; i < frame.columns.size() && i < row.size(); ++i) {
            object[frame.columns[i]] = value_to_json(row[i]);
        }
        rows.push_back(std::move(object));
    }
    return rows;
}

std::optional<std::int64_t> requested_row_limit(const Json& body) {
    const Json* member = find_member(body, "max_rows");
    if (!member) return std::nullopt;
    // None stands for both a missing and an unreadable limit. No range is applied here, so a zero
    // or negative number is passed on as it is.
    return read_int_text(value_to_text(value_from_json(*member)));
}

std::int64_t preview_row_limit(const Json& body, std::int64_t fallback) {
    return requested_row_limit(body).value_or(fallback);
}

ApiResult preview_dataset(AppState& state, const store::AuthUser& caller, PathIds ids,
                          http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    // An absent limit stays none for the service to settle, unlike in `preview_row_limit`, where
    // the caller supplies the fallback.
    auto preview = service::preview_dataset(*state.db, caller,
                                            {.dataset_id = ids.id,
                                             .params = param_values_from_body(*body),
                                             .max_rows = requested_row_limit(*body),
                                             .client_left = request.client_left});
    if (!preview) return service_failure(preview.error());
    return data_reply(Json{{"columns", preview->frame.columns},
                           {"rows", preview_rows_json(preview->frame)},
                           {"total_rows", preview->total_rows},
                           {"return_type", preview->return_type}});
}

}  // namespace tbn::api
