// The JSON type of the whole system: objects keep their key order. A type name only.
#pragma once

#include <nlohmann/json.hpp>

namespace tbn {

using Json = nlohmann::ordered_json;

}  // namespace tbn
