/*
 * Writes and reads the rows that make up the demo content: a SQLite data source, its datasets with
 * their parameters, report groups and templates, plus the flag that marks seeding as done. Data
 * flows by row id: the id from the source insert goes into the dataset calls, the id from the
 * group insert into the template insert. Rewrites for the language switch compare a column with
 * the old text inside the UPDATE itself, so the test and the change are one step. No transaction
 * is opened here, so a caller that needs several calls to stand or fall together must open one.
 */
#include "demo/demo_store.h"

namespace tbn::demo {

namespace {

// Drops what a successful execute returns and passes on the error. An UPDATE or DELETE that
// matches no row therefore looks the same to the caller as one that changed something.
Result<> run(Db& db, std::string_view sql, const std::vector<SqlArg>& args) {
    auto done = db.execute(sql, args);
    if (!done) return std::unexpected(done.error());
    return {};
}

// Reads column 0 of the first row and gives 0 when the statement yields no row. Failures to
// prepare, bind or step come back as errors, so a caller can tell "none" from "could not count".
Result<std::int64_t> count(Db& db, std::string_view sql, const std::vector<SqlArg>& args) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->bind_all(args); !bound) return std::unexpected(bound.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    return *row ? statement->int64(0) : 0;
}

// Copies the viewed characters into an owned string, so the bound argument does not depend on how
// long the view stays valid.
SqlArg text(std::string_view value) { return std::string(value); }

}  // namespace

bool is_demo_seeded(Db& db) {
    // Only the exact text "1" counts as seeded; COALESCE turns a stored NULL into an empty text,
    // which compares as not seeded.
    return db.query_text("SELECT COALESCE(value,'') FROM settings WHERE key='demo_seeded'") == "1";
}

// An upsert, so marking twice is harmless. ON CONFLICT(key) needs a unique or primary key on
// settings.key; without one SQLite rejects the statement.
Result<> mark_demo_seeded(Db& db) {
    return run(db,
               "INSERT INTO settings (key, value) VALUES ('demo_seeded','1') "
               "ON CONFLICT(key) DO UPDATE SET value='1'",
               {});
}

std::optional<Id> find_source_id_by_name(Db& db, std::string_view name) {
    return db.query_int("SELECT id FROM datasource_configs WHERE name=?1", {text(name)});
}

Result<std::int64_t> count_sources_named(Db& db, std::string_view name) {
    return count(db, "SELECT COUNT(*) FROM datasource_configs WHERE name=?1", {text(name)});
}

Result<Id> insert_demo_source(Db& db, const std::string& file_path) {
    auto done = run(db,
                    "INSERT INTO datasource_configs (name, db_type, file_path, description, "
                    "owner_id) VALUES (?1,'sqlite',?2,?3,1)",
                    {text(kSourceName), file_path, text(kSourceDescription)});
    if (!done) return std::unexpected(done.error());
    // The id belongs to the connection's latest insert, so it has to be read before anything else
    // inserts through the same Db.
    return db.last_insert_id();
}

// The name is replaced whatever it was, the description only while it equals
// kOtherSourceDescription. An edited description stays, and so does a NULL one, because NULL=?3 is
// not true and the ELSE branch applies.
Result<> rename_source(Db& db, Id id) {
    return run(db,
               "UPDATE datasource_configs SET name=?1, description=CASE WHEN description=?3 "
               "THEN ?2 ELSE description END WHERE id=?4",
               {text(kSourceName), text(kSourceDescription), text(kOtherSourceDescription), id});
}

// Searches under kSourceName, so a source still carrying another name is found only after
// rename_source. Of several matches the lowest id wins. A NULL file_path is returned as an empty
// path, which keeps "source without a path" apart from "no source".
std::optional<SourcePath> find_demo_source_path(Db& db) {
    auto statement = db.prepare(
        "SELECT id, COALESCE(file_path,'') FROM datasource_configs WHERE name=?1 AND "
        "db_type='sqlite' ORDER BY id LIMIT 1");
    if (!statement || !statement->bind_all({text(kSourceName)})) return std::nullopt;
    auto row = statement->step();
    // The outer test catches a failed step, the inner one a step that reached the end without a
    // row; both end as nullopt here.
    if (!row || !*row) return std::nullopt;
    return SourcePath{statement->int64(0), statement->text(1)};
}

