/*
 * Runs the user administration's fixed SQL and hands any failure back as the database's error,
 * without turning it into a reply. Listing passes each joined row through `user_item`, which reads
 * columns by position, so the select list and that function must change together.
 */
#include "api/app/users_table.h"

#include "api/record_statements.h"
#include "store/rows.h"

namespace tbn::api {
namespace {

// `phone` and `department` are constant empty texts, as the query selects no such columns;
// `is_admin` is the stored number, not a JSON boolean.
Result<Json> user_item(const Statement& row) {
    if (auto types = expect_column_types(row, {SQLITE_INTEGER, SQLITE_TEXT}); !types) {
        return std::unexpected(types.error());
    }
    return Json{{"id", row.int64(0)},
                {"username", row.text(1)},
                {"display_name", row.text(2)},
                {"phone", ""},
                {"department", ""},
                {"is_admin", row.int64(3)},
                {"role_id", row.int64(4)},
                {"role_name", row.text(5)},
                {"created_at", row.text(6)}};
}

}  // namespace

Result<Json> list_app_user_items(Db& db) {
    // The left join keeps a user whose role row is missing; `role_name` is then the empty text.
    auto statement = db.prepare(
        "SELECT u.id,u.username,COALESCE(u.display_name,''),u.is_superuser,u.role_id,"
        "COALESCE(r.display_name,r.name,''),u.created_at FROM users u LEFT JOIN roles r ON "
        "r.id=u.role_id ORDER BY u.id");
    if (!statement) return std::unexpected(statement.error());
    return rows_to_json_array(*statement, user_item);
}

Result<> insert_app_user(Db& db, const NewAppUser& user) {
    // `is_active` is not named, so a new user gets the column's default.
    auto inserted = db.execute(
        "INSERT INTO users(username,password_hash,display_name,is_superuser,role_id) VALUES "
        "(?1,?2,?3,?4,?5)",
        {user.username, user.password_hash, user.display_name,
         std::int64_t{user.is_superuser ? 1 : 0}, user.role_id});
    if (!inserted) return std::unexpected(inserted.error());
    return {};
}

Result<std::int64_t> count_other_active_superusers(Db& db, std::int64_t user_id) {
    return query_single_int(
        db, "SELECT COUNT(*) FROM users WHERE is_active=1 AND is_superuser=1 AND id<>?1",
        {user_id});
}

// Both statements take the same id as ?1; the grants go first, so no grant ever refers to a user
// already removed.
Result<> delete_user_with_grants(Db& db, std::int64_t user_id) {
    return store::execute_in_transaction(
        db, {"DELETE FROM user_reports WHERE user_id=?1", "DELETE FROM users WHERE id=?1"},
        {user_id});
}

}  // namespace tbn::api
