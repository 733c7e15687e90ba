#include "api/param_cache_api.h"

#include "api/record_statements.h"
#include "api/service_errors.h"
#include "engine/param_cache.h"
#include "engine/param_cache_bounds.h"
#include "service/param_cache.h"

namespace tbn::api {
namespace {

std::unexpected<ApiError> cache_error(const Error& error) {
    return api_error(500, "Parameter cache write failed: " + error.message);
}

constexpr std::string_view kRefused = "Insufficient permissions";

}  // namespace

ApiResult save_param_cache(AppState& state, const store::AuthUser& caller, PathIds,
                           http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto key = string_member(*body, "template_id");
    const Json* params = find_member(*body, "params");
    const auto usable = service::may_use_cache_key(*state.db, caller, key);
    if (!usable) return service_failure(usable.error());
    if (!*usable) return api_error(403, std::string(kRefused));
    static const Json kNoValues = Json::object();
    const Json& values = params && params->is_object() ? *params : kNoValues;
    if (auto refusal = engine::cache_entry_refusal(key, values)) {
        return api_error(413, *std::move(refusal));
    }
    auto stored = engine::store_cached_params(state.dirs, key, values);
    if (!stored) return cache_error(stored.error());
    return message_reply("Cached successfully");
}

ApiResult get_param_cache(AppState& state, const store::AuthUser& caller, PathIds,
                          http::Request& request) {
    const auto key = request.param("template_id");
    const auto usable = service::may_use_cache_key(*state.db, caller, key);
    if (!usable) return service_failure(usable.error());
    if (!*usable) return data_reply(Json::object());
    return data_reply(engine::load_cached_params(state.dirs, key));
}

ApiResult clear_param_cache(AppState& state, const store::AuthUser& caller, PathIds,
                            http::Request& request) {
    const auto key = request.param("template_id");
    const auto usable = service::may_use_cache_key(*state.db, caller, key);
    if (!usable) return service_failure(usable.error());
    if (!*usable) return api_error(403, std::string(kRefused));
    auto removed = engine::remove_cached_params(state.dirs, key);
    if (!removed) return cache_error(removed.error());
    return message_reply("Cleared successfully");
}

}  // namespace tbn::api
