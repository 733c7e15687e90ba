/*
 * Lists and inserts datasets for the app, reads which templates and app reports name one, and
 * deletes one with its parameters. The delete consults neither usage read, so a caller that wants
 * to keep a dataset in use must ask them first, under the same lock.
 */
#include "api/app/datasets_table.h"

#include "api/record_statements.h"
#include "store/rows.h"

namespace tbn::api {
namespace {

Result<Json> dataset_item(const Statement& row) {
    // Covers the first four columns only; the other two cannot be NULL, because the select
    // replaces NULL with ''.
    if (auto types =
            expect_column_types(row, {SQLITE_INTEGER, SQLITE_TEXT, SQLITE_INTEGER, SQLITE_TEXT});
        !types) {
        return std::unexpected(types.error());
    }
    return Json{
        {"id", row.int64(0)},      {"name", row.text(1)},        {"data_source_id", row.int64(2)},
        {"sql_text", row.text(3)}, {"description", row.text(4)}, {"data_source_name", row.text(5)}};
}

}  // namespace

Result<Json> list_app_dataset_items(Db& db) {
    // The LEFT JOIN keeps a dataset whose data source row is gone: its source name is then NULL
    // and is listed as ''.
    auto statement = db.prepare(
        "SELECT d.id,d.name,d.datasource_id,d.query_sql,COALESCE(d.description,''),"
        "COALESCE(s.name,'') FROM datasets d LEFT JOIN datasource_configs s ON "
        "s.id=d.datasource_id ORDER BY d.id");
    if (!statement) return std::unexpected(statement.error());
    return rows_to_json_array(*statement, dataset_item);
}

Result<std::int64_t> insert_app_dataset(Db& db, const NewAppDataset& dataset) {
    auto inserted = db.execute(
        "INSERT INTO datasets(name,datasource_id,query_sql,description,owner_id) VALUES "
        "(?1,?2,?3,?4,0)",
        {dataset.name, dataset.datasource_id, dataset.query_sql, dataset.description});
    if (!inserted) return std::unexpected(inserted.error());
    return db.last_insert_id();
}

Result<std::vector<TemplateDatasetUse>> list_template_dataset_uses(Db& db) {
    // `dataset_ids` leaves here as stored text, not parsed. A NULL owner reads as 0, the same
    // owner `insert_app_dataset` stores.
    auto statement = db.prepare(
        "SELECT id,COALESCE(file_path,''),COALESCE(dataset_ids,'[]'),COALESCE(owner_id,0) FROM "
        "report_templates ORDER BY id");
    if (!statement) return std::unexpected(statement.error());
    std::vector<TemplateDatasetUse> uses;
    while (true) {
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        // The inner value is false at the end of the result, so an empty table gives an empty
        // vector and no error.
        if (!*row) return uses;
        uses.push_back(TemplateDatasetUse{statement->int64(0), statement->text(1),
                                          statement->text(2), statement->int64(3)});
    }
}

Result<std::int64_t> count_dataset_app_reports(Db& db, std::int64_t dataset_id) {
    return query_single_int(db, "SELECT COUNT(*) FROM app_reports WHERE dataset_id=?1",
                            {dataset_id});
}

Result<> delete_dataset_with_params(Db& db, std::int64_t dataset_id) {
    // Both statements use the same id as ?1. The parameter rows go first, so none is left pointing
    // at a deleted dataset.
    return execute_in_transaction(
        db, {"DELETE FROM dataset_params WHERE dataset_id=?1", "DELETE FROM datasets WHERE id=?1"},
        {dataset_id});
}

}  // namespace tbn::api
