// The handlers of configuration export and import: "/api/config" (a JSON document) and
// "/api/tbn" (packages). Stateless; the transfer layer takes the database lock itself.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn export_config_document;
SignedInHandlerFn import_config_document;
SignedInHandlerFn export_config_package;
SignedInHandlerFn import_config_package;
SignedInHandlerFn preview_config_package;

}  // namespace tbn::api
