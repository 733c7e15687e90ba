// The parameter values a request body gives a query or a run. Stateless.
#pragma once

#include "util/json.h"

namespace tbn::api {

// The body's `params` when it is an object, in document order; otherwise no values.
Json param_values_from_body(const Json& body);

// The value when it is an object (a copy, in its order), else an empty object.
Json param_values_from_json(const Json* value);

}  // namespace tbn::api
