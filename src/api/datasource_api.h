// The handlers of "/api/datasources": data-source records, connection tests and table lists.
// Stateless.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn list_datasource_types;
SignedInHandlerFn list_datasources;
SignedInHandlerFn create_datasource;
SignedInHandlerFn get_datasource;
SignedInHandlerFn update_datasource;
SignedInHandlerFn delete_datasource;
SignedInHandlerFn test_datasource;
SignedInHandlerFn list_datasource_tables;

}  // namespace tbn::api
