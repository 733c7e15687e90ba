// The marker aliases as the routes change them: the list, a new one, a replaced expansion, a
// delete, and a text with its aliases expanded. Stateless; the alias store holds its own lock.
#pragma once

#include <string>
#include <string_view>

#include "store/data_dirs.h"
#include "util/error.h"
#include "util/json.h"

namespace tbn::service {

// Name to expansion; an empty object when the store cannot be read.
Json alias_list(const store::DataDirs& dirs);

// Refused, "Alias '{name}' already exists", for a taken name.
Result<> create_alias(const store::DataDirs& dirs, std::string_view name,
                      std::string_view expansion);
// Not found, "Alias '{name}' not found", for a name without an alias; the whole expansion is
// replaced.
Result<> update_alias(const store::DataDirs& dirs, std::string_view name,
                      std::string_view expansion);
Result<> delete_alias(const store::DataDirs& dirs, std::string_view name);
// A write the store refuses fails, "Alias store write failed: {}".

std::string expand_aliases(const store::DataDirs& dirs, std::string_view text);

}  // namespace tbn::service
