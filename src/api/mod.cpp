/*
 * Fills the router: each prefix below "/api" gets an ApiScope, through which its configure
 * function adds handlers, and the browser pages then go on the root scope. ApiScope::add wraps
 * each handler so that a returned error or a thrown exception becomes a response.
 */
#include "api/mod.h"

#include "api/admin_api.h"
#include "api/auth_api.h"
#include "api/dataset_api.h"
#include "api/datasource_api.h"
#include "api/pages.h"
#include "api/report_api.h"
#include "api/template_api.h"
#include "api/transfer_api.h"
#include "api/velkapp_api.h"
#include "util/json_parse.h"

namespace tbn::api {
namespace {

// A handler that throws is answered like any internal failure: 500, the reason in the log.
ApiResult guarded_call(const ApiHandler& handler, AppState& state, http::Request& request) {
    const auto where = [&] { return " in " + request.method + " " + request.path; };
    try {
        // An error the handler returns passes through unchanged; only an exception reaches the 500
        // answers below.
        return handler(state, request);
    } catch (const std::exception& e) {
        return api_error(500, std::string("Unexpected error") + where() + ": " + e.what());
    } catch (...) {
        return api_error(500, "Unexpected error" + where());
    }
}

}  // namespace

void ApiScope::add(std::string method, std::string_view path, ApiHandler handler,
                   http::BodyRule body) {
    // The stored lambda owns a copy of the state pointer and the handler itself, so it does not
    // depend on this ApiScope staying alive.
    scope_.add(
        std::move(method), path,
        [state = state_, handler = std::move(handler)](http::Request& request) {
            auto answer = guarded_call(handler, *state, request);
            return answer ? std::move(*answer) : api_error_response(answer.error());
        },
        body);
}

std::expected<Json, ApiError> parse_json_body(const http::Request& request) {
    auto body = parse_json(request.body);
    if (body) return std::move(*body);
    // Tested before the general case so that excessive nesting gets its own wording; both answer
    // 400.
    if (body.error().too_deep) return api_error(400, "JSON nesting is too deep");
    // Syntax errors and numbers out of range alike.
    return api_error(400, "Invalid JSON body: " + body.error().message);
}

void configure_routes(http::Router& router, std::shared_ptr<AppState> state) {
    using Configure = void (*)(ApiScope&);
    // Prefixes are relative to "/api", so "/auth" serves "/api/auth". A configure function missing
    // from this table is not called here, and its routes would not be registered.
    static constexpr std::pair<const char*, Configure> api_scopes[] = {
        {"/auth", configure_auth_routes},
        {"/datasources", configure_datasource_routes},
        {"/datasets", configure_dataset_routes},
        {"/templates", configure_template_routes},
        {"/reports", configure_report_routes},
        {"/users", configure_user_routes},
        {"/roles", configure_role_routes},
        {"/aliases", configure_alias_routes},
        {"/param-cache", configure_param_cache_routes},
        {"/config", configure_config_routes},
        {"/tbn", configure_package_routes},
        {"/settings", configure_setting_routes},
        {"/i18n", configure_i18n_routes},
        {"", configure_app_routes},
    };
    http::Scope& api = router.root().scope("/api");
    for (const auto& [prefix, configure] : api_scopes) {
        // Lives for one pass of the loop only, which is enough because add copies the state
        // pointer into each route.
        ApiScope scope(api.scope(prefix), state);
        configure(scope);
    }
    // The state was copied, not moved, into the scopes above, since its environment and base
    // folder are still read here.
    configure_root_pages(router.root(), privacy_operator_from_env(state->environment));
    configure_pages(router.root(), state->dirs.base);
}

}  // namespace tbn::api
