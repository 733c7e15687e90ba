/*
 * Builds each item from a copy of the parameter's spec, then sets "default", replacing any value
 * the spec had there.
 */
#include "api/param_list_json.h"

namespace tbn::api {

Json dialog_params_json(const service::DialogParams& params) {
    Json items = Json::array();
    for (const auto& param : params) {
        Json item = param.spec;
        item["default"] = param.default_value;
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace tbn::api
