// The names of template files inside a configuration package. Stateless; any thread.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "util/file_names.h"

namespace tbn::transfer {

// A package entry's name for a stored template file name: its base name cleaned as uploads are,
// with " (2)", " (3)", … for a name already in `taken`, which gains the answer. Export and import
// walk the same rows in the same order, so a re-imported entry finds the row it came from.
std::string package_entry_file_name(std::string_view file_name, std::set<std::string>& taken);

}  // namespace tbn::transfer
