// The reports granted to a role or a user: read and replaced as a whole, each holder and report
// checked before anything changes. Thread-safe; each call takes the database lock itself.
#pragma once

#include <cstdint>
#include <vector>

#include "store/db.h"
#include "store/report_grants.h"
#include "util/error.h"

namespace tbn::service {

using store::GrantHolder;

// The ids granted to the holder. A role must exist (NotFound "Role not found"); an unknown user
// id has no grants.
Result<std::vector<std::int64_t>> granted_reports(store::SharedDb& shared, GrantHolder holder,
                                                  std::int64_t holder_id);
// The holder's grants become `report_ids` (repeats dropped). NotFound "Role not
// found" / "User not found"; Refused "Report {id} not found" for an id no template has.
Result<> replace_granted_reports(store::SharedDb& shared, GrantHolder holder,
                                 std::int64_t holder_id,
                                 const std::vector<std::int64_t>& report_ids);

}  // namespace tbn::service
