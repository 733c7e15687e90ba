// A bindable SQL parameter: NULL, an integer, a real or a text. A type name only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace tbn {

using SqlArg = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

}  // namespace tbn
