/*
 * Applies a change to a stored data source and compares the target read before it with the one
 * read after it, to decide whether the stored password stays.
 */
#include "service/source_update.h"

#include "datasources/password_target.h"
#include "store/data_sources.h"
#include "util/check.h"

namespace tbn::service {
namespace {

Result<store::DataSourceTarget> stored_target(store::Db& db, std::int64_t id) {
    // The outer result tells whether the read worked, the inner one whether the record exists.
    auto target = store::find_data_source_target(db, id);
    if (!target) return database_failure(target.error());
    if (!*target) return fail(ErrorKind::NotFound, "Data source not found");
    return **target;
}

}  // namespace

Result<> update_source_settings(store::Transaction& transaction, std::int64_t id,
                                store::UpdateStatement changes, bool brings_password) {
    TBN_DCHECK(transaction.is_open());
    store::Db& db = transaction.db();
    // Must come before the update, which overwrites the old target; a missing record also ends
    // here, before anything is written.
    auto before = stored_target(db, id);
    if (!before) return std::unexpected(before.error());
    if (auto changed = store::update_data_source(db, id, std::move(changes)); !changed) {
        return database_failure(changed.error());
    }
    // Clearing now would wipe the password that came with the change.
    if (brings_password) return {};
    auto after = stored_target(db, id);
    if (!after) return std::unexpected(after.error());
    if (password_may_stay(*before, *after)) return {};
    if (auto cleared = store::clear_data_source_password(db, id); !cleared) {
        return database_failure(cleared.error());
    }
    return {};
}

}  // namespace tbn::service
