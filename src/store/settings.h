// The `settings` table: key-value texts, read with a default and written one key at a time.
// Stateless.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/db.h"

namespace tbn::store {

// The default where the key has no row or a NULL one; a failed lookup fails.
Result<std::string> read_setting(Db& db, std::string_view key, std::string_view default_value);
// The same, and the default also where the stored text is no whole number.
Result<std::int64_t> read_int_setting(Db& db, std::string_view key, std::int64_t default_value);
// Inserts or replaces the value of `key`.
Result<> write_setting(Db& db, std::string_view key, std::string_view value);

}  // namespace tbn::store
