// An uploaded template written under a temporary name in the templates folder and scanned there,
// before any lock is taken; it gets its stored name when the row that names it is written, under
// the lock the caller holds. Not shared between threads.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/marker_parser.h"
#include "store/db.h"
#include "store/templates.h"
#include "transfer/template_files.h"
#include "util/error.h"

namespace tbn::service {

// The start of every temporary name, so that a restart can clear what a stop cut short.
inline constexpr std::string_view kStagedPrefix = ".upload-";

// The random hex digits of a stored name that another file took first.
inline constexpr std::size_t kRandomDigits = transfer::kRandomDigits;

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

// Writes an upload to a new file at the path given, never over another one; the error is the
// system's message.
using UploadWriter = std::function<Result<>(const std::filesystem::path&)>;

// Has `write` put the upload under a temporary name in `templates_dir`, then scans its markers
// and checks its package there, from the file: a failure "I/O error: …" when the file cannot be
// written, refused with the scanner's message when it is no template of its kind, or with the
// zip layer's naming the first damaged entry of a package.
Result<StagedTemplate> stage_and_scan(const std::filesystem::path& templates_dir,
                                      std::string_view extension, const UploadWriter& write);

// The stored name a staged file takes: `StagedTemplate::place` with `stem` and `extension`, or
// `place_random` with `extension` as the suffix when `random_only`.
struct Placement {
    std::string stem;
    std::string extension;
    bool always_random = false;
    bool random_only = false;
};

// Gives the staged file its stored name and inserts the row naming it (its `file_path` and
// `markers_json` are set here); the file goes again when the insert fails. A failure
// "I/O error: …" or the database's.
Result<std::int64_t> insert_staged_template(store::Db& db, const StagedTemplate& staged,
                                            store::NewTemplate draft, const Placement& placement);
// The same for a new file of template `id`; the stored path it took.
Result<std::filesystem::path> replace_with_staged(store::Db& db, const StagedTemplate& staged,
                                                  std::int64_t id, std::string_view file_name,
                                                  const Placement& placement);

// The marker list as the stored column's compact JSON, or "[]" when it cannot be written.
std::string default_empty_json_array(const std::vector<engine::Marker>& markers);

// Removes the staged files of uploads that a stop cut short, and the stored name a staged file
// was already linked to when no row names it; call before serving.
void remove_staged_uploads(store::Db& db, const std::filesystem::path& templates_dir);

}  // namespace tbn::service
