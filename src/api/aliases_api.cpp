/*
 * Translates between HTTP and the alias services: each handler reads its input from the JSON body
 * or the path, calls one service function and turns the result into a reply. A body that does not
 * parse is answered before the service is called, so it changes nothing. Handlers that change the
 * store share one reply helper, and the preview has its own conversion to JSON.
 */
#include "api/aliases_api.h"

#include "api/param_values.h"
#include "api/record_access.h"
#include "api/record_statements.h"
#include "api/service_errors.h"
#include "service/alias_preview.h"
#include "service/aliases.h"

namespace tbn::api {
namespace {

// The shared ending of create, update and delete: a failure goes through the service error
// mapping, a success carries only the message.
ApiResult changed_reply(Result<> changed, std::string_view message) {
    if (!changed) return service_failure(std::move(changed.error()));
    return message_reply(message);
}

// The "type" key tells the client which other keys to expect: `value` alone for "single", rows and
// columns for "table", and all three, blank, for "empty".
Json alias_preview_json(const service::AliasPreview& preview) {
    using Kind = service::AliasPreviewKind;
    switch (preview.kind) {
        case Kind::Single: return Json{{"value", preview.value}, {"type", "single"}};
        // Leaves the switch for the return at the end of the function.
        case Kind::Empty: break;
        case Kind::Table: {
            Json rows = Json::array();
            for (const auto& cells : preview.rows) {
                Json row = Json::object();
                // Bounded by both lengths: with three columns and two cells, the row object gets
                // two keys and nothing is read past the end.
                for (std::size_t c = 0; c < preview.columns.size() && c < cells.size(); ++c) {
                    row[preview.columns[c]] = cells[c];
                }
                rows.push_back(std::move(row));
            }
            // `total_rows` comes from the service and is not counted from `rows`, so it may exceed
            // the number of rows sent.
            return Json{{"columns", preview.columns},
                        {"rows", std::move(rows)},
                        {"total_rows", preview.total_rows},
                        {"type", "table"}};
        }
    }
    return Json{
        {"columns", Json::array()}, {"rows", Json::array()}, {"value", ""}, {"type", "empty"}};
}

}  // namespace

ApiResult list_aliases(AppState& state, const store::AuthUser&, PathIds, http::Request&) {
    return data_reply(service::alias_list(state.dirs));
}

ApiResult create_alias(AppState& state, const store::AuthUser&, PathIds, http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    return changed_reply(service::create_alias(state.dirs, string_member(*body, "name"),
                                               string_member(*body, "expansion")),
                         "Created successfully");
}

ApiResult update_alias(AppState& state, const store::AuthUser&, PathIds, http::Request& request) {
    // The alias is named by the path and only `expansion` is read from the body, so this route
    // cannot rename one.
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    return changed_reply(
        service::update_alias(state.dirs, request.param("name"), string_member(*body, "expansion")),
        "Updated successfully");
}

ApiResult delete_alias(AppState& state, const store::AuthUser&, PathIds, http::Request& request) {
    return changed_reply(service::delete_alias(state.dirs, request.param("name")),
                         "Deleted successfully");
}

ApiResult expand_aliases(AppState& state, const store::AuthUser&, PathIds, http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    return data_reply(service::expand_aliases(state.dirs, string_member(*body, "text")));
}

ApiResult preview_alias(AppState& state, const store::AuthUser& caller, PathIds,
                        http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    // The caller goes along so that the service can decide by user, and `client_left` lets it
    // learn that the client has gone.
    auto result = service::preview_alias(*state.db, state.dirs, caller,
                                         {.marker_text = string_member(*body, "marker_text"),
                                          .params = param_values_from_body(*body),
                                          .client_left = request.client_left});
    if (!result) return service_failure(result.error());
    return data_reply(alias_preview_json(*result));
}

}  // namespace tbn::api
