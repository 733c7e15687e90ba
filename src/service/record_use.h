// Who may use one stored data source or dataset: a superuser, its owner, or anyone for a shared
// record; and who may change one: a superuser or its owner. Plus the reads every owned-record
// route makes under that rule. Stateless; each function needs the configuration-database lock
// held by the caller.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "store/db.h"
#include "store/record_owners.h"
#include "store/rows.h"
#include "store/users.h"
#include "util/error.h"

namespace tbn::service {

// A superuser, the owner, or anyone for a shared record (owner 0, which every list shows).
bool may_use_record(const store::AuthUser& user, std::int64_t owner_id);

// The row exists and the user may use it. A NULL owner belongs to nobody: only superusers see it.
Result<bool> can_use_record(store::Db& db, const store::AuthUser& user, store::OwnedRecord kind,
                            std::int64_t id);

// A superuser, or the owner: a shared record is used by everyone but changed by superusers only.
bool may_change_record(const store::AuthUser& user, std::int64_t owner_id);
// The row exists and the user may change (update, delete, test) it.
Result<bool> can_change_record(store::Db& db, const store::AuthUser& user, store::OwnedRecord kind,
                               std::int64_t id);

// What a route does with a record: uses it (shared records too) or changes it.
enum class RecordAct { Use, Change };
// Not found with `not_found` unless the user may act on the record so, so that ids of other
// users' records are not confirmed.
Result<> check_record(store::Db& db, const store::AuthUser& user, store::OwnedRecord kind,
                      std::int64_t id, RecordAct act, std::string_view not_found);

// Who a new record belongs to: its creator, or nobody (owner 0, shared with every user).
enum class NewOwner { Caller, Shared };
std::int64_t new_owner_id(const store::AuthUser& user, NewOwner owner);

// A record as stored, with its id, as a creation answers it.
struct StoredRecord {
    std::int64_t id = 0;
    store::StoredRow row;
};

// The record's stored columns for a user who may use it; not found with `not_found` otherwise,
// also when it cannot be read. Takes the lock itself.
Result<store::StoredRow> read_usable_record(store::SharedDb& shared, const store::AuthUser& user,
                                            store::OwnedRecord kind, std::int64_t id,
                                            std::string_view not_found);
// The record as stored, read back after a write: failing to read it is a database failure.
// Needs the lock held.
Result<store::StoredRow> read_record_back(store::Db& db, store::OwnedRecord kind, std::int64_t id);
// The same of a record just inserted as `id`, as a creation answers it.
Result<StoredRecord> read_created_record(store::Db& db, store::OwnedRecord kind, std::int64_t id);
// The records the user sees in id order: a superuser every one, anyone else their own and the
// shared ones. Takes the lock itself.
Result<std::vector<store::StoredRow>> visible_records(store::SharedDb& shared,
                                                      const store::AuthUser& user,
                                                      store::OwnedRecord kind);

}  // namespace tbn::service
