/*
 * Looks up and upserts single rows of `settings`. Integers are kept as text and parsed on each
 * read, so `read_int_setting` builds on `read_setting`.
 */
#include "store/settings.h"

#include "store/rows.h"
#include "util/value.h"

namespace tbn::store {

Result<std::string> read_setting(Db& db, std::string_view key, std::string_view default_value) {
    // The NULL filter makes a NULL value look like a missing row. A stored empty text is still a
    // value and is returned.
    auto value = query_optional_text(
        db, "SELECT value FROM settings WHERE key=?1 AND value IS NOT NULL", {std::string(key)});
    if (!value) return std::unexpected(value.error());
    return value->value_or(std::string(default_value));
}

Result<std::int64_t> read_int_setting(Db& db, std::string_view key, std::int64_t default_value) {
    auto text = read_setting(db, key, std::to_string(default_value));
    if (!text) return std::unexpected(text.error());
    return read_int_text(*text).value_or(default_value);
}

Result<> write_setting(Db& db, std::string_view key, std::string_view value) {
    return run_statement(
        db,
        "INSERT INTO settings(key,value) VALUES (?1,?2) ON CONFLICT(key) DO UPDATE SET "
        "value=excluded.value",
        {std::string(key), std::string(value)});
}

}  // namespace tbn::store
