/*
 * Decides what a user may see of past runs from the superuser flag and the user's id. Log rows and
 * outputs are looked up in the database under its lock, while task visibility is settled from the
 * arguments alone.
 */
#include "service/report_outputs.h"

#include "service/locked_read.h"
#include "store/run_logs.h"

namespace tbn::service {

Result<std::vector<store::StoredRow>> run_logs(store::SharedDb& shared,
                                               const store::AuthUser& user) {
    return read_locked(shared, [&](store::Db& db) {
        return store::list_run_logs(db, user.is_superuser, user.id);
    });
}

std::optional<std::int64_t> visible_task_owner(const store::AuthUser& user) {
    if (user.is_superuser) return std::nullopt;
    return user.id;
}

bool may_see_task(const store::AuthUser& user, std::int64_t owner_id) {
    return user.is_superuser || owner_id == user.id;
}

Result<bool> may_download_output(store::SharedDb& shared, const store::AuthUser& user,
                                 std::string_view path_text) {
    // Answered before the lock is taken and without a lookup, so the path need not belong to any
    // run.
    if (user.is_superuser) return true;
    auto db = store::lock_db(shared);
    auto wrote = store::run_wrote_output(db, user.id, path_text);
    if (!wrote) return database_failure(wrote.error());
    return *wrote;
}

}  // namespace tbn::service
