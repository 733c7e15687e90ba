// The JSON type of the whole system: objects keep their key order. A type name only.
#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace tbn {

using Json = nlohmann::ordered_json;

// The value when it is a JSON integer within the signed 64-bit range (positive integers arrive
// as unsigned), else none. For either JSON type.
template <typename AnyJson>
std::optional<std::int64_t> json_int64(const AnyJson& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.template get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.template get<std::int64_t>();
    return std::nullopt;
}

}  // namespace tbn
