// What a user may read of past runs: the run log and the outputs their runs wrote. A user sees
// their own rows and outputs; a superuser sees all. Stateless; each service takes the
// configuration-database lock itself.
#pragma once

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

// Whether a run of this user wrote the output at `path_text`; every output is a superuser's.
Result<bool> may_download_output(store::SharedDb& shared, const store::AuthUser& user,
                                 std::string_view path_text);

}  // namespace tbn::service
