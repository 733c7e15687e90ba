// The templates of the browser's routes and the app's report management: who owns one, reading,
// changing and deleting it, and the rows of new and replaced files. Stateless; every service
// takes the configuration-database lock itself, never while a template file is scanned.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/marker_parser.h"
#include "engine/report_generator.h"
#include "service/record_use.h"
#include "service/staged_template.h"
#include "store/db.h"
#include "store/record_update.h"
#include "store/rows.h"
#include "store/templates.h"
#include "store/users.h"
#include "util/error.h"
#include "util/json.h"

namespace tbn::service {

// The one ownership rule of templates: a superuser, or the owner. Unlike a data source, a
// shared template (owner 0) is no other user's.
bool owns_template(const store::AuthUser& user, std::int64_t owner_id);

// Not found with `not_found` unless the template exists and the user owns it, so that ids of
// other users' templates are not confirmed. Needs the lock held.
Result<> check_template_owner(store::Db& db, const store::AuthUser& user, std::int64_t id,
                              std::string_view not_found);

// The stored columns of an owned template; not found, "Template not found", otherwise.
Result<store::StoredRow> read_template(store::SharedDb& shared, const store::AuthUser& user,
                                       std::int64_t id);
// The columns as `changes` assigns them, for the owner; the row after the change.
Result<store::StoredRow> update_template(store::SharedDb& shared, const store::AuthUser& user,
                                         std::int64_t id, store::UpdateStatement changes);
// Refused while roles or users hold grants for it; the file goes once the row is gone.
Result<> delete_template(store::SharedDb& shared, const store::AuthUser& user, std::int64_t id);
// The markers of the template's file, scanned without the lock and stored; refused with the
// scanner's message. Answers them as JSON (`markers_to_json`).
Result<Json> rescan_template(store::SharedDb& shared, const store::AuthUser& user, std::int64_t id);
// The names and the stored path of an owned template.
Result<store::TemplateFile> template_file(store::SharedDb& shared, const store::AuthUser& user,
                                          std::int64_t id);
// The record a parameter list reads, of an owned template.
Result<engine::TemplateRecord> owned_template_record(store::SharedDb& shared,
                                                     const store::AuthUser& user, std::int64_t id);

// The row of a new template for the staged file (`insert_staged_template`), and its columns.
Result<StoredRecord> insert_template(store::SharedDb& shared, const StagedTemplate& staged,
                                     store::NewTemplate draft, const Placement& placement);
// The same without reading the row back.
Result<std::int64_t> insert_template_row(store::SharedDb& shared, const StagedTemplate& staged,
                                         store::NewTemplate draft, const Placement& placement);
// Template `id` takes the staged file (`replace_with_staged`); the file at `previous_path` goes
// once the row names the new one. The row after the change.
Result<store::StoredRow> replace_template(store::SharedDb& shared, const StagedTemplate& staged,
                                          std::int64_t id, std::string_view file_name,
                                          const Placement& placement,
                                          const std::string& previous_path);

// The app's change of a report, for its owner (else not found, "Report not found").
Result<> update_app_report(store::SharedDb& shared, const store::AuthUser& user, std::int64_t id,
                           const store::AppReportChanges& changes);
// The app's delete, for its owner (else not found, "Report not found"): the workbook goes when
// it lies in `templates_dir` and no other report names it.
Result<> delete_app_report(store::SharedDb& shared, const store::AuthUser& user, std::int64_t id,
                           const std::filesystem::path& templates_dir);
// The reports the app lists to the user: those the grants of their role name, every one for a
// superuser.
Result<std::vector<store::AppReportRow>> app_reports_for(store::SharedDb& shared,
                                                         const store::AuthUser& user);
// The first dataset a report row lists, as the app shows it; none for an empty list.
std::optional<std::int64_t> first_listed_dataset(const store::AppReportRow& row);

}  // namespace tbn::service
