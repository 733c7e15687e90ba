// The names of template files inside a configuration package. Stateless; any thread.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "auth/random_text.h"
#include "util/file_names.h"
#include "util/template_kind.h"
#include "util/whole_file.h"

namespace tbn::engine {

// The file-name helpers moved below the engine, still named here for the transfer code.
using tbn::clean_file_name_part;
using tbn::file_extension;
using tbn::file_stem;
using tbn::fitted_name_part;
using tbn::is_allowed_template_extension;
using tbn::kExtensionRefusal;
using tbn::write_new_file;
using tbn::write_unique_file;

// A package entry's name for a stored template file name: its base name cleaned as uploads are,
// with " (2)", " (3)", … for a name already in `taken`, which gains the answer. Export and import
// walk the same rows in the same order, so a re-imported entry finds the row it came from.
std::string package_entry_file_name(std::string_view file_name, std::set<std::string>& taken);

}  // namespace tbn::engine
