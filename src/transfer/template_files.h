// A template file's entry check and its stored name in the templates folder, the same for an
// upload, a replacement and an import. Stateless; any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/template_kind.h"

namespace tbn::transfer {

// The random hex digits of a stored name that another file took first.
inline constexpr std::size_t kRandomDigits = 4;

// Fails with the zip layer's message naming the first damaged entry of a package; text passes.
Result<> check_package_entries(TemplateKind kind, const std::filesystem::path& path);

// Told each name before the file is linked to it, so that a journal holds the name first.
using BeforeLink = std::function<Result<>(const std::filesystem::path&)>;

// Links `file` into `dir` as "{stem}{extension}" or, when that is taken (always with
// `always_random`), "{stem}_{4 hex digits}{extension}": never over another file. The stem is cut
// so that the name fits either way. The error is the system's message or `before`'s.
Result<std::filesystem::path> place_template_file(const std::filesystem::path& file,
                                                  const std::filesystem::path& dir,
                                                  const std::string& stem,
                                                  std::string_view extension, bool always_random,
                                                  const BeforeLink& before = {});

// Links `file` into `dir` as "{prefix}{4 hex digits}{suffix}", a name no other file has.
Result<std::filesystem::path> place_random_file(const std::filesystem::path& file,
                                                const std::filesystem::path& dir,
                                                std::string_view prefix, std::string_view suffix,
                                                const BeforeLink& before = {});

}  // namespace tbn::transfer
