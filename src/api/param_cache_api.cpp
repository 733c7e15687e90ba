/*
 * Saves, reads and clears cached parameter values by passing the caller and a template_id key to
 * the service. Save takes the key from the JSON body, the other two from the request's parameters;
 * save and clear share one way of shaping their reply.
 */
#include "api/param_cache_api.h"

#include "api/record_statements.h"
#include "api/service_errors.h"
#include "service/param_cache.h"

namespace tbn::api {
namespace {

// An entry past the cache's bounds is refused as a body too large to keep.
ApiResult cache_change_reply(Result<> changed, std::string_view message) {
    if (!changed) {
        auto& error = changed.error();
        // Caught before service_failure so that this kind always answers 413 with the service's
        // own message.
        if (error.kind == ErrorKind::TooLarge) return api_error(413, std::move(error.message));
        return service_failure(std::move(error));
    }
    return message_reply(std::string(message));
}

}  // namespace

ApiResult save_param_cache(AppState& state, const store::AuthUser& caller, PathIds,
                           http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto key = string_member(*body, "template_id");
    const Json* params = find_member(*body, "params");
    // A static object gives the reference below something lasting to bind to, so neither branch
    // copies the values.
    static const Json kNoValues = Json::object();
    // Absent or non-object params do not fail the request; an empty object is saved under the key
    // instead.
    const Json& values = params && params->is_object() ? *params : kNoValues;
    return cache_change_reply(
        service::save_cached_params_for(*state.db, state.dirs, caller, key, values),
        "Cached successfully");
}

ApiResult get_param_cache(AppState& state, const store::AuthUser& caller, PathIds,
                          http::Request& request) {
    auto values =
        service::cached_params_for(*state.db, state.dirs, caller, request.param("template_id"));
    if (!values) return service_failure(values.error());
    return data_reply(*std::move(values));
}

ApiResult clear_param_cache(AppState& state, const store::AuthUser& caller, PathIds,
                            http::Request& request) {
    return cache_change_reply(service::clear_cached_params_for(*state.db, state.dirs, caller,
                                                               request.param("template_id")),
                              "Cleared successfully");
}

}  // namespace tbn::api
