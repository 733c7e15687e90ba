/*
 * Holds the two ownership rules, one for using a record and one for changing it, and applies them
 * to stored rows. The rules work on a bare owner id; `can_use_record` and `can_change_record` look
 * that id up first, and `check_record` picks between them and turns a no into not found. Functions
 * given a `store::Db` run under the lock their caller holds, while those given a `store::SharedDb`
 * take it themselves.
 */
#include "service/record_use.h"

#include <string>

#include "service/locked_read.h"
#include "store/record_lists.h"

namespace tbn::service {

// For a user with id 7 who is no superuser, owners 7 and 0 pass and owner 9 does not.
bool may_use_record(const store::AuthUser& user, std::int64_t owner_id) {
    return user.is_superuser || owner_id == 0 || owner_id == user.id;
}

Result<bool> can_use_record(store::Db& db, const store::AuthUser& user, store::OwnedRecord kind,
                            std::int64_t id) {
    const auto owner = store::record_owner(db, kind, id);
    if (!owner) return database_failure(owner.error());
    // Without an owner the answer is false even for a superuser, since `&&` stops before the rule
    // is asked and before the empty optional is dereferenced.
    return *owner && may_use_record(user, **owner);
}

bool may_change_record(const store::AuthUser& user, std::int64_t owner_id) {
    // The test against 0 keeps a user whose id is 0 from counting as the owner of every shared
    // record.
    return user.is_superuser || (owner_id != 0 && owner_id == user.id);
}

Result<bool> can_change_record(store::Db& db, const store::AuthUser& user, store::OwnedRecord kind,
                               std::int64_t id) {
    const auto owner = store::record_owner(db, kind, id);
    if (!owner) return database_failure(owner.error());
    return *owner && may_change_record(user, **owner);
}

Result<> check_record(store::Db& db, const store::AuthUser& user, store::OwnedRecord kind,
                      std::int64_t id, RecordAct act, std::string_view not_found) {
    const auto allowed = act == RecordAct::Use ? can_use_record(db, user, kind, id)
                                               : can_change_record(db, user, kind, id);
    // A database failure goes up unchanged; only a clean no becomes not found.
    if (!allowed) return std::unexpected(allowed.error());
    if (!*allowed) return fail(ErrorKind::NotFound, std::string(not_found));
    return {};
}

std::int64_t new_owner_id(const store::AuthUser& user, NewOwner owner) {
    // The 0 must stay the value that `may_use_record` and `may_change_record` treat as shared.
    return owner == NewOwner::Caller ? user.id : 0;
}

Result<store::StoredRow> read_usable_record(store::SharedDb& shared, const store::AuthUser& user,
                                            store::OwnedRecord kind, std::int64_t id,
                                            std::string_view not_found) {
    // One lock spans the check and the read, so no other holder of it can change the owner or
    // delete the row in between.
    auto db = store::lock_db(shared);
    if (auto allowed = check_record(db, user, kind, id, RecordAct::Use, not_found); !allowed) {
        return std::unexpected(allowed.error());
    }
    auto row = store::read_owned_record(db, kind, id);
    if (!row) return fail(ErrorKind::NotFound, std::string(not_found));
    return *std::move(row);
}

Result<store::StoredRow> read_record_back(store::Db& db, store::OwnedRecord kind, std::int64_t id) {
    auto row = store::read_owned_record(db, kind, id);
    if (!row) return database_failure(row.error());
    return *std::move(row);
}

Result<StoredRecord> read_created_record(store::Db& db, store::OwnedRecord kind, std::int64_t id) {
    auto row = read_record_back(db, kind, id);
    if (!row) return std::unexpected(row.error());
    return StoredRecord{id, *std::move(row)};
}

Result<std::vector<store::StoredRow>> visible_records(store::SharedDb& shared,
                                                      const store::AuthUser& user,
                                                      store::OwnedRecord kind) {
    return read_locked(shared, [&](store::Db& db) {
        // The store does the filtering from the id and the superuser flag, without
        // `may_use_record`: a change to that rule has to be made in both places.
        return store::list_visible_records(db, kind, user.id, user.is_superuser);
    });
}

}  // namespace tbn::service