Result<> set_source_path(Db& db, Id id, const std::string& file_path) {
    return run(db, "UPDATE datasource_configs SET file_path=?1 WHERE id=?2", {file_path, id});
}

Result<std::int64_t> count_datasets_named(Db& db, Id source, std::string_view name) {
    return count(db, "SELECT COUNT(*) FROM datasets WHERE datasource_id=?1 AND name=?2",
                 {source, text(name)});
}

// Adds the dataset row first, because the parameter rows refer to its id. A spec that needs both
// parameters gets year at sort_order 0 and department at 1. The first failing insert ends the call
// with its error, and rows inserted before it are left to the caller's transaction.
Result<> insert_demo_dataset(Db& db, Id source, const DemoDatasetSpec& spec) {
    auto done = run(db,
                    "INSERT INTO datasets (datasource_id, name, query_sql, return_type, "
                    "params_json, description, owner_id) VALUES (?1,?2,?3,?4,'[]',?5,1)",
                    {source, text(spec.name), text(spec.query_sql), text(spec.return_type),
                     text(spec.description)});
    if (!done) return done;
    // Must be read before the parameter inserts below, since each of them changes the last insert
    // id.
    Id dataset = db.last_insert_id();
    if (spec.needs_year)
        if (auto ok = run(db,
                          "INSERT INTO dataset_params (dataset_id, param_key, param_type, "
                          "display_name, default_value, required, placeholder, sort_order) "
                          "VALUES (?1,'year','number',?2,?3,1,?4,0)",
                          {dataset, text(kYearDisplay), text(kYearDefault), text(kYearPlaceholder)});
            !ok)
            return ok;
    if (spec.needs_department)
        return run(db,
                   "INSERT INTO dataset_params (dataset_id, param_key, param_type, display_name, "
                   "default_value, options, required, placeholder, sort_order) "
                   "VALUES (?1,'department','select',?2,?3,?4,1,'',1)",
                   {dataset, text(kDepartmentDisplay), text(kDepartmentDefault),
                    text(kDepartmentOptions)});
    return {};
}

// A column takes the new text only while it holds the old built-in one.
Result<> relocalize_dataset(Db& db, Id source, const DemoDatasetSpec& old_spec,
                            const DemoDatasetSpec& new_spec) {
    // Each column is tested on its own, so an edited description does not keep an untouched query
    // from changing. The row is matched by the new spec's name and the name itself is not
    // rewritten, so a dataset stored under another name is left alone.
    auto done = run(db,
                    "UPDATE datasets SET "
                    "query_sql=CASE WHEN query_sql=?1 THEN ?2 ELSE query_sql END, "
                    "description=CASE WHEN description=?3 THEN ?4 ELSE description END "
                    "WHERE datasource_id=?5 AND name=?6",
                    {text(old_spec.query_sql), text(new_spec.query_sql),
                     text(old_spec.description), text(new_spec.description), source,
                     text(new_spec.name)});
    if (!done) return done;
    // The UPDATE gives no id and does not tell whether it matched, so the dataset is looked up
    // again to reach its parameters.
    auto dataset = db.query_int("SELECT id FROM datasets WHERE datasource_id=?1 AND name=?2",
                                {source, text(new_spec.name)});
    // Having no such dataset is a success, not an error: there is nothing to rewrite.
    if (!dataset) return {};
    // The year's default_value keeps its stored value; the department below also has its default
    // and options rewritten.
    if (new_spec.needs_year)
        if (auto ok = run(db,
                          "UPDATE dataset_params SET "
                          "display_name=CASE WHEN display_name=?1 THEN ?2 ELSE display_name END, "
                          "placeholder=CASE WHEN placeholder=?3 THEN ?4 ELSE placeholder END "
                          "WHERE dataset_id=?5 AND param_key='year'",
                          {text(kOtherYearDisplay), text(kYearDisplay), text(kOtherYearPlaceholder),
                           text(kYearPlaceholder), *dataset});
            !ok)
            return ok;
    if (new_spec.needs_department)
        return run(db,
                   "UPDATE dataset_params SET "
                   "display_name=CASE WHEN display_name=?1 THEN ?2 ELSE display_name END, "
                   "default_value=CASE WHEN default_value=?3 THEN ?4 ELSE default_value END, "
                   "options=CASE WHEN options=?5 THEN ?6 ELSE options END "
                   "WHERE dataset_id=?7 AND param_key='department'",
                   {text(kOtherDepartmentDisplay), text(kDepartmentDisplay),
                    text(kOtherDepartmentDefault), text(kDepartmentDefault),
                    text(kOtherDepartmentOptions), text(kDepartmentOptions), *dataset});
    return {};
}

