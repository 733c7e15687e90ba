// What every handler works with: the shared application state, the handler types, the scope that
// registers handlers under their route's access (a handler that throws answers 500) and the JSON
// body reader. The route table itself is in routes.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <variant>

#include "api/responses.h"
#include "api/route_access.h"
#include "api/task_registry.h"
#include "auth/users.h"
#include "http/router.h"
#include "platform/environment.h"
#include "store/data_dirs.h"
#include "store/db.h"
#include "util/error.h"

namespace tbn::api {

// Built once by main; shared by every handler and every background run.
struct AppState {
    // Without folders or settings, those of the process's environment.
    explicit AppState(std::unique_ptr<store::SharedDb> connection,
                      store::DataDirs folders = store::data_dirs(),
                      platform::Environment settings = platform::read_environment())
        : db(std::move(connection)), dirs(std::move(folders)), environment(std::move(settings)) {}
    TaskRegistry tasks;
    std::unique_ptr<store::SharedDb> db;
    const store::DataDirs dirs;  // resolved once at start-up
    const platform::Environment environment;
};

// A public route's handler. The function type declares one in a header: `PublicHandlerFn login;`.
using PublicHandlerFn = ApiResult(AppState&, http::Request&);
using ApiHandler = std::function<PublicHandlerFn>;

// The integer id of the route's path, parsed before the handler runs (0 when it names none).
struct PathIds {
    std::int64_t id = 0;
};
// A signed-in route's handler: it is entered only once its row's sign-in rule has admitted the
// caller and the path's id has parsed. Declared as `SignedInHandlerFn get_profile;`.
using SignedInHandlerFn = ApiResult(AppState&, const store::AuthUser&, PathIds, http::Request&);
using SignedInHandler = std::function<SignedInHandlerFn>;

// A public route takes an `ApiHandler`, a signed-in route a `SignedInHandler`.
using RouteHandler = std::variant<ApiHandler, SignedInHandler>;

// What a route asks of a request before its handler runs.
struct RouteAccess {
    RouteSignIn sign_in = kPublicRoute;
    PathId id{};
    RouteBody body{};
};

// One scope of the route table with the state its handlers need.
class ApiScope {
  public:
    ApiScope(http::Scope& scope, std::shared_ptr<AppState> state)
        : scope_(scope), state_(std::move(state)) {}

    // Refuses (std::logic_error) a handler that does not fit the access, and a path id the path
    // does not name. The checks that need no body also run on the request's head, so that a
    // caller they refuse is answered before the body is read.
    void add(std::string method, std::string_view path, RouteAccess access, RouteHandler handler);
    // A public GET route that takes no body.
    void get(std::string_view path, ApiHandler h) { add("GET", path, {}, std::move(h)); }

  private:
    http::Scope& scope_;
    std::shared_ptr<AppState> state_;
};

// Parses a JSON request body (depth-limited); a bad body answers 400 (or 422 for a wrong shape).
Fallible<Json, ApiError> parse_json_body(const http::Request& request);

}  // namespace tbn::api
