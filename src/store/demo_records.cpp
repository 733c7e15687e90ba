/*
 * Writes and reads the rows that make up the demo content: a data source, its datasets with their
 * parameters, a report group and the templates in it. The inserts put them in, the find and count
 * functions tell a caller what is already there, and the rename and relocalize functions move
 * existing rows from one set of texts to another. Descriptions and queries are replaced only while
 * they still equal the old text, so edited ones survive. The functions here begin no transaction
 * themselves, so a caller that needs several steps to hold together brings its own.
 */
#include "store/demo_records.h"

#include <vector>

#include "store/rows.h"

namespace tbn::store {
namespace {

// Copies the view into an owned string, the form in which `Statement::bind` takes text. An empty
// view is therefore stored as '' and not as NULL.
SqlArg text(std::string_view value) {
    return std::string(value);
}

Result<std::int64_t> insert_returning_id(Db& db, std::string_view sql,
                                         const std::vector<SqlArg>& args) {
    // The id is read straight after the insert on the same connection, as a later insert into
    // another table would change it.
    if (auto done = run_statement(db, sql, args); !done) return std::unexpected(done.error());
    return db.last_insert_id();
}

}  // namespace

// ---- data source ----------------------------------------------------------------------------

Result<std::optional<std::int64_t>> find_source_named(Db& db, std::string_view name) {
    return query_optional_int(db, "SELECT id FROM datasource_configs WHERE name=?1", {text(name)});
}

Result<std::int64_t> count_sources_named(Db& db, std::string_view name) {
    return query_single_int(db, "SELECT COUNT(*) FROM datasource_configs WHERE name=?1",
                            {text(name)});
}

Result<std::int64_t> insert_demo_source(Db& db, std::string_view name, std::string_view file_path,
                                        std::string_view description) {
    // The type is fixed as 'sqlite', which find_sqlite_source_named filters on.
    return insert_returning_id(db,
                               "INSERT INTO datasource_configs (name, db_type, file_path, "
                               "description, owner_id) VALUES (?1,'sqlite',?2,?3,1)",
                               {text(name), text(file_path), text(description)});
}

Result<> rename_demo_source(Db& db, std::int64_t id, std::string_view name,
                            std::string_view description, std::string_view old_description) {
    // The name is replaced in any case, the description only when it equals the old one. A NULL
    // description matches nothing and stays NULL.
    return run_statement(db,
                         "UPDATE datasource_configs SET name=?1, description=CASE WHEN "
                         "description=?3 THEN ?2 ELSE description END WHERE id=?4",
                         {text(name), text(description), text(old_description), id});
}

Result<std::optional<SourcePath>> find_sqlite_source_named(Db& db, std::string_view name) {
    // Of several SQLite sources with the name, the one with the lowest id is taken, and a NULL
    // path reads as an empty one.
    auto statement = prepare_bound(db,
                                   "SELECT id, COALESCE(file_path,'') FROM datasource_configs "
                                   "WHERE name=?1 AND db_type='sqlite' ORDER BY id LIMIT 1",
                                   {text(name)});
    if (!statement) return std::unexpected(statement.error());
    auto found = step_to_checked_row(*statement, {SQLITE_INTEGER});
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::nullopt;
    return SourcePath{statement->int64(0), statement->text(1)};
}

Result<> set_source_file_path(Db& db, std::int64_t id, std::string_view file_path) {
    return run_statement(db, "UPDATE datasource_configs SET file_path=?1 WHERE id=?2",
                         {text(file_path), id});
}

// ---- datasets -------------------------------------------------------------------------------

Result<std::int64_t> count_source_datasets_named(Db& db, std::int64_t source,
                                                 std::string_view name) {
    // Counted within one source, so a dataset of the same name under another source does not
    // matter.
    return query_single_int(db, "SELECT COUNT(*) FROM datasets WHERE datasource_id=?1 AND name=?2",
                            {source, text(name)});
}

// The dataset goes in first because its parameter rows carry its id. Its `params_json` stays '[]',
// the parameters being rows of `dataset_params`, and it is written with owner 1, so it is not a
// shared dataset, which would have owner 0. A failure on a parameter returns at once and leaves
// undoing the dataset to the caller's transaction.
Result<> insert_demo_dataset(Db& db, std::int64_t source, const DemoDataset& dataset,
                             const DemoParamTexts& texts) {
    auto id = insert_returning_id(db,
                                  "INSERT INTO datasets (datasource_id, name, query_sql, "
                                  "return_type, params_json, description, owner_id) "
                                  "VALUES (?1,?2,?3,?4,'[]',?5,1)",
                                  {source, text(dataset.name), text(dataset.query_sql),
                                   text(dataset.return_type), text(dataset.description)});
    if (!id) return std::unexpected(id.error());
    // The year sorts at 0 and the department at 1, so a dataset with both has the year first.
    if (dataset.needs_year)
        if (auto ok = run_statement(db,
                                    "INSERT INTO dataset_params (dataset_id, param_key, "
                                    "param_type, display_name, default_value, required, "
                                    "placeholder, sort_order) VALUES (?1,'year','number',?2,?3,1,"
                                    "?4,0)",
                                    {*id, text(texts.year_display), text(texts.year_default),
                                     text(texts.year_placeholder)});
            !ok)
            return ok;
    if (dataset.needs_department)
        return run_statement(db,
                             "INSERT INTO dataset_params (dataset_id, param_key, param_type, "
                             "display_name, default_value, options, required, placeholder, "
                             "sort_order) VALUES (?1,'department','select',?2,?3,?4,1,'',1)",
                             {*id, text(texts.department_display), text(texts.department_default),
                              text(texts.department_options)});
    return {};
}

// Finds the row by the new set's name within the source; the old set supplies only the texts to
// compare with. SQL evaluates each CASE on the row as it was, so `return_type` still sees the old
// query although the same UPDATE replaces it. A row with the old query gets the new query and
// return type together; one with an edited query keeps both, while its description is judged on
// its own.
Result<> relocalize_demo_dataset(Db& db, std::int64_t source, const DemoDataset& old_set,
                                 const DemoDataset& new_set, const DemoParamTexts& old_texts,
                                 const DemoParamTexts& new_texts) {
    auto done = run_statement(
        db,
        "UPDATE datasets SET "
        "query_sql=CASE WHEN query_sql=?1 THEN ?2 ELSE query_sql END, "
        "return_type=CASE WHEN query_sql=?1 THEN ?7 ELSE return_type END, "
        "description=CASE WHEN description=?3 THEN ?4 ELSE description END "
        "WHERE datasource_id=?5 AND name=?6",
        {text(old_set.query_sql), text(new_set.query_sql), text(old_set.description),
         text(new_set.description), source, text(new_set.name), text(new_set.return_type)});
    if (!done) return done;
    auto found =
        query_optional_int(db, "SELECT id FROM datasets WHERE datasource_id=?1 AND name=?2",
                           {source, text(new_set.name)});
    if (!found) return std::unexpected(found.error());
    const auto& dataset = *found;
    // A dataset that is gone is no error: the update above matched no row and there are no
    // parameters to adjust.
    if (!dataset) return {};
    // The year's default value is left alone; only its display name and placeholder are compared
    // and replaced.
    if (new_set.needs_year)
        if (auto ok = run_statement(
                db,
                "UPDATE dataset_params SET "
                "display_name=CASE WHEN display_name=?1 THEN ?2 ELSE display_name END, "
                "placeholder=CASE WHEN placeholder=?3 THEN ?4 ELSE placeholder END "
                "WHERE dataset_id=?5 AND param_key='year'",
                {text(old_texts.year_display), text(new_texts.year_display),
                 text(old_texts.year_placeholder), text(new_texts.year_placeholder), *dataset});
            !ok)
            return ok;
    // Here the default value and the options are compared and replaced as well, each on its own.
    if (new_set.needs_department)
        return run_statement(
            db,
            "UPDATE dataset_params SET "
            "display_name=CASE WHEN display_name=?1 THEN ?2 ELSE display_name END, "
            "default_value=CASE WHEN default_value=?3 THEN ?4 ELSE default_value END, "
            "options=CASE WHEN options=?5 THEN ?6 ELSE options END "
            "WHERE dataset_id=?7 AND param_key='department'",
            {text(old_texts.department_display), text(new_texts.department_display),
             text(old_texts.department_default), text(new_texts.department_default),
             text(old_texts.department_options), text(new_texts.department_options), *dataset});
    return {};
}

// ---- report group ---------------------------------------------------------------------------

Result<std::optional<std::int64_t>> find_group_named(Db& db, std::string_view name) {
    return query_optional_int(db, "SELECT id FROM report_groups WHERE name=?1", {text(name)});
}

Result<std::int64_t> insert_demo_group(Db& db, std::string_view name) {
    return insert_returning_id(db, "INSERT INTO report_groups (name, sort_order) VALUES (?1, 99)",
                               {text(name)});
}

Result<> rename_demo_group(Db& db, std::int64_t id, std::string_view name) {
    return run_statement(db, "UPDATE report_groups SET name=?1 WHERE id=?2", {text(name), id});
}

Result<std::int64_t> count_group_templates(Db& db, std::int64_t id) {
    return query_single_int(db, "SELECT COUNT(*) FROM report_templates WHERE group_id=?1", {id});
}

// Deletes the group without looking for templates in it; count_group_templates gives a caller that
// number beforehand.
Result<> delete_demo_group(Db& db, std::int64_t id) {
    return run_statement(db, "DELETE FROM report_groups WHERE id=?1", {id});
}

// ---- templates ------------------------------------------------------------------------------

Result<std::int64_t> count_templates_with_file(Db& db, std::string_view file_name) {
    // Matches on the file name alone, so a template that was given another name but still uses the
    // file is counted.
    return query_single_int(db, "SELECT COUNT(*) FROM report_templates WHERE file_name=?1",
                            {text(file_name)});
}

// The new template starts with an empty dataset list, takes its markers ready-made from the caller
// and, like the demo source and datasets, is written with owner 1.
Result<> insert_demo_template(Db& db, const DemoTemplate& demo, std::string_view file_path,
                              std::int64_t group, std::string_view markers_json) {
    return run_statement(db,
                         "INSERT INTO report_templates (name, file_name, file_path, description, "
                         "group_id, dataset_ids, markers_json, owner_id) "
                         "VALUES (?1,?2,?3,?4,?5,'[]',?6,1)",
                         {text(demo.name), text(demo.file_name), text(file_path),
                          text(demo.description), group, text(markers_json)});
}

// Takes the template with the lowest id. With rows 4 and 9 for one file it finds 4, and
// count_other_templates_with_file for id 4 then gives 1.
Result<std::optional<TemplateInGroup>> find_template_with_file(Db& db, std::string_view file_name) {
    auto statement = prepare_bound(
        db, "SELECT id, group_id FROM report_templates WHERE file_name=?1 ORDER BY id",
        {text(file_name)});
    if (!statement) return std::unexpected(statement.error());
    auto row = step_to_checked_row(*statement, {SQLITE_INTEGER});
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    TemplateInGroup found{statement->int64(0), std::nullopt};
    // A NULL group would read as 0 through `int64`, so it is tested first and kept as none.
    if (!statement->is_null(1)) found.group = statement->int64(1);
    return found;
}

Result<std::int64_t> count_other_templates_with_file(Db& db, std::string_view file_name,
                                                     std::int64_t id) {
    return query_single_int(db,
                            "SELECT COUNT(*) FROM report_templates WHERE file_name=?1 AND id<>?2",
                            {text(file_name), id});
}

// The file name, path and group are overwritten in any case, the name and description only where
// they still equal the old texts. Passing no group clears the template's group, so a caller that
// wants to keep it passes the one find_template_with_file returned.
Result<> relocalize_demo_template(Db& db, std::int64_t id, const DemoTemplate& old_template,
                                  const DemoTemplate& new_template, std::string_view file_path,
                                  std::optional<std::int64_t> group) {
    const SqlArg group_arg = group ? SqlArg(*group) : SqlArg(nullptr);
    return run_statement(
        db,
        "UPDATE report_templates SET name=CASE WHEN name=?1 THEN ?2 ELSE name "
        "END, file_name=?3, file_path=?4, description=CASE WHEN description=?5 "
        "THEN ?6 ELSE description END, group_id=?7 WHERE id=?8",
        {text(old_template.name), text(new_template.name), text(new_template.file_name),
         text(file_path), text(old_template.description), text(new_template.description), group_arg,
         id});
}

}  // namespace tbn::store
