// Every route of the server in one table (routes.cpp): the "/api" scopes in their fixed order,
// the companion-app routes, then the root pages and the pages. Built once before serving.
#pragma once

#include <memory>

#include "api/handler.h"
#include "http/router.h"

namespace tbn::api {

void configure_routes(http::Router& router, std::shared_ptr<AppState> state);

}  // namespace tbn::api
