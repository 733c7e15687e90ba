// Who may use one stored data source or dataset: a superuser, its owner, or anyone for a shared
// record; and who may change one: a superuser or its owner. Stateless; the reader needs the
// configuration-database lock held by the caller.
#pragma once

#include <cstdint>

#include "store/db.h"
#include "store/record_owners.h"
#include "store/users.h"

namespace tbn::service {

// A superuser, the owner, or anyone for a shared record (owner 0, which every list shows).
bool may_use_record(const AuthUser& user, std::int64_t owner_id);

// The row exists and the user may use it. A NULL owner belongs to nobody: only superusers see it.
bool can_use_record(Db& db, const AuthUser& user, store::OwnedRecord kind, std::int64_t id);

// A superuser, or the owner: a shared record is used by everyone but changed by superusers only.
bool may_change_record(const AuthUser& user, std::int64_t owner_id);
// The row exists and the user may change (update, delete, test) it.
bool can_change_record(Db& db, const AuthUser& user, store::OwnedRecord kind, std::int64_t id);

}  // namespace tbn::service
