/*
 * Lists the roles for the app's administration, inserts a role and deletes one together with its
 * report grants. The listing maps each row through role_item.
 */
#include "api/app/roles_table.h"

#include "api/record_statements.h"
#include "store/roles_table.h"
#include "store/rows.h"

namespace tbn::api {
namespace {

Result<Json> role_item(const Statement& row) {
    // Only the id and the name are checked here. The nullable texts and permissions have defaults
    // in the query instead.
    if (auto types = expect_column_types(row, {SQLITE_INTEGER, SQLITE_TEXT}); !types) {
        return std::unexpected(types.error());
    }
    return Json{{"id", row.int64(0)},
                {"name", row.text(1)},
                {"display_name", row.text(2)},
                {"description", row.text(3)},
                {"is_system", row.int64(4) != 0},
                {"permission_count", store::permissions_json(row.text(5)).size()},
                {"user_count", row.int64(6)}};
}

}  // namespace

Result<Json> list_app_role_items(Db& db) {
    // Members are counted in a subquery, so a role without users is still listed, with 0.
    auto statement = db.prepare(
        "SELECT r.id,r.name,COALESCE(r.display_name,''),COALESCE(r.description,''),r.is_system,"
        "COALESCE(r.permissions,'[]'),(SELECT COUNT(*) FROM users u WHERE u.role_id=r.id) FROM "
        "roles r ORDER BY r.id");
    if (!statement) return std::unexpected(statement.error());
    return rows_to_json_array(*statement, role_item);
}

Result<std::int64_t> insert_app_role(Db& db, const NewRole& role) {
    auto inserted = db.execute(
        "INSERT INTO roles(name,display_name,description,permissions,is_system) VALUES "
        "(?1,?2,?3,?4,0)",
        {role.name, role.display_name, role.description, role.permissions});
    if (!inserted) return std::unexpected(inserted.error());
    return db.last_insert_id();
}

Result<> delete_role_with_grants(Db& db, std::int64_t role_id) {
    // Both statements take the same bound id, and the grants go before the role they name.
    return store::execute_in_transaction(
        db, {"DELETE FROM role_reports WHERE role_id=?1", "DELETE FROM roles WHERE id=?1"},
        {role_id});
}

}  // namespace tbn::api
