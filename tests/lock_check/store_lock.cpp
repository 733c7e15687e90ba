// Built once a case by ctest (cmake/lock_checks.cmake): the store is reached with the lock held or
// on a connection of one's own, and each way around the lock fails to build; so does a result
// left unread.
#include "store/db.h"
#include "store/settings.h"

namespace tbn {

#if defined(TBN_CASE_HELD)
// A function that takes a `Db&` passes it on as it is.
std::int64_t passed_on(Db& db) {
    return read_int_setting(db, "k", 0);
}
std::string with_lock(SharedDb& shared) {
    auto db = lock_db(shared);
    Transaction transaction(db);
    (void)passed_on(db);
    return read_setting(db, "k", "");
}
Result<> own_connection(SharedDb& shared, sqlite3* opened) {
    OwnConnection mine{Connection(opened)};
    (void)passed_on(mine);
    auto own = OwnConnection::open(shared);
    if (!own) return std::unexpected(own.error());
    Transaction transaction(*own, true);
    return write_setting(*own, "k", "v");
}
#elif defined(TBN_CASE_SHARED_CONNECTION)
std::string shared_connection(SharedDb& shared) {
    return read_setting(shared.connection, "k", "");
}
#elif defined(TBN_CASE_MADE_DB)
// A `Db` of one's own making, here over the shared handle.
struct MadeDb : Db {
    explicit MadeDb(sqlite3* handle) : Db(handle) {}
};
std::string made_db(DbGuard& guard) {
    MadeDb db(guard.handle());
    return read_setting(db, "k", "");
}
#elif defined(TBN_CASE_GUARD_DEREF)
std::string guard_deref(SharedDb& shared) {
    return read_setting(*lock_db(shared), "k", "");
}
#elif defined(TBN_CASE_GUARD_GONE)
std::string guard_gone(SharedDb& shared) {
    Db& db = lock_db(shared);
    return read_setting(db, "k", "");
}
#elif defined(TBN_CASE_UNLOCKED_HANDLE)
std::string unlocked_handle(SharedDb& shared) {
    OwnConnection borrowed{Connection(shared.connection.handle())};
    return read_setting(borrowed, "k", "");
}
#elif defined(TBN_CASE_DROPPED_RESULT)
void dropped_result(SharedDb& shared) {
    auto db = lock_db(shared);
    write_setting(db, "k", "v");
}
#else
#error "no case chosen"
#endif

}  // namespace tbn
