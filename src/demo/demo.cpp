/*
 * Keeps the demo rows in the database and the demo files on disk in step. Seeding writes files
 * first, then adds the rows missing by name and the seeded mark in one transaction. Switching
 * replaces the database file, rewrites rows in one transaction, and deletes old workbooks only
 * after the commit. The switch has to come before seeding, because it does nothing once a source
 * with this edition's name exists. Following a moved data directory changes only the stored path.
 */
#include "demo/demo.h"

#include <algorithm>
#include <vector>

#include "demo/demo_assets.h"
#include "demo/demo_files.h"
#include "demo/demo_specs.h"
#include "engine/report_generator.h"
#include "store/demo_records.h"
#include "store/settings.h"
#include "store/templates.h"
#include "util/json_text.h"
#include "util/whole_file.h"

namespace tbn::demo {

namespace fs = std::filesystem;

namespace {

using Id = std::int64_t;

// Set to "1" as the last step of seed_rows; with any other value an unforced start seeds.
constexpr std::string_view kSeededKey = "demo_seeded";

// Carries an error into a function with a different Result type. Call it only on a failed result,
// since a successful one has no error to read.
template <class T>
std::unexpected<Error> failure(const Result<T>& r) {
    return std::unexpected(r.error());
}

store::DemoTemplate template_record(const DemoTemplateSpec& spec) {
    return {spec.name, asset_file_name(spec.asset_path), spec.description};
}

// The markers an upload of the file would store; none for a file that cannot be scanned, which
// must not stop the seeding of the rest.
std::string scanned_markers_json(const fs::path& file) {
    auto markers = engine::scan_template_markers(file);
    return markers ? json_dump(engine::markers_to_json(*markers)) : "[]";
}

// An existing source is reused and keeps its own path; file_path matters only when a new row is
// inserted. The lookup yields a result around an optional, hence the double dereference.
Result<Id> demo_source_id(store::Db& db, const std::string& file_path) {
    auto existing = store::count_sources_named(db, kSourceName);
    if (!existing) return failure(existing);
    if (*existing > 0) {
        auto id = store::find_source_named(db, kSourceName);
        if (!id) return failure(id);
        if (*id) return **id;
        return fail("the demo data source disappeared");
    }
    return store::insert_demo_source(db, kSourceName, file_path, kSourceDescription);
}

// Must run inside the caller's transaction. Each row is looked up before it is inserted, so a
// forced run over existing content adds only what is missing.
Result<> seed_rows(store::Db& db, const store::DataDirs& dirs, const std::string& database_path) {
    auto source = demo_source_id(db, database_path);
    if (!source) return failure(source);
    for (const auto& spec : demo_dataset_specs(true)) {
        auto present = store::count_source_datasets_named(db, *source, spec.name);
        if (!present) return failure(present);
        if (*present > 0) continue;
        if (auto ok = store::insert_demo_dataset(db, *source, spec, kParamTexts); !ok) return ok;
    }
    auto found_group = store::find_group_named(db, kGroupName);
    if (!found_group) return failure(found_group);
    auto group = *found_group;
    if (!group) {
        auto made = store::insert_demo_group(db, kGroupName);
        if (!made) return failure(made);
        group = *made;
    }
    for (const auto& spec : demo_template_specs(true)) {
        auto file_name = asset_file_name(spec.asset_path);
        // The file name identifies a template, not its title, so a retitled one is not inserted a
        // second time.
        auto present = store::count_templates_with_file(db, file_name);
        if (!present) return failure(present);
        if (*present > 0) continue;
        const fs::path file = dirs.templates / file_name;
        if (auto ok = store::insert_demo_template(db, template_record(spec), file.string(), *group,
                                                  scanned_markers_json(file));
            !ok)
            return ok;
    }
    // Comes last so that the mark is stored only when every insert before it succeeded.
    return store::write_setting(db, kSeededKey, "1");
}

// The database file of the other edition, untouched, becomes this edition's; a file the user
// changed stays.
Result<> replace_other_demo_database(const fs::path& path) {
    // Fetched first, so a missing asset fails before the file on disk is touched.
    auto ours = demo_database_asset();
    if (!ours) return failure(ours);
    auto current = read_whole_file(path);
    auto theirs = demo_asset_bytes(kOtherDemoDatabaseAsset);
    // A readable file is replaced only when its bytes equal the other edition's asset; without
    // that asset nothing proves it untouched, so it stays. When the read fails, as for an absent
    // file, this edition's database is written.
    if (current && (!theirs || *current != *theirs)) return {};
    return write_demo_database(path, *ours);
}

// This edition's group: the existing one, else the old group renamed, else a new one.
Result<Id> target_group(store::Db& db, std::optional<Id> old_group) {
    auto current = store::find_group_named(db, kGroupName);
    if (!current) return failure(current);
    if (*current) return **current;
    if (!old_group) return store::insert_demo_group(db, kGroupName);
    // Renaming keeps the id, so templates already in the old group need no move.
    if (auto ok = store::rename_demo_group(db, *old_group, kGroupName); !ok) return failure(ok);
    return *old_group;
}

// Must run inside the caller's transaction. The group is settled before the templates, which need
// its id, and the old group is dropped only after they have moved out.
Result<> switch_rows(store::Db& db, const store::DataDirs& dirs, Id source) {
    if (auto ok = store::rename_demo_source(db, source, kSourceName, kSourceDescription,
                                            kOtherSourceDescription);
        !ok)
        return ok;
    // Looked up before target_group, which may rename this group so that its old name finds
    // nothing.
    auto found_old_group = store::find_group_named(db, kOtherGroupName);
    if (!found_old_group) return failure(found_old_group);
    const std::optional<Id> old_group = *found_old_group;
    auto target = target_group(db, old_group);
    if (!target) return failure(target);
    Id group = *target;

    auto theirs = demo_dataset_specs(false);
    auto ours = demo_dataset_specs(true);
    for (const auto& old_spec : theirs) {
        // Dataset names are the same in both editions, so the name pairs the old record with the
        // new one.
        auto match = std::ranges::find(ours, old_spec.name, &DemoDatasetSpec::name);
        if (match == ours.end()) continue;
        if (auto ok = store::relocalize_demo_dataset(db, source, old_spec, *match, kOtherParamTexts,
                                                     kParamTexts);
            !ok)
            return ok;
    }

    auto old_templates = demo_template_specs(false);
    auto new_templates = demo_template_specs(true);
    // Templates pair by position: index 0 joins the two "02" workbooks. The double bound keeps the
    // index inside both lists.
    for (std::size_t i = 0; i < old_templates.size() && i < new_templates.size(); ++i) {
        auto found =
            store::find_template_with_file(db, asset_file_name(old_templates[i].asset_path));
        if (!found) return failure(found);
        // A template whose row is gone is skipped, not brought back.
        if (!*found) continue;
        const auto& row = *found;
        auto new_file = asset_file_name(new_templates[i].asset_path);
        auto taken = store::count_other_templates_with_file(db, new_file, row->id);
        if (!taken) return failure(taken);
        // Another row already uses the new file, so this row stays as it is and two rows do not
        // share one workbook.
        if (*taken > 0) continue;
        fs::path target = dirs.templates / new_file;
        // The file must exist before the row points at it and before its markers are scanned. A
        // rollback does not remove it, but the next attempt accepts a file already there.
        if (auto ok = write_template_if_missing(new_templates[i].asset_path, target); !ok)
            return ok;
        // Only rows still in the old group move. With old group 3 and target 5, a row in 3 goes to
        // 5, while a row in 8 stays in 8.
        auto row_group =
            old_group && row->group == old_group ? std::optional<Id>(group) : row->group;
        if (auto ok = store::relocalize_demo_template(
                db, row->id, template_record(old_templates[i]), template_record(new_templates[i]),
                target.string(), row_group);
            !ok)
            return ok;
        if (auto ok = store::set_template_markers(db, row->id, scanned_markers_json(target)); !ok)
            return ok;
    }

    // After a rename both ids are equal and the group must stay. Otherwise the old group goes only
    // when no template is left in it.
    if (old_group && *old_group != group) {
        auto left = store::count_group_templates(db, *old_group);
        if (!left) return failure(left);
        if (*left == 0)
            if (auto ok = store::delete_demo_group(db, *old_group); !ok) return ok;
    }
    return {};
}

// Workbooks of the other edition that no row names any more and that nobody changed.
void remove_other_workbooks(store::Db& db, const store::DataDirs& dirs) {
    // Clean-up is best effort: a failed count, read or removal leaves the file and reports
    // nothing. It relies on committed rows, since a rollback after a deletion would leave rows
    // naming lost files.
    for (const auto& spec : demo_template_specs(false)) {
        auto file_name = asset_file_name(spec.asset_path);
        auto named = store::count_templates_with_file(db, file_name);
        if (!named || *named != 0) continue;
        fs::path file = dirs.templates / file_name;
        auto bytes = read_whole_file(file);
        auto asset = demo_asset_bytes(spec.asset_path);
        std::error_code ec;
        if (bytes && asset && *bytes == *asset) fs::remove(file, ec);
    }
}

}  // namespace

// With force only the seeded mark is ignored; files and rows already present are still kept.
Result<bool> seed_demo_content(store::Db& db, const store::DataDirs& dirs, bool force) {
    if (!force) {
        auto seeded = store::read_setting(db, kSeededKey, "");
        if (!seeded) return failure(seeded);
        if (*seeded == "1") return false;
    }
    fs::path database = demo_database_path(dirs);
    if (!path_exists(database)) {
        auto bytes = demo_database_asset();
        if (!bytes) return failure(bytes);
        if (auto ok = write_demo_database(database, *bytes); !ok) return failure(ok);
    }
    // All workbooks are in place before seed_rows scans them; an absent one would be stored with
    // an empty marker list.
    for (const auto& spec : demo_template_specs(true)) {
        fs::path target = dirs.templates / asset_file_name(spec.asset_path);
        if (auto ok = write_template_if_missing(spec.asset_path, target); !ok) return failure(ok);
    }
    store::Transaction transaction(db);
    if (auto ok = transaction.begun(); !ok) return failure(ok);
    if (auto ok = seed_rows(db, dirs, database.string()); !ok) return failure(ok);
    if (auto ok = transaction.commit(); !ok) return failure(ok);
    return true;
}

// A finished switch leaves the source under this edition's name, so the next call stops at the
// first check.
Result<bool> relocalize_demo_content(store::Db& db, const store::DataDirs& dirs) {
    auto ours = store::count_sources_named(db, kSourceName);
    if (!ours) return failure(ours);
    if (*ours > 0) return false;
    auto found = store::find_source_named(db, kOtherSourceName);
    if (!found) return failure(found);
    const auto& source = *found;
    if (!source) return false;
    // Repeating this after a failed transaction is harmless: the file then holds this edition's
    // bytes, differs from the other asset and is left alone.
    if (auto ok = replace_other_demo_database(demo_database_path(dirs)); !ok) return failure(ok);
    {
        // The inner block ends the transaction before any workbook is deleted.
        store::Transaction transaction(db);
        if (auto ok = transaction.begun(); !ok) return failure(ok);
        if (auto ok = switch_rows(db, dirs, *source); !ok) return failure(ok);
        if (auto ok = transaction.commit(); !ok) return failure(ok);
    }
    remove_other_workbooks(db, dirs);
    return true;
}

Result<bool> follow_demo_data_dir(store::Db& db, const store::DataDirs& dirs) {
    auto found = store::find_sqlite_source_named(db, kSourceName);
    if (!found) return failure(found);
    if (!*found) return false;
    const auto& source = *found;
    std::string current = demo_database_path(dirs).string();
    std::string stored = source->file_path;
    // Only this copy gets forward slashes, so Windows paths match the suffix; the comparison with
    // the current path uses the stored spelling.
    std::ranges::replace(stored, '\\', '/');
    std::string suffix = "uploads/" + std::string(kDemoDatabaseUnderUploads);
    bool is_demo_path = stored.ends_with("/" + suffix) || stored == suffix;
    if (!is_demo_path || source->file_path == current) return false;
    std::error_code ec;
    // The same file under another spelling or through a link needs no update. If either file is
    // absent the call returns false with ec set, and the path is rewritten.
    if (fs::equivalent(source->file_path, current, ec)) return false;
    if (auto ok = store::set_source_file_path(db, source->id, current); !ok) return failure(ok);
    return true;
}

}  // namespace tbn::demo