std::optional<Id> find_group_id_by_name(Db& db, std::string_view name) {
    return db.query_int("SELECT id FROM report_groups WHERE name=?1", {text(name)});
}

Result<Id> insert_demo_group(Db& db, std::string_view name) {
    auto done = run(db, "INSERT INTO report_groups (name, sort_order) VALUES (?1, 99)", {text(name)});
    if (!done) return std::unexpected(done.error());
    return db.last_insert_id();
}

Result<> rename_group(Db& db, Id id, std::string_view name) {
    return run(db, "UPDATE report_groups SET name=?1 WHERE id=?2", {text(name), id});
}

Result<std::int64_t> count_group_templates(Db& db, Id id) {
    return count(db, "SELECT COUNT(*) FROM report_templates WHERE group_id=?1", {id});
}

// Deletes without looking at the templates that refer to the group. A caller that wants to remove
// only empty groups has to ask count_group_templates first.
Result<> delete_group(Db& db, Id id) {
    return run(db, "DELETE FROM report_groups WHERE id=?1", {id});
}

Result<std::int64_t> count_templates_with_file(Db& db, std::string_view file_name) {
    return count(db, "SELECT COUNT(*) FROM report_templates WHERE file_name=?1", {text(file_name)});
}

// The stored file_name is derived from the spec's asset path, as in relocalize_template, so
// lookups by file name must use the result of asset_file_name and not the asset path. Dataset ids
// and markers start as empty JSON lists.
Result<> insert_demo_template(Db& db, const DemoTemplateSpec& spec, const std::string& file_path,
                              Id group) {
    return run(db,
               "INSERT INTO report_templates (name, file_name, file_path, description, group_id, "
               "dataset_ids, markers_json, owner_id) VALUES (?1,?2,?3,?4,?5,'[]','[]',1)",
               {text(spec.name), text(asset_file_name(spec.asset_path)), file_path,
                text(spec.description), group});
}

// Steps once through rows ordered by id, so the lowest id is returned when several templates share
// the file name; count_other_templates_with_file tells whether there are more.
std::optional<TemplateRow> find_template_by_file(Db& db, std::string_view file_name) {
    auto statement =
        db.prepare("SELECT id, group_id FROM report_templates WHERE file_name=?1 ORDER BY id");
    if (!statement || !statement->bind_all({text(file_name)})) return std::nullopt;
    auto row = statement->step();
    if (!row || !*row) return std::nullopt;
    TemplateRow found{statement->int64(0), std::nullopt};
    // A NULL group_id leaves the group empty, which keeps an ungrouped template distinct from one
    // with a numeric group.
    if (!statement->is_null(1)) found.group = statement->int64(1);
    return found;
}

// Leaves the given row out of the count: with rows 4 and 9 on the same file, asking with id 4
// gives 1, and 0 means that the row is the file's sole user.
Result<std::int64_t> count_other_templates_with_file(Db& db, std::string_view file_name, Id id) {
    return count(db, "SELECT COUNT(*) FROM report_templates WHERE file_name=?1 AND id<>?2",
                 {text(file_name), id});
}

Result<> relocalize_template(Db& db, Id id, const DemoTemplateSpec& old_spec,
                             const DemoTemplateSpec& new_spec, const std::string& file_path,
                             std::optional<Id> group) {
    // An empty group is written as NULL, so a group read by find_template_by_file can be passed
    // back unchanged. Both branches name SqlArg because the conditional needs one common type.
    SqlArg group_arg = group ? SqlArg(*group) : SqlArg(nullptr);
    return run(db,
               "UPDATE report_templates SET name=CASE WHEN name=?1 THEN ?2 ELSE name END, "
               "file_name=?3, file_path=?4, "
               "description=CASE WHEN description=?5 THEN ?6 ELSE description END, "
               "group_id=?7 WHERE id=?8",
               {text(old_spec.name), text(new_spec.name), text(asset_file_name(new_spec.asset_path)),
                file_path, text(old_spec.description), text(new_spec.description), group_arg, id});
}

}  // namespace tbn::demo
