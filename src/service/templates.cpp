/*
 * Checks ownership of template rows and the app's reports, reads, changes and deletes them, and
 * keeps the stored workbooks in step with the rows. Most operations go through `lock_owned`, which
 * takes the database lock, checks the owner and hands the held guard back, so that check and work
 * happen under one lock. The inserts and `replace_template` lock without an owner check. Deletions
 * change the row first and remove the file afterwards, while a rescan drops the lock during the
 * scan and takes it again to store the result.
 */
#include "service/templates.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "store/record_lists.h"
#include "store/record_owners.h"
#include "store/report_grants.h"

namespace tbn::service {
namespace {

constexpr std::string_view kNoTemplate = "Template not found";
constexpr std::string_view kNoReport = "Report not found";

// The lock, kept once the user is found to own the template.
Result<store::DbGuard> lock_owned(store::SharedDb& shared, const store::AuthUser& user,
                                  std::int64_t id, std::string_view not_found = kNoTemplate) {
    auto db = store::lock_db(shared);
    // On a refusal the guard ends with this function, so the lock is released before the caller
    // sees the error. On success it moves into the result, and the caller holds the lock for as
    // long as it keeps that result.
    if (auto owned = check_template_owner(db, user, id, not_found); !owned) {
        return std::unexpected(owned.error());
    }
    return db;
}

// What `read` gives of an owned template, under the lock; a failed read is not found.
template <typename T>
Result<T> read_owned(store::SharedDb& shared, const store::AuthUser& user, std::int64_t id,
                     Result<T> (*read)(store::Db&, std::int64_t)) {
    auto db = lock_owned(shared, user, id);
    if (!db) return std::unexpected(db.error());
    auto found = read(*db, id);
    // The reader's own error is dropped here, so a database failure also answers "Template not
    // found". `owned_template_file` is the variant that reports such failures as database
    // failures.
    if (!found) return fail(ErrorKind::NotFound, std::string(kNoTemplate));
    return *std::move(found);
}

// Fits the generic record reader to the function pointer signature `read_owned` expects, with the
// table fixed to templates.
Result<store::StoredRow> read_template_row(store::Db& db, std::int64_t id) {
    return store::read_owned_record(db, store::OwnedRecord::Template, id);
}

// The path of an owned template, under the lock.
// The stored file of an owned template with its kind; not found without a stored path.
Result<store::TemplateFile> owned_template_file(store::SharedDb& shared,
                                                const store::AuthUser& user, std::int64_t id) {
    auto db = lock_owned(shared, user, id);
    if (!db) return std::unexpected(db.error());
    // Two layers are checked: an outer error is a failed query, an empty inner value a template
    // without a stored path. The second ends here as not found, so a rescan never starts on a
    // template that has no file.
    auto path = store::template_file_path(*db, id);
    if (!path) return database_failure(path.error());
    if (!*path) return fail(ErrorKind::NotFound, std::string(kNoTemplate));
    auto file = store::find_template_file(*db, id);
    if (!file) return database_failure(file.error());
    return *std::move(file);
}

// The workbook goes only when it lies in the templates folder and no other report uses it.
void remove_report_file(store::Db& db, std::int64_t id, const std::string& path_text,
                        const std::filesystem::path& templates) {
    // A relative path is left alone, since it would resolve against the process's working
    // directory rather than the templates folder.
    const std::filesystem::path path(path_text);
    std::error_code ec;
    if (!path.is_absolute() || !std::filesystem::exists(path, ec)) return;
    // Both sides are resolved before they are compared, so symbolic links and ".." cannot make an
    // outside file look like an inside one. With the folder /srv/t, the path /srv/t/../x/a.xlsx
    // resolves to the parent /srv/x and is kept. A file in a subfolder such as /srv/t/sub is kept
    // too, as only the direct parent counts.
    const auto folder = std::filesystem::weakly_canonical(templates, ec);
    const auto file = std::filesystem::weakly_canonical(path, ec);
    if (ec || file.parent_path() != folder) return;
    // A failed count reads as 1, meaning still in use: when in doubt the workbook stays on disk.
    if (store::count_other_reports_with_file(db, id, path_text).value_or(1) > 0) return;
    std::filesystem::remove(path, ec);
}

}  // namespace

bool owns_template(const store::AuthUser& user, std::int64_t owner_id) {
    return user.is_superuser || owner_id == user.id;
}

Result<> check_template_owner(store::Db& db, const store::AuthUser& user, std::int64_t id,
                              std::string_view not_found) {
    const auto owner = store::record_owner(db, store::OwnedRecord::Template, id);
    if (!owner) return database_failure(owner.error());
    // The missing row is tested before the owner, which keeps `**owner` from reading an empty
    // value and gives even a superuser not found for an unknown id. User 4 asking for a template
    // of user 9 gets the same answer as for one that does not exist.
    if (!*owner || !owns_template(user, **owner)) {
        return fail(ErrorKind::NotFound, std::string(not_found));
    }
    return {};
}

Result<store::StoredRow> read_template(store::SharedDb& shared, const store::AuthUser& user,
                                       std::int64_t id) {
    return read_owned(shared, user, id, &read_template_row);
}

Result<store::StoredRow> update_template(store::SharedDb& shared, const store::AuthUser& user,
                                         std::int64_t id, store::UpdateStatement changes) {
    auto db = lock_owned(shared, user, id);
    if (!db) return std::unexpected(db.error());
    if (auto changed = store::update_template(*db, id, std::move(changes)); !changed) {
        return database_failure(changed.error());
    }
    // Read under the same lock as the write, so the row answered is the one this change left, not
    // a later one.
    return read_record_back(*db, store::OwnedRecord::Template, id);
}

Result<> delete_template(store::SharedDb& shared, const store::AuthUser& user, std::int64_t id) {
    auto db = lock_owned(shared, user, id);
    if (!db) return std::unexpected(db.error());
    // The path is read before the row is deleted, because afterwards nothing in the database names
    // the file.
    const auto stored = store::template_file_path(*db, id);
    if (!stored) return database_failure(stored.error());
    const auto& path = *stored;
    // Counted under the lock that also covers the deletion, so no grant made through this lock can
    // slip in between.
    const auto grants = store::count_template_grants(*db, id);
    if (!grants) return database_failure(grants.error());
    if (*grants > 0) {
        return fail(ErrorKind::Refused,
                    "The template is still granted to roles or users; remove those grants "
                    "before deleting it");
    }
    if (auto deleted = store::delete_template(*db, id); !deleted) {
        return database_failure(deleted.error());
    }
    // The row is gone first, so a refused deletion never loses the file.
    if (path) {
        // A file that is already missing or cannot be removed does not fail the call, as the row
        // is deleted by then.
        std::error_code ignored;
        std::filesystem::remove(*path, ignored);
    }
    return {};
}

Result<Json> rescan_template(store::SharedDb& shared, const store::AuthUser& user,
                             std::int64_t id) {
    // The helper's guard ends when it returns, so only the kind and the path are carried into the
    // scan.
    auto file = owned_template_file(shared, user, id);
    if (!file) return std::unexpected(file.error());
    // Reading and parsing the file can take a while: other requests keep the database meanwhile.
    auto markers = engine::scan_markers_of_kind(file->kind, file->file_path);
    if (!markers) return fail(ErrorKind::Refused, markers.error().message);
    // Ownership is checked again because the template may have been deleted or given to another
    // owner while the lock was free. In that case the scanned markers are discarded.
    auto db = lock_owned(shared, user, id);
    if (!db) return std::unexpected(db.error());
    if (auto stored = store::set_template_markers(*db, id, default_empty_json_array(*markers));
        !stored) {
        return database_failure(stored.error());
    }
    return engine::markers_to_json(*markers);
}

Result<store::TemplateFile> template_file(store::SharedDb& shared, const store::AuthUser& user,
                                          std::int64_t id) {
    return read_owned(shared, user, id, &store::find_template_file);
}

Result<engine::TemplateRecord> owned_template_record(store::SharedDb& shared,
                                                     const store::AuthUser& user, std::int64_t id) {
    return read_owned(shared, user, id, &store::load_template_record);
}

Result<StoredRecord> insert_template(store::SharedDb& shared, const StagedTemplate& staged,
                                     store::NewTemplate draft, const Placement& placement) {
    // One lock spans the insert and the read back, so nobody can change or delete the new row in
    // between.
    auto db = store::lock_db(shared);
    auto id = insert_staged_template(db, staged, std::move(draft), placement);
    if (!id) return std::unexpected(id.error());
    return read_created_record(db, store::OwnedRecord::Template, *id);
}

Result<std::int64_t> insert_template_row(store::SharedDb& shared, const StagedTemplate& staged,
                                         store::NewTemplate draft, const Placement& placement) {
    auto db = store::lock_db(shared);
    return insert_staged_template(db, staged, std::move(draft), placement);
}

Result<store::StoredRow> replace_template(store::SharedDb& shared, const StagedTemplate& staged,
                                          std::int64_t id, std::string_view file_name,
                                          const Placement& placement,
                                          const std::string& previous_path) {
    // Both are declared outside the block so that they outlive the guard: the old file is removed
    // after the lock is released.
    std::filesystem::path stored;
    Result<store::StoredRow> row;
    {
        auto db = store::lock_db(shared);
        auto path = replace_with_staged(db, staged, id, file_name, placement);
        if (!path) return std::unexpected(path.error());
        stored = *std::move(path);
        row = read_record_back(db, store::OwnedRecord::Template, id);
        // Returning here leaves the previous file on disk, although the row may already name the
        // new one.
        if (!row) return row;
    }
    // Removed only once the row names the new file.
    if (previous_path != stored.string()) {
        std::error_code ignored;
        std::filesystem::remove(previous_path, ignored);
    }
    return row;
}

Result<> update_app_report(store::SharedDb& shared, const store::AuthUser& user, std::int64_t id,
                           const store::AppReportChanges& changes) {
    // Reports are template rows under the same owner rule; only the wording of the refusal
    // differs.
    auto db = lock_owned(shared, user, id, kNoReport);
    if (!db) return std::unexpected(db.error());
    if (auto updated = store::update_app_report(*db, id, changes); !updated) {
        return database_failure(updated.error());
    }
    return {};
}

Result<> delete_app_report(store::SharedDb& shared, const store::AuthUser& user, std::int64_t id,
                           const std::filesystem::path& templates_dir) {
    auto db = lock_owned(shared, user, id, kNoReport);
    if (!db) return std::unexpected(db.error());
    // Unlike `delete_template`, grants are not counted here, so a report that is still granted
    // does not stop the deletion.
    const auto stored = store::template_file_path(*db, id);
    if (!stored) return database_failure(stored.error());
    const auto& path = *stored;
    if (auto deleted = store::delete_template(*db, id); !deleted) {
        return database_failure(deleted.error());
    }
    // The rows are gone first, so a failed deletion never loses the workbook.
    if (path) remove_report_file(*db, id, *path, templates_dir);
    return {};
}

Result<std::vector<store::AppReportRow>> app_reports_for(store::SharedDb& shared,
                                                         const store::AuthUser& user) {
    auto db = store::lock_db(shared);
    auto grants = store::visible_report_ids(db, user);
    if (!grants) return database_failure(grants.error());
    const auto& granted = *grants;
    auto reports = store::list_app_report_rows(db);
    if (!reports) return database_failure(reports.error());
    // An absent list means no restriction, so every row is returned. A list that is present but
    // empty is different: it removes every row.
    if (!granted) return *std::move(reports);
    // Filtering the full list keeps its order. With grants for 2, 5 and 9 and rows 1, 2 and 5,
    // rows 2 and 5 remain, and the grant for 9 has no effect.
    std::erase_if(*reports, [&](const store::AppReportRow& report) {
        return std::find(granted->begin(), granted->end(), report.id) == granted->end();
    });
    return *std::move(reports);
}

std::optional<std::int64_t> first_listed_dataset(const store::AppReportRow& row) {
    const auto ids = engine::parse_dataset_ids(row.dataset_ids);
    // `front` on an empty vector is undefined, so the empty list has to leave first.
    if (ids.empty()) return std::nullopt;
    return ids.front();
}

}  // namespace tbn::service
