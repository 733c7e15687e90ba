// The handlers of "/api/param-cache": the parameter values last used under one key. A key that
// names an existing template ("12") or dataset ("ds_3") belongs to the users who may use that
// record. Stateless; the cache keeps its own lock.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn save_param_cache;
SignedInHandlerFn get_param_cache;
SignedInHandlerFn clear_param_cache;

}  // namespace tbn::api
