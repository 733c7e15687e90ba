/*
 * Lists, reads, creates, changes and deletes datasets and their parameter rows. Writes to a
 * dataset follow one pattern: take the lock, check the user's rights and the new values, write,
 * and for a creation or change read the record back, all under one hold. Deletion is the
 * exception, with two holds: template files are scanned between them, and the checks are repeated
 * under the second before anything is removed.
 */
#include "service/datasets.h"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "service/dataset_references.h"
#include "service/locked_read.h"
#include "store/record_lists.h"
#include "store/templates.h"

namespace tbn::service {
namespace {

constexpr std::string_view kNoDataset = "Dataset not found";
constexpr auto kDatasetRecord = store::OwnedRecord::Dataset;

// A dataset may only be bound to a data source its author may use.
Result<> check_source_choice(store::Db& db, const store::AuthUser& user,
                             std::int64_t data_source_id) {
    const auto usable = can_use_record(db, user, store::OwnedRecord::DataSource, data_source_id);
    if (!usable) return std::unexpected(usable.error());
    // Refused rather than not found: the missing record is the chosen source, not the dataset the
    // request is about.
    if (!*usable) return fail(ErrorKind::Refused, "Data source not found");
    return {};
}

// `renamed_id` 0 for a creation.
Result<> refuse_taken_name(store::Db& db, std::string_view name, std::int64_t caller_id,
                           std::int64_t renamed_id = 0) {
    // Empty names are exempt, so several datasets may go without one.
    if (name.empty()) return {};
    auto taken = store::dataset_name_taken(db, name, caller_id, renamed_id);
    if (!taken) return database_failure(taken.error());
    if (*taken) return fail(ErrorKind::Refused, fmt::format("Dataset '{}' already exists", name));
    return {};
}

// Only the columns present in the change are assigned; an absent one keeps its stored value.
store::UpdateStatement dataset_assignments(const DatasetChanges& changes) {
    store::UpdateStatement update;
    if (changes.data_source_id) update.assign("datasource_id", *changes.data_source_id);
    // Pointers to the optionals, so the values are not copied into the table. The column names are
    // fixed here and do not come from the request.
    const std::pair<std::string_view, const std::optional<SqlArg>*> columns[] = {
        {"name", &changes.name},
        {"query_sql", &changes.query_sql},
        {"return_type", &changes.return_type},
        {"params_json", &changes.params_json},
        {"description", &changes.description}};
    for (const auto& [column, value] : columns) {
        // The first `*` reaches the optional and tests whether it is set, the second its value. A
        // value that is set is written whatever it holds.
        if (*value) update.assign(column, **value);
    }
    return update;
}

// The templates as a delete counts them, with the names their markers give.
struct TemplateScan {
    std::vector<store::TemplateDatasetUse> uses;
    TemplateMarkerNames names;
};

// REQUIRES: the lock is held.
Result<std::vector<store::TemplateDatasetUse>> deletable_uses(store::Db& db,
                                                              const store::AuthUser& user,
                                                              std::int64_t id) {
    // The right to change is checked before the templates are listed, so a user without it causes
    // no file scan. `delete_dataset` runs this twice, since rights and templates can change while
    // the lock is free.
    if (auto allowed = check_record(db, user, kDatasetRecord, id, RecordAct::Change, kNoDataset);
        !allowed) {
        return std::unexpected(allowed.error());
    }
    auto uses = store::list_template_dataset_uses(db);
    if (!uses) return database_failure(uses.error());
    return *std::move(uses);
}

// Template files are read without the lock; those added meanwhile are read under it later.
Result<TemplateScan> scan_templates(store::SharedDb& shared, const store::AuthUser& user,
                                    std::int64_t id) {
    // The inner block ends the hold of the lock before `add_marker_names` opens any file. Without
    // it, other users of the configuration database would wait for the scan.
    TemplateScan scan;
    {
        auto db = store::lock_db(shared);
        auto uses = deletable_uses(db, user, id);
        if (!uses) return std::unexpected(uses.error());
        scan.uses = *std::move(uses);
    }
    add_marker_names(scan.names, scan.uses);
    return scan;
}

}  // namespace

Result<std::vector<store::AppDatasetItem>> app_datasets(store::SharedDb& shared) {
    return read_locked(shared, [](store::Db& db) { return store::list_app_datasets(db); });
}

Result<store::StoredRow> read_dataset(store::SharedDb& shared, const store::AuthUser& user,
                                      std::int64_t id) {
    return read_usable_record(shared, user, kDatasetRecord, id, kNoDataset);
}

Result<StoredRecord> create_dataset(store::SharedDb& shared, const store::AuthUser& user,
                                    const store::NewDataset& dataset, NewOwner owner) {
    auto db = store::lock_db(shared);
    // Both checks come before the insert and under the same hold, so no other holder of the lock
    // can take the name in between.
    if (auto chosen = check_source_choice(db, user, dataset.data_source_id); !chosen) {
        return std::unexpected(chosen.error());
    }
    if (auto free = refuse_taken_name(db, dataset.name, user.id); !free) {
        return std::unexpected(free.error());
    }
    auto id = store::insert_dataset(db, dataset, new_owner_id(user, owner));
    if (!id) return database_failure(id.error());
    return read_created_record(db, kDatasetRecord, *id);
}

Result<store::StoredRow> update_dataset(store::SharedDb& shared, const store::AuthUser& user,
                                        std::int64_t id, const DatasetChanges& changes) {
    auto db = store::lock_db(shared);
    // Comes first, so a user without the right learns nothing about sources or names from the
    // later checks.
    if (auto allowed = check_record(db, user, kDatasetRecord, id, RecordAct::Change, kNoDataset);
        !allowed) {
        return std::unexpected(allowed.error());
    }
    if (changes.data_source_id) {
        if (auto chosen = check_source_choice(db, user, *changes.data_source_id); !chosen) {
            return std::unexpected(chosen.error());
        }
    }
    if (changes.name) {
        // Other kinds of value skip the name check and go on to the update as they are.
        if (const auto* name = std::get_if<std::string>(&*changes.name)) {
            // The record's own id goes along, so that saving it under its present name is not
            // taken for a duplicate.
            if (auto free = refuse_taken_name(db, *name, user.id, id); !free) {
                return std::unexpected(free.error());
            }
        }
    }
    if (auto changed = store::update_dataset(db, id, dataset_assignments(changes)); !changed) {
        return database_failure(changed.error());
    }
    return read_record_back(db, kDatasetRecord, id);
}

Result<> delete_dataset(store::SharedDb& shared, const store::AuthUser& user, std::int64_t id) {
    auto scan = scan_templates(shared, user, id);
    if (!scan) return std::unexpected(scan.error());

    // Held from the second check to the delete, so that no other holder of the lock can add a
    // reference after the count.
    auto db = store::lock_db(shared);
    auto uses = deletable_uses(db, user, id);
    if (!uses) return std::unexpected(uses.error());
    // Scans just the templates that are new or have another path since the first pass, usually few
    // or none. It must come before the count, which expects a name entry for each template in
    // `uses`.
    add_marker_names(scan->names, *uses);
    auto app_reports = store::count_dataset_app_reports(db, id);
    if (!app_reports) return database_failure(app_reports.error());
    // Counts the fresh `uses`, not the older list in `scan`: a template removed meanwhile no
    // longer blocks the delete, though its names are still in the map.
    const auto templates = count_templates_using(db, id, *uses, scan->names);
    if (!templates) return std::unexpected(templates.error());
    // Both kinds add up in the message: 2 templates and 1 app report are given as 3 reports.
    const auto references = *templates + *app_reports;
    if (references > 0) {
        return fail(ErrorKind::Refused,
                    fmt::format("This dataset is referenced by {} reports and cannot be deleted",
                                references));
    }
    if (auto deleted = store::delete_dataset(db, id); !deleted) {
        return database_failure(deleted.error());
    }
    return {};
}

Result<std::vector<store::StoredDatasetParam>> dataset_param_rows(store::SharedDb& shared,
                                                                  std::int64_t id) {
    auto db = store::lock_db(shared);
    auto params = store::list_dataset_params(db, id);
    if (!params) return database_failure(params.error());
    return *std::move(params);
}

Result<> replace_dataset_param_rows(store::SharedDb& shared, std::int64_t id,
                                    const std::vector<store::DatasetParamRow>& rows) {
    // One hold covers the whole replacement, so `dataset_param_rows`, which takes the same lock,
    // cannot read a half-replaced set.
    auto db = store::lock_db(shared);
    if (auto replaced = store::replace_dataset_params(db, id, rows); !replaced) {
        return database_failure(replaced.error());
    }
    return {};
}

}  // namespace tbn::service
