// The `report_templates` table: the record a report run reads, the stored file of a template,
// the lists the app and a dataset's delete read, and the record writes of the browser's and the
// app's template routes. Stateless.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.h"
#include "store/record_update.h"
#include "store/run_records.h"

namespace tbn::store {

// No such row, or one that does not read as a template, fails.
Result<TemplateRecord> load_template_record(Db& db, std::int64_t id);
// A failed lookup is the database's error.
Result<bool> report_template_exists(Db& db, std::int64_t id);

// The stored file of a template: its name, the uploaded file name and the stored path.
struct TemplateFile {
    std::string name, file_name, file_path;
    TemplateKind kind = TemplateKind::Excel;  // `stored_template_kind` of the two names
};
// No such row fails.
Result<TemplateFile> find_template_file(Db& db, std::int64_t id);
// The stored path; none for no row or a NULL one.
Result<std::optional<std::string>> template_file_path(Db& db, std::int64_t id);
// True when a row's stored path ends in the file name `name` (either separator), wherever the
// folder before it was.
Result<bool> template_file_name_named(Db& db, std::string_view name);

// What a dataset's delete reads of every template to find the ones using it.
struct TemplateDatasetUse {
    std::int64_t id = 0;
    std::string file_path;
    TemplateKind kind = TemplateKind::Excel;  // `stored_template_kind` of the two names
    std::string dataset_ids;                  // "[]" when NULL
    std::int64_t owner_id = 0;
};
Result<std::vector<TemplateDatasetUse>> list_template_dataset_uses(Db& db);

// A row of the app's report list, with its group's name. NULL texts read as "" (dataset_ids as
// "[]", the group as 0), so one bad row never breaks the list.
struct AppReportRow {
    std::int64_t id = 0, group_id = 0;
    std::string name, app_icon, description, app_name, dataset_ids, group_name;
};
// Ordered by group and name; a row whose id, group or name is of another kind fails the list.
Result<std::vector<AppReportRow>> list_app_report_rows(Db& db);

// A new template; its dataset list starts empty.
struct NewTemplate {
    std::string name, file_name, file_path, description;
    std::int64_t group_id = 0;
    std::string markers_json = "[]";
    std::string app_name, app_icon;
    std::int64_t owner_id = 0;
};
// Gives the new row's id.
Result<std::int64_t> insert_template(Db& db, const NewTemplate& draft);

Result<> update_template(Db& db, std::int64_t id, UpdateStatement changes);
// An app update names the name always; every other field only when it is to change.
struct AppReportChanges {
    std::string name;
    std::optional<std::string> app_name, app_icon, description, dataset_ids;
    std::optional<std::int64_t> group_id;
};
Result<> update_app_report(Db& db, std::int64_t id, const AppReportChanges& changes);

// A new file for the template, with the markers scanned from it.
Result<> set_template_file(Db& db, std::int64_t id, std::string_view file_name,
                           std::string_view file_path, std::string_view markers_json);
Result<> set_template_markers(Db& db, std::int64_t id, std::string_view markers_json);

// The grants of the template, to roles and to users.
Result<std::int64_t> count_template_grants(Db& db, std::int64_t id);
// Other rows than `id` whose `file_path` is `path`.
Result<std::int64_t> count_other_reports_with_file(Db& db, std::int64_t id,
                                                   const std::string& path);

// The grants of the template, then its row, all or nothing.
Result<> delete_template(Db& db, std::int64_t id);

// After the data directory moved: every row whose file is gone from a path of the form
// ".../uploads/templates/<name>" and whose <name> is in `templates` now points there. The count
// of rows changed.
Result<std::int64_t> follow_templates_folder(Db& db, const std::filesystem::path& templates);

}  // namespace tbn::store
