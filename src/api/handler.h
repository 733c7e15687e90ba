// What every handler works with: the shared application state, the handler type, the scope that
// registers handlers (a handler that throws answers 500) and the JSON body reader. The route
// table itself is in routes.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "api/responses.h"
#include "api/task_registry.h"
#include "http/router.h"
#include "platform/environment.h"
#include "store/data_dirs.h"
#include "store/db.h"

namespace tbn::api {

// Built once by main; shared by every handler and every background run.
struct AppState {
    // Without folders or settings, those of the process's environment.
    explicit AppState(std::unique_ptr<SharedDb> connection, DataDirs folders = data_dirs(),
                      platform::Environment settings = platform::read_environment())
        : db(std::move(connection)), dirs(std::move(folders)), environment(std::move(settings)) {}
    TaskRegistry tasks;
    std::unique_ptr<SharedDb> db;
    const DataDirs dirs;  // resolved once at start-up
    const platform::Environment environment;
};

using ApiHandler = std::function<ApiResult(AppState&, http::Request&)>;

// One scope of the route table with the state its handlers need.
class ApiScope {
public:
    ApiScope(http::Scope& scope, std::shared_ptr<AppState> state)
        : scope_(scope), state_(std::move(state)) {}

    void add(std::string method, std::string_view path, ApiHandler handler,
             http::BodyRule body = {});
    void get(std::string_view path, ApiHandler h) { add("GET", path, std::move(h)); }
    void post(std::string_view path, ApiHandler h, http::BodyRule body = {}) {
        add("POST", path, std::move(h), body);
    }
    void put(std::string_view path, ApiHandler h) { add("PUT", path, std::move(h)); }
    void del(std::string_view path, ApiHandler h) { add("DELETE", path, std::move(h)); }

private:
    http::Scope& scope_;
    std::shared_ptr<AppState> state_;
};

// Parses a JSON request body (depth-limited); a bad body answers 400 (or 422 for a wrong shape).
std::expected<Json, ApiError> parse_json_body(const http::Request& request);

}  // namespace tbn::api
