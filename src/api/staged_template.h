// An uploaded template written under a temporary name in the templates folder and scanned there,
// before any lock is taken; it gets its stored name by `place`, which the caller does under the
// lock just before the row names it. Not shared between threads.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "api/responses.h"
#include "util/error.h"

namespace tbn::api {

// The start of every temporary name, so that a restart can clear what a stop cut short.
inline constexpr std::string_view kStagedPrefix = ".upload-";

// The temporary name goes when this ends, so a refused upload leaves nothing behind.
class StagedTemplate {
  public:
    explicit StagedTemplate(std::filesystem::path path) : path_(std::move(path)) {}
    StagedTemplate(StagedTemplate&& other) noexcept;
    StagedTemplate& operator=(StagedTemplate&&) = delete;
    ~StagedTemplate() { remove_quietly(path_); }

    const std::string& markers_json() const { return markers_json_; }
    void set_markers_json(std::string text) { markers_json_ = std::move(text); }

    // Links the file to its stored name, "{stem}{extension}" or, when that is taken (always
    // with `always_random`), "{stem}_{4 hex digits}{extension}": never over another file.
    Result<std::filesystem::path> place(const std::string& stem, std::string_view extension,
                                        bool always_random) const;
    // Links the file to "{prefix}{4 hex digits}{suffix}", a name no other file has.
    Result<std::filesystem::path> place_random(std::string_view prefix,
                                               std::string_view suffix) const;

    static void remove_quietly(const std::filesystem::path& path);

  private:
    std::filesystem::path path_;
    std::string markers_json_;
};

// Writes the bytes under a temporary name in `dir` (the templates folder) and scans their
// markers: 500 "I/O error: …" when the file cannot be written, 400 with the scanner's message
// when it is no template of its kind, or with the zip layer's naming the first damaged entry of
// a package.
std::expected<StagedTemplate, ApiError> stage_and_scan(const std::filesystem::path& dir,
                                                       std::string_view extension,
                                                       std::string_view bytes);

}  // namespace tbn::api
