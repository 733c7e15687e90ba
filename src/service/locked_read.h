// A read of the configuration database under its lock, whose failure is the service's database
// failure. Stateless.
#pragma once

#include <type_traits>
#include <utility>

#include "service/service_error.h"
#include "store/db.h"

namespace tbn::service {

// What `read(db)` gives (a `Result<T>`) as a `ServiceResult<T>`, the lock held around it.
template <class Read>
auto read_locked(SharedDb& shared, Read read)
    -> ServiceResult<typename std::invoke_result_t<Read, Db&>::value_type> {
    auto db = lock_db(shared);
    auto rows = read(db);
    if (!rows) return database_failure(rows.error());
    return *std::move(rows);
}

}  // namespace tbn::service
