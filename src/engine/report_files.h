// File names and file writes of the report road: a name part cleaned into one plain file-name
// component, and a new file written whole without ever replacing another. Stateless; any thread.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tbn::engine {

// Path separators, colons, control characters and every ".." replaced by "_".
std::string clean_file_name_part(std::string_view text);

// The longest start of `part`, cut between UTF-8 characters, that leaves `beside` bytes of one
// file name to the rest of it (separators, random digits, the extension).
std::string fitted_name_part(std::string_view part, std::size_t beside);

// The text after the last "." (a "." in first position does not count), or none.
std::string_view file_extension(std::string_view file_name);
// The name without its last extension (as `file_extension` finds it).
std::string_view file_stem(std::string_view file_name);

// A package entry's name for a stored template file name: its base name cleaned as uploads are,
// with " (2)", " (3)", … for a name already in `taken`, which gains the answer. Export and import
// walk the same rows in the same order, so a re-imported entry finds the row it came from.
std::string package_entry_file_name(std::string_view file_name, std::set<std::string>& taken);

// The extensions a template may have, in any letter case, and the refusal of the others.
bool is_allowed_template_extension(std::string_view file_name);
inline constexpr std::string_view kExtensionRefusal =
    "Only .xlsx/.xls/.docx/.txt/.csv/.json/.xml/.html files are supported";

// Creates `path` (failing when it exists) and writes `bytes`; a failed write removes the file.
// The error is the system's message.
Result<> write_new_file(const std::filesystem::path& path, std::string_view bytes);

// Writes `bytes` under a free name `prefix` + `digits` random hex digits + `suffix` in `dir`,
// drawing again when another writer took the name first. Answers the name.
Result<std::string> write_unique_file(const std::filesystem::path& dir, std::string_view prefix,
                                      std::size_t digits, std::string_view suffix,
                                      std::string_view bytes);

}  // namespace tbn::engine
