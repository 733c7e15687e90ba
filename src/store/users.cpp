/*
 * Loads a user together with the role's display name and permissions. A lookup by name first finds
 * the id and then takes the same path as a lookup by id, so both apply the same type checks before
 * the row becomes an `AuthUser`. An inactive user loads too, with `is_active` false.
 */
#include "store/users.h"

#include "store/rows.h"
#include "util/json.h"

namespace tbn::store {
namespace {

// The LEFT JOIN keeps a user whose role row is missing; COALESCE then supplies texts that pass the
// type check.
constexpr std::string_view kLoadUserSql =
    "SELECT u.id,u.username,u.display_name,u.password_hash,u.role_id,u.is_active,u.is_superuser,"
    "COALESCE(r.display_name,''),COALESCE(r.permissions,'[]') FROM users u LEFT JOIN roles r ON "
    "r.id=u.role_id WHERE u.id=?1";

AuthUser user_from_row(const Statement& row) {
    return AuthUser{.id = row.int64(0),
                    .username = row.text(1),
                    .display_name = row.text(2),
                    .password_hash = row.text(3),
                    .role_id = row.int64(4),
                    .is_active = row.int64(5) != 0,
                    .is_superuser = row.int64(6) != 0,
                    .role_name = row.text(7),
                    .permissions = parse_permissions(row.text(8))};
}

}  // namespace

std::vector<std::string> parse_permissions(std::string_view text) {
    // With exceptions turned off, malformed text yields a discarded value, which is not an array
    // and so ends as an empty list.
    const auto value = Json::parse(text, nullptr, false);
    if (!value.is_array()) return {};
    std::vector<std::string> out;
    for (const auto& item : value) {
        // One bad item voids the whole list: ["report:view", 5] gives no permissions, not one.
        if (!item.is_string()) return {};
        out.push_back(item.get<std::string>());
    }
    return out;
}

Result<AuthUser> load_auth_user(Db& db, std::int64_t id) {
    auto statement = prepare_bound(db, kLoadUserSql, {id});
    if (!statement) return std::unexpected(statement.error());
    if (auto row = step_first_row(*statement); !row) return std::unexpected(row.error());
    // A NULL or a value of another storage class makes the row unreadable.
    if (auto typed = expect_column_types(
            *statement, {SQLITE_INTEGER, SQLITE_TEXT, SQLITE_TEXT, SQLITE_TEXT, SQLITE_INTEGER,
                         SQLITE_INTEGER, SQLITE_INTEGER, SQLITE_TEXT, SQLITE_TEXT});
        !typed) {
        return std::unexpected(typed.error());
    }
    return user_from_row(*statement);
}

// Returns the whole user, not just the id.
Result<AuthUser> find_user_id_by_username(Db& db, std::string_view username) {
    const auto id =
        query_single_int(db, "SELECT id FROM users WHERE username=?1", {std::string(username)});
    if (!id) return std::unexpected(id.error());
    return load_auth_user(db, *id);
}

}  // namespace tbn::store
