// A run dialog's parameter list as the browser's answers carry it. Stateless.
#pragma once

#include "service/template_params.h"
#include "util/json.h"

namespace tbn::api {

// One {name, type, options, default} object per parameter, in their order.
Json dialog_params_json(const service::DialogParams& params);

}  // namespace tbn::api
