// The parameter cache as the routes and runs reach it: the one spelling of its keys (a template
// "12", a dataset "ds_12"), who may read and write the entry of a key, and its reads and writes.
// Stateless; takes the configuration-database lock itself, never with the cache's own lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/data_dirs.h"
#include "store/db.h"
#include "store/users.h"
#include "util/error.h"
#include "util/json.h"

namespace tbn::service {

// The key of a template's run values, and of a dataset's preview values.
std::string template_cache_key(std::int64_t template_id);
std::string dataset_cache_key(std::int64_t dataset_id);

// False when the key names a record that exists and the user may not use; a key that names no
// record exactly (such as "012" or "x") is anyone's.
Result<bool> may_use_cache_key(store::SharedDb& shared, const store::AuthUser& user,
                               std::string_view key);

// The values under the key, or an empty object (also for a key the user may not use).
Result<Json> cached_params_for(store::SharedDb& shared, const store::DataDirs& dirs,
                               const store::AuthUser& user, std::string_view key);

// Forbidden, "Insufficient permissions", for a key the user may not use; too large with the
// refusal of the cache's bounds; else a failure, "Parameter cache write failed: {}".
Result<> save_cached_params_for(store::SharedDb& shared, const store::DataDirs& dirs,
                                const store::AuthUser& user, std::string_view key,
                                const Json& values);
Result<> clear_cached_params_for(store::SharedDb& shared, const store::DataDirs& dirs,
                                 const store::AuthUser& user, std::string_view key);

// What the cache keeps of a run's values, under the template's key. A write that fails is
// logged: the run goes on without it.
void remember_run_params(const store::DataDirs& dirs, std::int64_t template_id, const Json& values);

}  // namespace tbn::service
