/*
 * Stores, looks up and deletes data source records. The delete does not look for datasets that
 * still use the record, so a caller that cares must ask `count_datasource_datasets` first and keep
 * the lock until the delete is done.
 */
#include "api/app/datasource_configs_table.h"

#include "store/rows.h"

namespace tbn::api {

Result<std::int64_t> insert_app_datasource(Db& db, const NewAppDataSource& source) {
    // The two '' fill file_path and extra_params, which is why the description, the tenth column,
    // is bound as ?8.
    auto inserted = db.execute(
        "INSERT INTO datasource_configs(name,db_type,host,port,user,password,database,file_path,"
        "extra_params,description,owner_id) VALUES (?1,?2,?3,?4,?5,?6,?7,'','',?8,0)",
        {source.name, source.settings.db_type, source.settings.host, source.settings.port,
         source.settings.user, source.settings.password, source.settings.database,
         source.description});
    if (!inserted) return std::unexpected(inserted.error());
    return db.last_insert_id();
}

Result<std::optional<DataSourceTarget>> find_datasource_target(Db& db, std::int64_t id) {
    auto statement = prepare_bound(
        db, "SELECT db_type,COALESCE(host,''),COALESCE(port,0) FROM datasource_configs WHERE id=?1",
        {id});
    if (!statement) return std::unexpected(statement.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    // A missing record is a success holding nothing: callers test the `Result` first and the
    // optional after it.
    if (!*row) return std::nullopt;
    return DataSourceTarget{statement->text(0), statement->text(1), statement->int64(2)};
}

Result<std::int64_t> count_datasource_datasets(Db& db, std::int64_t id) {
    return query_single_int(db, "SELECT COUNT(*) FROM datasets WHERE datasource_id=?1", {id});
}

Result<> delete_datasource_row(Db& db, std::int64_t id) {
    auto deleted = db.execute("DELETE FROM datasource_configs WHERE id=?1", {id});
    if (!deleted) return std::unexpected(deleted.error());
    return {};
}

}  // namespace tbn::api
