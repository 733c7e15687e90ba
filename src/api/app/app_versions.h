// The list of uploaded app versions.
// Handlers run on any worker; the service takes the database lock.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn list_app_versions;

}  // namespace tbn::api
