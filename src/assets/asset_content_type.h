// The content type of a built-in or custom file, chosen by the ending of its name (ASCII case
// ignored). Pure; any thread.
#pragma once

#include <string_view>

namespace tbn::assets {

std::string_view asset_content_type(std::string_view name);

}  // namespace tbn::assets
