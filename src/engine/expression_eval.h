// The expression language of value markers: parameter references, "&" joins, comparisons,
// arithmetic and inline function calls, always giving a text. Pure; safe on any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tbn::engine {

// Parameter name to JSON value, in the order received; read through its display text.
using ParamValues = nlohmann::ordered_json;

// The text of `expression` with `variables` (a JSON object). Never fails: malformed input
// still gives a text.
std::string evaluate_expression(std::string_view expression, const ParamValues& variables);

}  // namespace tbn::engine
