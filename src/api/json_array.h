// A JSON array of items each shaped by a function, in order: the one loop behind every list
// answer built from typed records. Pure; any thread.
#pragma once

#include <vector>

#include "util/json.h"

namespace tbn::api {

template <typename T, typename Shape>
Json json_array(const std::vector<T>& items, Shape shape) {
    Json out = Json::array();
    for (const T& item : items) out.push_back(shape(item));
    return out;
}

}  // namespace tbn::api
