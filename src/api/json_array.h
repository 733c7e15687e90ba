// A JSON array of items each shaped by a function, in order: the one loop behind every list
// answer built from typed records, and those answers from a service's list. Pure; any thread.
#pragma once

#include <utility>
#include <vector>

#include "api/service_errors.h"
#include "util/json.h"

namespace tbn::api {

template <typename T, typename Shape>
Json json_array(const std::vector<T>& items, Shape shape) {
    Json out = Json::array();
    for (const T& item : items) out.push_back(shape(item));
    return out;
}

// The array as the whole answer; a failure to read the list as its status.
template <typename T, typename Shape>
ApiResult json_array_response(const Result<std::vector<T>>& items, Shape shape) {
    if (!items) return service_failure(items.error());
    return json_response(json_array(*items, std::move(shape)));
}
// The same as the answer's `data` member.
template <typename T, typename Shape>
ApiResult data_array_reply(const Result<std::vector<T>>& items, Shape shape) {
    if (!items) return service_failure(items.error());
    return data_reply(json_array(*items, std::move(shape)));
}

}  // namespace tbn::api
