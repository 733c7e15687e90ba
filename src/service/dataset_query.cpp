/*
 * Reads a dataset's query for a user after checking that the user may use it, and resolves its SQL
 * with given parameters. The `SharedDb` reader takes the lock and hands over to the `Db` reader,
 * which does the work.
 */
#include "service/dataset_query.h"

#include "engine/sql_resolve.h"
#include "service/record_use.h"

namespace tbn::service {

Result<DatasetQuery> read_dataset_query(store::Db& db, const store::AuthUser& user,
                                        std::int64_t id) {
    constexpr std::string_view kNotFound = "Dataset not found";
    const auto usable = can_use_record(db, user, store::OwnedRecord::Dataset, id);
    if (!usable) return std::unexpected(usable.error());
    // A forbidden dataset and a missing one give the same text, so the answer does not reveal
    // which ids exist.
    if (!*usable) return fail(ErrorKind::NotFound, std::string(kNotFound));
    auto query = store::find_dataset_query(db, id);
    if (!query) return database_failure(query.error());
    if (!*query) return fail(ErrorKind::NotFound, std::string(kNotFound));
    return **std::move(query);
}

Result<DatasetQuery> read_dataset_query(store::SharedDb& shared, const store::AuthUser& user,
                                        std::int64_t id) {
    auto db = store::lock_db(shared);
    return read_dataset_query(db, user, id);
}

std::string resolved_dataset_sql(const DatasetQuery& dataset, const Json& params) {
    return engine::resolve_sql(dataset.query_sql, params,
                               engine::sql_dialect_for_db_type(dataset.db_type));
}

}  // namespace tbn::service
