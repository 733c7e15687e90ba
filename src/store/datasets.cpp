/*
 * Finds, lists and changes datasets, the named queries that point at a data source.
 * find_scoped_dataset applies an owner scope and takes an id or a name; find_dataset_query and
 * list_app_datasets apply none, so limiting access there is up to the caller. The reads that join
 * the data source use a LEFT JOIN, which keeps a dataset whose source is gone. dataset_name_taken
 * only answers a question, so a caller has to ask it before writing, under the same lock.
 */
#include "store/datasets.h"

#include <fmt/format.h>

#include "store/rows.h"

namespace tbn::store {
namespace {

// Owner 0 marks a shared row. The caller's own row sorts first, then the lowest id: for owner 7, a
// shared "Sales" with id 3 loses to the caller's own with id 9. With ?2 = 1 other owners' rows are
// candidates too, in the same order.
constexpr std::string_view kScopedDatasetSelect =
    "SELECT id,datasource_id,name,query_sql,COALESCE(return_type,'multi_row'),"
    "COALESCE(params_json,'[]') FROM datasets WHERE {}=?1 AND (?2 = 1 OR owner_id = ?3 OR "
    "owner_id = 0) ORDER BY (owner_id = ?3) DESC, id LIMIT 1";

AppDatasetItem app_dataset_item(const Statement& row) {
    return AppDatasetItem{.id = row.int64(0),
                          .name = row.text(1),
                          .data_source_id = row.int64(2),
                          .query_sql = row.text(3),
                          .description = row.text(4),
                          .data_source_name = row.text(5)};
}

}  // namespace

Result<std::optional<DatasetRecord>> find_scoped_dataset(Db& db, const DatasetKey& key,
                                                         const DatasetScope& scope) {
    const bool by_name = std::holds_alternative<std::string>(key);
    SqlArg bound =
        by_name ? SqlArg(std::get<std::string>(key)) : SqlArg(std::get<std::int64_t>(key));
    // Only the column name is formatted into the SQL, and it is one of two constants; the key
    // itself is bound as an argument.
    auto statement =
        prepare_bound(db, fmt::format(kScopedDatasetSelect, by_name ? "name" : "id"),
                      {std::move(bound), std::int64_t{scope.all ? 1 : 0}, scope.owner_id});
    if (!statement) return std::unexpected(statement.error());
    // Types are checked before any field is read, so a NULL name or query is an error, while no
    // matching row is an empty answer.
    auto found = step_to_checked_row(*statement, {SQLITE_INTEGER, SQLITE_INTEGER, SQLITE_TEXT,
                                                  SQLITE_TEXT, SQLITE_TEXT, SQLITE_TEXT});
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::nullopt;
    const Statement& row = *statement;
    return DatasetRecord{.id = row.int64(0),
                         .data_source_id = row.int64(1),
                         .name = row.text(2),
                         .query_sql = row.text(3),
                         .return_type = row.text(4),
                         .params_json = row.text(5)};
}

Result<std::optional<DatasetQuery>> find_dataset_query(Db& db, std::int64_t id) {
    auto statement =
        prepare_bound(db,
                      "SELECT d.query_sql,COALESCE(d.return_type,'multi_row'),d.datasource_id,"
                      "COALESCE(c.db_type,''),COALESCE(d.name,'') FROM datasets d LEFT JOIN "
                      "datasource_configs c ON c.id=d.datasource_id WHERE d.id=?1",
                      {id});
    if (!statement) return std::unexpected(statement.error());
    const auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    // Without a query text or an integer source id the dataset cannot be run, so this is an error
    // and not "no such dataset". A missing source record passes, with db_type "".
    if (statement->is_null(0) || statement->type(2) != SQLITE_INTEGER) {
        return fail("dataset " + std::to_string(id) + " does not read as a query");
    }
    return DatasetQuery{id,
                        statement->text(0),
                        statement->text(1),
                        statement->int64(2),
                        statement->text(3),
                        statement->text(4)};
}

Result<std::vector<AppDatasetItem>> list_app_datasets(Db& db) {
    // The first four columns are type-checked, so a NULL name or query fails the list; description
    // and source name are optional and read as "".
    return query_typed_rows<AppDatasetItem>(
        db,
        "SELECT d.id,d.name,d.datasource_id,d.query_sql,COALESCE(d.description,''),"
        "COALESCE(s.name,'') FROM datasets d LEFT JOIN datasource_configs s ON "
        "s.id=d.datasource_id ORDER BY d.id",
        {SQLITE_INTEGER, SQLITE_TEXT, SQLITE_INTEGER, SQLITE_TEXT}, app_dataset_item);
}

Result<std::int64_t> insert_dataset(Db& db, const NewDataset& dataset, std::int64_t owner_id) {
    return insert_row(
        db,
        "INSERT INTO datasets(datasource_id,name,query_sql,return_type,params_json,description,"
        "owner_id) VALUES (?1,?2,?3,?4,?5,?6,?7)",
        {dataset.data_source_id, dataset.name, dataset.query_sql, dataset.return_type,
         dataset.params_json, dataset.description, owner_id});
}

Result<> update_dataset(Db& db, std::int64_t id, UpdateStatement changes) {
    return run_update(db, "datasets", id, std::move(changes));
}

Result<bool> dataset_name_taken(Db& db, std::string_view name, std::int64_t caller_id,
                                std::int64_t renamed_id) {
    // A clash is another row of that name that is shared, the caller's, or owned by the owner of
    // the renamed row. If user 1 renames dataset 5 of user 7, rows of owners 0, 1 and 7 count. A
    // row that already bears the name may keep it, even if others share it. When renamed_id
    // matches no row, the inner owner is NULL and matches nothing, which leaves the shared and the
    // caller's rows.
    auto taken = query_single_int(
        db,
        "SELECT EXISTS(SELECT 1 FROM datasets WHERE name=?1 AND id<>?3 AND (owner_id=0 OR "
        "owner_id=?2 OR owner_id=(SELECT owner_id FROM datasets WHERE id=?3))) AND NOT "
        "EXISTS(SELECT 1 FROM datasets WHERE id=?3 AND name=?1)",
        {std::string(name), caller_id, renamed_id});
    if (!taken) return std::unexpected(taken.error());
    return *taken != 0;
}

Result<std::int64_t> count_dataset_app_reports(Db& db, std::int64_t dataset_id) {
    return query_single_int(db, "SELECT COUNT(*) FROM app_reports WHERE dataset_id=?1",
                            {dataset_id});
}

Result<> delete_dataset(Db& db, std::int64_t id) {
    // Both statements take the same ?1. The parameters go before the dataset they refer to, and
    // the shared transaction prevents one deletion without the other.
    return execute_in_transaction(
        db, {"DELETE FROM dataset_params WHERE dataset_id=?1", "DELETE FROM datasets WHERE id=?1"},
        {id});
}

}  // namespace tbn::store
