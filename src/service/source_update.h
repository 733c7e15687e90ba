// Changes to a stored data source's settings, shared by the browser's and the app's routes, with
// the rule that a stored password never follows the record to another host. Stateless; needs the
// configuration-database lock held by the caller.
#pragma once

#include <cstdint>

#include "store/db.h"
#include "store/record_update.h"
#include "util/error.h"

namespace tbn::service {

// Applies `changes` to data source `id`; when they point it at another target
// (`password_may_stay`) and bring no password of their own, the stored password is cleared too.
// Not found when the record is missing. Inside the open transaction, so that a failure changes
// nothing.
Result<> update_source_settings(store::Transaction& transaction, std::int64_t id,
                                store::UpdateStatement changes, bool brings_password);

}  // namespace tbn::service
