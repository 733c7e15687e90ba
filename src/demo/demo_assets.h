// The demo asset folder built into the program: the demo databases and workbooks of both
// languages, by path ("en/…", "cn/…"). Read-only; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tbn::demo {

// An owned copy of the asset's bytes; none when no entry has that exact path. "\" reads as "/".
std::optional<std::string> demo_asset_bytes(std::string_view path);

}  // namespace tbn::demo
