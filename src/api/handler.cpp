#include "api/handler.h"

#include "util/json_parse.h"

namespace tbn::api {
namespace {

// A handler that throws is answered like any internal failure: 500, the reason in the log.
ApiResult guarded_call(const ApiHandler& handler, AppState& state, http::Request& request) {
    const auto where = [&] { return " in " + request.method + " " + request.path; };
    try {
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
    if (body.error().too_deep) return api_error(400, "JSON nesting is too deep");
    // Syntax errors and numbers out of range alike.
    return api_error(400, "Invalid JSON body: " + body.error().message);
}

}  // namespace tbn::api
