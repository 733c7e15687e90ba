// The file name a requested or stored path ends in, so that no name leads out of its folder.
// Stateless.
#pragma once

#include <string>
#include <string_view>

namespace tbn {

// The last path component of a requested name ("/" and "\" both separate), empty and "."
// components skipped; "" for "..".
std::string final_path_component(std::string_view name);

}  // namespace tbn
