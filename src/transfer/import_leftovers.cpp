/*
 * Finds leftovers by the shape of their names, first staging folders among the templates, then
 * temporary files in the data folder. Each staging folder's journal is worked through before the
 * folder goes, and the database decides which of the listed files may be deleted. Errors from
 * listing and removing land in error codes that do not stop the run.
 */
#include "transfer/import_leftovers.h"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "store/package_rows.h"
#include "util/whole_file.h"

namespace tbn::transfer {
namespace {

namespace fs = std::filesystem;

// The paths are collected before anything is deleted, so the folder does not change under the
// iterator. A folder that cannot be opened gives an empty list.
std::vector<fs::path> entries_where(const fs::path& dir, bool (*keep)(const std::string&)) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (keep(it->path().filename().string())) found.push_back(it->path());
    return found;
}

bool is_staging_folder(const std::string& name) {
    return name.starts_with(kImportStagingPrefix);
}

// "{store}.tmp.{pid}.{counter}", as the JSON store writes its temporary files.
bool is_store_temporary(const std::string& name) {
    // "a.json.tmp.12.3" fits, with the mark at 6 and "12.3" after it. ".tmp.1" has no store name
    // in front and "a.tmp.b" has a letter behind, so both stay.
    const auto at = name.find(".tmp.");
    return at != std::string::npos && at > 0 && name.size() > at + 5 &&
           name.find_first_not_of("0123456789.", at + 5) == std::string::npos;
}

void remove_unnamed_placements(store::Db& db, const fs::path& staging) {
    auto journal = read_whole_file(staging / kPlacedJournal);
    // Without a journal there is nothing to look up; the caller still removes the folder.
    if (!journal) return;
    std::istringstream lines(*journal);
    std::string path;
    std::error_code ec;
    while (std::getline(lines, path))
        // A file whose use cannot be read stays: a leftover, never a row's file lost.
        if (auto in_use = store::template_file_in_use(db, path, 0);
            !path.empty() && in_use && !*in_use) {
            fs::remove(path, ec);
            spdlog::info("start-up: removed {}, placed by an unfinished import", path);
        }
}

}  // namespace

void remove_import_leftovers(store::SharedDb& shared, const store::DataDirs& dirs) {
    std::error_code ec;
    {
        auto db = store::lock_db(shared);
        for (const auto& staging : entries_where(dirs.templates, is_staging_folder)) {
            // This must come before `remove_all`, because the journal lies inside the folder.
            remove_unnamed_placements(db, staging);
            fs::remove_all(staging, ec);
        }
    }
    for (const auto& temporary : entries_where(dirs.data, is_store_temporary))
        fs::remove(temporary, ec);
}

}  // namespace tbn::transfer
