#include "api/aliases_api.h"

#include "api/alias_preview.h"
#include "api/record_access.h"
#include "api/record_statements.h"
#include "api/request_auth.h"
#include "engine/alias_manager.h"

namespace tbn::api {
namespace {

constexpr std::string_view kManage = "template:manage";

std::string alias_text(std::string_view name) {
    return "Alias '" + std::string(name) + "'";
}

std::unexpected<ApiError> store_error(const Error& error) {
    return api_error(500, "Alias store write failed: " + error.message);
}

}  // namespace

ApiResult list_aliases(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request); !user) return std::unexpected(user.error());
    auto aliases = engine::load_alias_map(state.dirs);
    return data_reply(aliases ? *std::move(aliases) : Json::object());
}

namespace {

// Create and update: one put whose test and write share a hold of the store lock.
ApiResult put_alias(AppState& state, http::Request& request, std::string name,
                    engine::AliasPut mode) {
    if (auto user = authenticate(state, request, browser_route(kManage)); !user) {
        return std::unexpected(user.error());
    }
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

ApiResult create_alias(AppState& state, http::Request& request) {
    return put_alias(state, request, "", engine::AliasPut::OnlyNew);
}

ApiResult update_alias(AppState& state, http::Request& request) {
    return put_alias(state, request, std::string(request.param("name")),
                     engine::AliasPut::OnlyExisting);
}

ApiResult delete_alias(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, browser_route(kManage)); !user) {
        return std::unexpected(user.error());
    }
    const auto name = request.param("name");
    auto removed = engine::remove_alias_entry(state.dirs, name);
    if (!removed) return store_error(removed.error());
    if (!*removed) return api_error(404, alias_text(name) + " not found");
    return message_reply("Deleted successfully");
}

ApiResult expand_aliases(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request); !user) return std::unexpected(user.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    return data_reply(engine::expand_marker_aliases(state.dirs, string_member(*body, "text")));
}

ApiResult preview_alias(AppState& state, http::Request& request) {
    auto user = authenticate(state, request);
    if (!user) return std::unexpected(user.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    auto result = evaluate_alias_preview(state, *user, *body);
    if (!result) return std::unexpected(result.error());
    return data_reply(*std::move(result));
}

}  // namespace tbn::api
