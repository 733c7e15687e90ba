// What a user may read of past runs: the run log and the outputs their runs wrote. A user sees
// their own rows and outputs; a superuser sees all. Stateless; each service takes the
// configuration-database lock itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "store/db.h"
#include "store/rows.h"
#include "store/users.h"
#include "util/error.h"

namespace tbn::service {

// The newest run-log rows the user sees, with their columns as stored.
Result<std::vector<store::StoredRow>> run_logs(store::SharedDb& shared,
                                               const store::AuthUser& user);

// Whose background runs the user sees: their own, or everyone's (no owner) for a superuser.
std::optional<std::int64_t> visible_task_owner(const store::AuthUser& user);
// Another user's task is no superuser's only.
bool may_see_task(const store::AuthUser& user, std::int64_t owner_id);

// Whether a run of this user wrote the output at `path_text`; every output is a superuser's.
Result<bool> may_download_output(store::SharedDb& shared, const store::AuthUser& user,
                                 std::string_view path_text);

}  // namespace tbn::service
