// Who may read and write the parameter cache entry of a key: the key names a template ("12") or
// a dataset ("ds_12") as report runs and pages write it. Stateless; takes the
// configuration-database lock itself.
#pragma once

#include <string_view>

#include "store/db.h"
#include "store/users.h"

namespace tbn::service {

// False when the key names a record that exists and the user may not use; a key that names no
// record exactly (such as "012" or "x") is anyone's.
Result<bool> may_use_cache_key(store::SharedDb& shared, const store::AuthUser& user,
                               std::string_view key);

}  // namespace tbn::service
