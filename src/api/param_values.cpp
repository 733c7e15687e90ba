/*
 * Copies parameter values out of JSON, giving an empty object instead of an error when the value
 * is absent or no object.
 */
#include "api/param_values.h"

namespace tbn::api {

Json param_values_from_body(const Json& body) {
    if (body.is_object()) {
        const auto params = body.find("params");
        if (params != body.end() && params->is_object()) return *params;
    }
    return Json::object();
}

Json param_values_from_json(const Json* value) {
    if (value == nullptr || !value->is_object()) return Json::object();
    return *value;
}

}  // namespace tbn::api
