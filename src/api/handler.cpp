/*
 * Registers routes together with the checks that guard them. For a signed-in route the checks that
 * need no body run on the request's head and again before the handler, where a late permission
 * check and the path id follow; a public route only has its path id parsed. Refusals travel as the
 * error side of a result until answer_of makes a response of them, and a thrown exception becomes
 * a 500. Each registered lambda holds its own shared pointer to the application state.
 */
#include "api/handler.h"

#include <stdexcept>
#include <string>

#include "api/request_auth.h"
#include "util/json_parse.h"
#include "util/value.h"

namespace tbn::api {
namespace {

// A handler that throws is answered like any internal failure: 500, the reason in the log.
template <typename Call>
ApiResult guarded_call(const Call& call, const http::Request& request) {
    // A lambda, so that the text is put together only when an exception has been caught.
    const auto where = [&] { return " in " + request.method + " " + request.path; };
    try {
        return call();
    } catch (const std::exception& e) {
        return api_error(500, std::string("Unexpected error") + where() + ": " + e.what());
    } catch (...) {
        return api_error(500, "Unexpected error" + where());
    }
}

// The path's id (0 when the route names none), or the answer to an id that is no integer.
Fallible<std::int64_t, ApiResult> parsed_path_id(const http::Request& request, const PathId& id) {
    if (id.name.empty()) return 0;
    // With an id parameter, "12" gives 12, while "abc" gives a 404 whose form depends on the
    // route: an empty response for Unrouted, otherwise an API error reading "Not Found".
    if (const auto value = read_int_text(request.param(id.name))) return *value;
    if (id.refusal == BadPathId::Unrouted) return std::unexpected(http::empty_response(404));
    return std::unexpected(ApiResult(api_error(404, "Not Found")));
}

// The checks of `access` that the head decides, in their order: the signed-in caller, or the
// answer that refuses. A permission left for after the body is not checked here, nor the path
// id that would follow it.
Fallible<store::AuthUser, ApiResult> head_checks(const RouteAccess& access, AppState& state,
                                                 const http::Request& request) {
    // Decides which refusal wins when both the id and the sign-in are bad. Under NotFoundSignedIn
    // the caller must be admitted before the id is looked at; otherwise the id's 404 comes first.
    const bool id_first = access.id.refusal != BadPathId::NotFoundSignedIn;
    if (id_first) {
        if (auto id = parsed_path_id(request, access.id); !id) {
            return std::unexpected(std::move(id.error()));
        }
    }
    // Dereferenced without a test because only signed-in handlers get here, and ApiScope::add has
    // refused any of those without a sign-in rule.
    const SignInRule& rule = *access.sign_in;
    auto caller = authenticate(state, request, rule);
    if (!caller) return std::unexpected(ApiResult(std::unexpected(caller.error())));
    // With a permission still to be checked, the id is left to call_route, so that a missing
    // permission is reported before a bad id.
    if (!id_first && !rule.permission_after_body) {
        if (auto id = parsed_path_id(request, access.id); !id) {
            return std::unexpected(std::move(id.error()));
        }
    }
    return *std::move(caller);
}

// The checks of `access` in their order, then the handler.
ApiResult call_route(const RouteAccess& access, const RouteHandler& handler, AppState& state,
                     http::Request& request) {
    if (const auto* open = std::get_if<ApiHandler>(&handler)) {
        if (auto id = parsed_path_id(request, access.id); !id) return std::move(id.error());
        return (*open)(state, request);
    }
    auto caller = head_checks(access, state, request);
    if (!caller) return std::move(caller.error());
    const SignInRule& rule = *access.sign_in;
    if (rule.permission_after_body) {
        // Parsed only so that malformed JSON answers 400 ahead of a permission refusal. The value
        // is dropped, and a handler that wants the body parses it again.
        if (auto body = parse_json_body(request); !body) return std::unexpected(body.error());
        if (auto allowed = require_permission(*caller, rule.permission); !allowed) {
            return std::unexpected(allowed.error());
        }
    }
    // head_checks hands back only the caller, so the id is parsed here for its value. For a
    // NotFoundSignedIn route with a late permission this is also its first check.
    auto id = parsed_path_id(request, access.id);
    if (!id) return std::move(id.error());
    return std::get<SignedInHandler>(handler)(state, *caller, PathIds{*id}, request);
}

http::Response answer_of(ApiResult result) {
    return result ? std::move(*result) : api_error_response(result.error());
}

bool path_names(std::string_view path, std::string_view name) {
    // The closing brace is part of the search: "id" is found in "/x/{id}" but not in "/x/{id:.*}".
    return path.find("{" + std::string(name) + "}") != std::string_view::npos;
}

}  // namespace

void ApiScope::add(std::string method, std::string_view path, RouteAccess access,
                   RouteHandler handler) {
    const bool open = std::holds_alternative<ApiHandler>(handler);
    // Throws when the two disagree: a public handler with a sign-in rule gives true != false, and
    // a signed-in handler without one gives false != true. call_route relies on this match.
    if (open != !access.sign_in.has_value()) {
        throw std::logic_error("route table: " + method + " " + std::string(path) +
                               (open ? " has a sign-in rule but a public handler"
                                     : " is public but its handler takes a caller"));
    }
    if (!access.id.name.empty() && !path_names(path, access.id.name)) {
        throw std::logic_error("route table: " + method + " " + std::string(path) + " names no {" +
                               std::string(access.id.name) + "}");
    }
    http::BodyRule body;
    body.limit = access.body.limit;
    body.to_file = access.body.to_file;
    if (!open) {
        body.check_head = [state = state_,
                           access](http::Request& head) -> std::optional<http::Response> {
            // Set from inside the guarded call because its result alone cannot tell admission from
            // refusal in a simple way. If head_checks throws, this stays false and the 500 is sent
            // as the answer.
            bool admitted = false;
            auto checked = guarded_call(
                [&]() -> ApiResult {
                    auto caller = head_checks(access, *state, head);
                    admitted = caller.has_value();
                    return admitted ? ApiResult(http::Response{}) : std::move(caller.error());
                },
                head);
            // No response means that the request may go on; the empty one built above is only a
            // placeholder and is dropped.
            if (admitted) return std::nullopt;
            return answer_of(std::move(checked));
        };
    }
    scope_.add(
        std::move(method), path,
        [state = state_, access, handler = std::move(handler)](http::Request& request) {
            return answer_of(guarded_call(
                [&] { return call_route(access, handler, *state, request); }, request));
        },
        std::move(body));
}

Fallible<Json, ApiError> parse_json_body(const http::Request& request) {
    auto body = parse_json(request.body);
    if (body) return std::move(*body);
    if (body.error().too_deep) return api_error(400, "JSON nesting is too deep");
    // Syntax errors and numbers out of range alike.
    return api_error(400, "Invalid JSON body: " + body.error().message);
}

}  // namespace tbn::api
