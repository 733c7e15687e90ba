// File names as texts: a name part cleaned into one plain file-name component, cut to fit, and
// a name's stem and extension. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tbn {

// The longest name of one folder entry, in bytes, that the server's file systems take.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// Path separators, colons, control characters and every ".." replaced by "_".
std::string clean_file_name_part(std::string_view text);

// The longest start of `part`, cut between UTF-8 characters, that leaves `beside` bytes of one
// file name to the rest of it (separators, random digits, the extension).
std::string fitted_name_part(std::string_view part, std::size_t beside);

// The text after the last "." (a "." in first position does not count), or none.
std::string_view file_extension(std::string_view file_name);
// The name without its last extension (as `file_extension` finds it).
std::string_view file_stem(std::string_view file_name);
// "." and the lower-cased extension, or "" without one.
std::string dotted_extension(std::string_view file_name);

}  // namespace tbn
