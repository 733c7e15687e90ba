// Every route of the server in one table (routes.cpp): the "/api" scopes in their fixed order,
// each row with who may call it and the integer id of its path, the companion-app routes, then
// the root pages and the pages. Built once before serving.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "api/handler.h"
#include "http/router.h"

namespace tbn::api {

// One route below "/api": the sub-scope it belongs to, the method, the path within the scope
// ("" is the scope's own path), its sign-in, the body it takes, the handler and the path's
// integer id.
struct ApiRoute {
    std::string_view scope;
    std::string_view method;
    std::string_view path;
    RouteSignIn sign_in;
    RouteBody body;
    RouteHandler handler;
    PathId id{};
};

// The rows below "/api" in their order of matching.
std::vector<ApiRoute> api_routes(const std::shared_ptr<AppState>& state);

// Registers `routes` in `api`, consecutive rows of one scope in one scope. A scope that opens
// again later is refused (std::logic_error), as its rows could never be reached.
void register_api_routes(http::Scope& api, const std::shared_ptr<AppState>& state,
                         std::vector<ApiRoute> routes);

void configure_routes(http::Router& router, std::shared_ptr<AppState> state);

}  // namespace tbn::api
