// Built once a case by ctest (cmake/lock_checks.cmake): the store is reached with the lock held or
// on a connection of one's own, and each way around the lock fails to build; so does a result
// left unread.
#include "store/db.h"
#include "store/settings.h"

namespace tbn {

#if defined(TBN_CASE_HELD)
// A function that takes a `Db&` passes it on as it is.
Result<std::int64_t> passed_on(store::Db& db) {
    return store::read_int_setting(db, "k", 0);
}
Result<std::string> with_lock(store::SharedDb& shared) {
    auto db = store::lock_db(shared);
    store::Transaction transaction(db);
    (void)passed_on(db);
    return store::read_setting(db, "k", "");
}
Result<> own_connection(store::SharedDb& shared, sqlite3* opened) {
    store::OwnConnection mine{store::Connection(opened)};
    (void)passed_on(mine);
    auto own = store::OwnConnection::open(shared);
    if (!own) return std::unexpected(own.error());
    store::Transaction transaction(*own, true);
    return store::write_setting(*own, "k", "v");
}
#elif defined(TBN_CASE_SHARED_CONNECTION)
Result<std::string> shared_connection(store::SharedDb& shared) {
    return store::read_setting(shared.connection, "k", "");
}
#elif defined(TBN_CASE_MADE_DB)
// A `Db` of one's own making, here over the shared handle.
struct MadeDb : store::Db {
    explicit MadeDb(sqlite3* handle) : store::Db(handle) {}
};
Result<std::string> made_db(store::DbGuard& guard) {
    MadeDb db(guard.handle());
    return store::read_setting(db, "k", "");
}
#elif defined(TBN_CASE_GUARD_DEREF)
Result<std::string> guard_deref(store::SharedDb& shared) {
    return store::read_setting(*store::lock_db(shared), "k", "");
}
#elif defined(TBN_CASE_GUARD_GONE)
Result<std::string> guard_gone(store::SharedDb& shared) {
    store::Db& db = store::lock_db(shared);
    return store::read_setting(db, "k", "");
}
#elif defined(TBN_CASE_UNLOCKED_HANDLE)
Result<std::string> unlocked_handle(store::SharedDb& shared) {
    store::OwnConnection borrowed{store::Connection(shared.connection.handle())};
    return store::read_setting(borrowed, "k", "");
}
#elif defined(TBN_CASE_DROPPED_RESULT)
void dropped_result(store::SharedDb& shared) {
    auto db = store::lock_db(shared);
    store::write_setting(db, "k", "v");
}
#else
#error "no case chosen"
#endif

}  // namespace tbn
