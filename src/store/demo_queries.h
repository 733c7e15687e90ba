// The queries of the demo datasets over the demo database, by dataset name. Constant; any thread.
#pragma once

#include <string_view>

namespace tbn::store {

// Empty for a name that is not a demo dataset's.
std::string_view demo_dataset_query(std::string_view name);

}  // namespace tbn::store
