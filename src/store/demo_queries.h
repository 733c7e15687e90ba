// The queries of the demo datasets over the demo database, by dataset name. Constant; any thread.
#pragma once

#include <string_view>

namespace tbn::store {

// Empty for a name that is not a demo dataset's.
std::string_view demo_dataset_query(std::string_view name);
// The query a Chinese edition seeded, by which its dataset is recognised and rewritten.
std::string_view other_edition_demo_query(std::string_view name);

}  // namespace tbn::store
