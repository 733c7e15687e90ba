/*
 * Carries an uploaded template from a temporary file to a stored file with a database row.
 * `stage_and_scan` writes and checks the upload, and the `StagedTemplate` it returns owns the
 * temporary name. `insert_staged_template` and `replace_with_staged` then link that file to its
 * stored name and write the row, taking the new name away again if the database call fails. The
 * temporary name goes with the object in either case. `remove_staged_uploads` uses names left
 * behind by a stop to find stored files that no row names.
 */
#include "service/staged_template.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "auth/random_text.h"
#include "engine/report_engines.h"
#include "transfer/template_files.h"
#include "util/file_names.h"
#include "util/scratch_files.h"
#include "util/template_kind.h"

namespace tbn::service {
namespace {

// `random_only` takes precedence: `always_random` is then not looked at, and the stem serves as
// the prefix of the random name.
Result<std::filesystem::path> place_staged(const StagedTemplate& staged,
                                           const Placement& placement) {
    auto path = placement.random_only
                    ? staged.place_random(placement.stem, placement.extension)
                    : staged.place(placement.stem, placement.extension, placement.always_random);
    if (!path) return io_failure(path.error().message);
    return *std::move(path);
}

}  // namespace

// The source's path is emptied explicitly, since its destructor still runs and would otherwise
// delete the file that now belongs to the new object.
StagedTemplate::StagedTemplate(StagedTemplate&& other) noexcept
    : path_(std::exchange(other.path_, {})), markers_json_(std::move(other.markers_json_)) {}

Result<std::filesystem::path> StagedTemplate::place(const std::string& stem,
                                                    std::string_view extension,
                                                    bool always_random) const {
    // The stored name goes in the staged file's own folder, as a hard link cannot cross file
    // systems.
    return transfer::place_template_file(path_, path_.parent_path(), stem, extension,
                                         always_random);
}

Result<std::filesystem::path> StagedTemplate::place_random(std::string_view prefix,
                                                           std::string_view suffix) const {
    return transfer::place_random_file(path_, path_.parent_path(), prefix, suffix);
}

// Runs in the destructor, so errors are swallowed and not thrown. An empty path marks an object
// that was moved from and owns no file.
void StagedTemplate::remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove(path, ignored);
}

Result<StagedTemplate> stage_and_scan(const std::filesystem::path& dir, std::string_view extension,
                                      const UploadWriter& write) {
    auto name = unique_random_file_name(dir, kStagedPrefix, 8, extension);
    if (!name) return io_failure(name.error().message);
    const auto path = dir / *name;
    if (auto written = write(path); !written) return io_failure(written.error().message);
    // From here the object owns the file, so both refusals below delete it simply by returning.
    StagedTemplate staged(path);
    // The upload's name decides its kind here, once; everything after reads the stored record.
    const auto kind = template_kind_of(extension);
    auto markers = engine::scan_markers_of_kind(kind, path);
    if (!markers) return fail(ErrorKind::Refused, markers.error().message);
    if (auto ok = transfer::check_package_entries(kind, path); !ok)
        return fail(ErrorKind::Refused, ok.error().message);
    staged.set_markers_json(default_empty_json_array(*markers));
    return staged;
}

Result<std::int64_t> insert_staged_template(store::Db& db, const StagedTemplate& staged,
                                            store::NewTemplate draft, const Placement& placement) {
    // Placing comes before the insert because the row must hold the name really taken, which may
    // have gained random digits.
    auto path = place_staged(staged, placement);
    if (!path) return std::unexpected(path.error());
    draft.file_path = path->string();
    draft.markers_json = staged.markers_json();
    auto inserted = store::insert_template(db, draft);
    if (!inserted) {
        StagedTemplate::remove_quietly(*path);
        return database_failure(inserted.error());
    }
    return *inserted;
}

Result<std::filesystem::path> replace_with_staged(store::Db& db, const StagedTemplate& staged,
                                                  std::int64_t id, std::string_view file_name,
                                                  const Placement& placement) {
    auto path = place_staged(staged, placement);
    if (!path) return std::unexpected(path.error());
    auto updated =
        store::set_template_file(db, id, file_name, path->string(), staged.markers_json());
    if (!updated) {
        // Only the new link is removed here; the staged name remains with `staged`. The template's
        // earlier file is not deleted by this function, on success or failure.
        StagedTemplate::remove_quietly(*path);
        return database_failure(updated.error());
    }
    return *std::move(path);
}

std::string default_empty_json_array(const std::vector<engine::Marker>& markers) {
    try {
        return engine::markers_to_json(markers).dump();
    } catch (const Json::exception&) {
        return "[]";
    }
}

void remove_staged_uploads(store::Db& db, const std::filesystem::path& templates_dir) {
    namespace fs = std::filesystem;
    // A staged file with more than one link was placed: its other name is the stored one, which
    // only a committed row keeps.
    std::vector<fs::path> staged, placed;
    std::error_code ec;
    for (fs::directory_iterator it(templates_dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!it->is_regular_file(ec) || ec) continue;
        if (name.starts_with(kStagedPrefix)) {
            // A link count of 1 means the upload was never placed, so there is no second name to
            // look for and the sweep at the end is enough.
            if (fs::hard_link_count(it->path(), ec) > 1 && !ec) staged.push_back(it->path());
        } else {
            placed.push_back(it->path());
        }
    }
    for (const auto& file : placed) {
        const bool linked = std::ranges::any_of(staged, [&](const fs::path& s) {
            std::error_code same_ec;
            // Compares the files themselves and not their names. If ".upload-1.docx" and
            // "sales.docx" are links to one file, "sales.docx" is removed only when no row names
            // it; a stored file without a staged twin is left alone.
            return fs::equivalent(s, file, same_ec) && !same_ec;
        });
        // A failed read counts as named, so that nothing is removed on a guess.
        if (!linked || store::template_file_name_named(db, file.filename().string()).value_or(true))
            continue;
        StagedTemplate::remove_quietly(file);
        spdlog::info("start-up: removed {}, placed by an unfinished upload", file.string());
    }
    // Has to come last: the staged names are the only sign of which stored files came from an
    // unfinished upload.
    remove_leftover_files(templates_dir, kStagedPrefix);
}

}  // namespace tbn::service
