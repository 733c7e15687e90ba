// A read of the configuration database under its lock, whose failure is the service's database
// failure. Stateless.
#pragma once

#include <type_traits>
#include <utility>

#include "store/db.h"
#include "util/error.h"

namespace tbn::service {

// What `read(db)` gives (a `Result<T>`) as a `Result<T>`, the lock held around it.
template <class Read>
auto read_locked(store::SharedDb& shared, Read read)
    -> Result<typename std::invoke_result_t<Read, store::Db&>::value_type> {
    auto db = store::lock_db(shared);
    auto rows = read(db);
    if (!rows) return database_failure(rows.error());
    return *std::move(rows);
}

}  // namespace tbn::service
