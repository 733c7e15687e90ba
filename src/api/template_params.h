// The handler of a template's run parameters (`service::template_params`), with the last run's
// values as defaults. Thread-safe; the handler takes the lock itself.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn get_template_params;

}  // namespace tbn::api
