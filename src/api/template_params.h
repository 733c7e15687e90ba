// The parameters a run of a template asks for, with the last run's values as defaults.
// Thread-safe; the handler takes the lock itself.
#pragma once

#include <vector>

#include "api/handler.h"
#include "engine/marker_parser.h"

namespace tbn::api {

ApiResult get_template_params(AppState& state, http::Request& request);

// The working list: one `TemplateParamSpec` per name, in order of first mention.
using TemplateParamList = std::vector<Json>;
// Appends the parameter entry unless its name is listed already or is not a string.
void add_template_param_spec(const Json& cached, const Json& spec, TemplateParamList& list);

// The parameters that the markers' "|name|" references use, in marker order.
void add_marker_param_specs(const Json& cached, const std::vector<engine::Marker>& markers,
                            TemplateParamList& list);

}  // namespace tbn::api
