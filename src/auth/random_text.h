// Random lower-case hexadecimal names and the local timestamp text. Random digits come from the
// operating system's secure source through OpenSSL's per-thread generator. Thread-safe.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tbn {

std::string random_text(std::size_t count);

// `prefix` + `digits` random hex digits + `suffix`, drawn again while a file of that name exists
// in `dir`, so a new file never replaces another one. Fails only when no free name turns up.
Result<std::string> unique_random_file_name(const std::filesystem::path& dir,
                                            std::string_view prefix, std::size_t digits,
                                            std::string_view suffix);

// Writes `bytes` (`write_new_file`) under a free name `prefix` + `digits` random hex digits +
// `suffix` in `dir`, drawing again when another writer took the name first. Answers the name.
Result<std::string> write_unique_file(const std::filesystem::path& dir, std::string_view prefix,
                                      std::size_t digits, std::string_view suffix,
                                      std::string_view bytes);

// Local time as "%Y-%m-%dT%H:%M:%S" and six digits of microseconds, no zone.
std::string timestamp_text();

}  // namespace tbn
