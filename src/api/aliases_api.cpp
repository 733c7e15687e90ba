#include "api/aliases_api.h"

#include "api/param_values.h"
#include "api/record_access.h"
#include "api/record_statements.h"
#include "api/service_errors.h"
#include "engine/alias_manager.h"
#include "service/alias_preview.h"

namespace tbn::api {
namespace {

std::string alias_text(std::string_view name) {
    return "Alias '" + std::string(name) + "'";
}

std::unexpected<ApiError> store_error(const Error& error) {
    return api_error(500, "Alias store write failed: " + error.message);
}

Json alias_preview_json(const service::AliasPreview& preview) {
    using Kind = service::AliasPreviewKind;
    switch (preview.kind) {
        case Kind::Single: return Json{{"value", preview.value}, {"type", "single"}};
        case Kind::Empty: break;
        case Kind::Table: {
            Json rows = Json::array();
            for (const auto& cells : preview.rows) {
                Json row = Json::object();
                for (std::size_t c = 0; c < preview.columns.size() && c < cells.size(); ++c) {
                    row[preview.columns[c]] = cells[c];
                }
                rows.push_back(std::move(row));
            }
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
    auto aliases = engine::load_alias_map(state.dirs);
    return data_reply(aliases ? *std::move(aliases) : Json::object());
}

namespace {

// Create and update: one put whose test and write share a hold of the store lock.
ApiResult put_alias(AppState& state, const http::Request& request, std::string name,
                    engine::AliasPut mode) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    if (mode == engine::AliasPut::OnlyNew) name = string_member(*body, "name");
    auto put = engine::put_alias_entry(state.dirs, name, string_member(*body, "expansion"), mode);
    if (!put) return store_error(put.error());
    if (mode == engine::AliasPut::OnlyNew) {
        if (!*put) return api_error(400, alias_text(name) + " already exists");
        return message_reply("Created successfully");
    }
    if (!*put) return api_error(404, alias_text(name) + " not found");
    return message_reply("Updated successfully");
}

}  // namespace

ApiResult create_alias(AppState& state, const store::AuthUser&, PathIds, http::Request& request) {
    return put_alias(state, request, "", engine::AliasPut::OnlyNew);
}

ApiResult update_alias(AppState& state, const store::AuthUser&, PathIds, http::Request& request) {
    return put_alias(state, request, std::string(request.param("name")),
                     engine::AliasPut::OnlyExisting);
}

ApiResult delete_alias(AppState& state, const store::AuthUser&, PathIds, http::Request& request) {
    const auto name = request.param("name");
    auto removed = engine::remove_alias_entry(state.dirs, name);
    if (!removed) return store_error(removed.error());
    if (!*removed) return api_error(404, alias_text(name) + " not found");
    return message_reply("Deleted successfully");
}

ApiResult expand_aliases(AppState& state, const store::AuthUser&, PathIds, http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    return data_reply(engine::expand_marker_aliases(state.dirs, string_member(*body, "text")));
}

ApiResult preview_alias(AppState& state, const store::AuthUser& caller, PathIds,
                        http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    auto result = service::preview_alias(*state.db, state.dirs, caller,
                                         {.marker_text = string_member(*body, "marker_text"),
                                          .params = param_values_from_body(*body),
                                          .client_left = request.client_left});
    if (!result) return service_failure(result.error());
    return data_reply(alias_preview_json(*result));
}

}  // namespace tbn::api
