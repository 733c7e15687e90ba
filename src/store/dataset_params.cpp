/*
 * Stores the parameter rows of a dataset and reads them back, in full for the app or as plain key
 * and default pairs. There is no edit of a single row: replace_dataset_params deletes the old set
 * and inserts the new one in one transaction. Reading checks column types in two steps, first the
 * leading columns as a run and then the required flag in param_item.
 */
#include "store/dataset_params.h"

#include "store/rows.h"

namespace tbn::store {
namespace {

Result<StoredDatasetParam> param_item(const Statement& row) {
    // Checks column 7, the required flag, on its own. The caller's list covers columns 0 to 4, and
    // columns 5 and 6 between them are optional texts that need no check.
    if (auto types = expect_column_types(row, {SQLITE_INTEGER}, 7); !types) {
        return std::unexpected(types.error());
    }
    return StoredDatasetParam{.id = row.int64(0),
                              .dataset_id = row.int64(1),
                              .fields = {.param_key = row.text(2),
                                         .param_type = row.text(3),
                                         .display_name = row.text(4),
                                         .default_value = row.text(5),
                                         .options = row.text(6),
                                         .required = row.int64(7) != 0,
                                         .placeholder = row.text(8),
                                         .sort_order = row.int64(9)}};
}

}  // namespace

Result<std::vector<StoredDatasetParam>> list_dataset_params(Db& db, std::int64_t dataset_id) {
    // A NULL sort order counts as 0 in the sorting as well as in the result. Rows with equal order
    // have no further tie-break, so their relative order is not fixed.
    auto statement = prepare_bound(
        db,
        "SELECT id,dataset_id,param_key,param_type,display_name,COALESCE(default_value,''),"
        "COALESCE(options,''),required,COALESCE(placeholder,''),COALESCE(sort_order,0) FROM "
        "dataset_params WHERE dataset_id=?1 ORDER BY COALESCE(sort_order,0)",
        {dataset_id});
    if (!statement) return std::unexpected(statement.error());
    return collect_typed_rows<StoredDatasetParam>(
        *statement, {SQLITE_INTEGER, SQLITE_INTEGER, SQLITE_TEXT, SQLITE_TEXT, SQLITE_TEXT},
        param_item);
}

Result<std::vector<std::pair<std::string, std::string>>> dataset_param_defaults(
    Db& db, std::int64_t dataset_id) {
    // The COALESCE drops NULL and empty defaults alike, so the default read below is not NULL.
    auto statement = prepare_bound(db,
                                   "SELECT param_key,default_value FROM dataset_params WHERE "
                                   "dataset_id=?1 AND COALESCE(default_value,'') != ''",
                                   {dataset_id});
    if (!statement) return std::unexpected(statement.error());
    using Default = std::pair<std::string, std::string>;
    return collect_rows<Default>(*statement, [](const Statement& row) -> Result<Default> {
        return Default{row.text(0), row.text(1)};
    });
}

Result<> replace_dataset_params(Db& db, std::int64_t dataset_id,
                                const std::vector<DatasetParamRow>& rows) {
    Transaction transaction(db);
    if (auto begun = transaction.begun(); !begun) return begun;
    // The old rows go first, so the new set may reuse their keys. An empty `rows` leaves the
    // dataset without parameters.
    if (auto deleted = db.execute("DELETE FROM dataset_params WHERE dataset_id=?1", {dataset_id});
        !deleted) {
        return std::unexpected(deleted.error());
    }
    for (const auto& row : rows) {
        // The flag is written as integer 1 or 0, which is what param_item's type check accepts
        // when the row is read back.
        auto inserted = db.execute(
            "INSERT INTO dataset_params(dataset_id,param_key,param_type,display_name,"
            "default_value,options,required,placeholder,sort_order) VALUES "
            "(?1,?2,?3,?4,?5,?6,?7,?8,?9)",
            {dataset_id, row.param_key, row.param_type, row.display_name, row.default_value,
             row.options, std::int64_t{row.required ? 1 : 0}, row.placeholder, row.sort_order});
        // Leaves before the commit, so the deletion does not take effect without the full new set.
        if (!inserted) return std::unexpected(inserted.error());
    }
    return transaction.commit();
}

}  // namespace tbn::store
