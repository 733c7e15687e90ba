/*
 * Reads role rows through one shared column list and turns them into JSON, for one id or for the
 * whole table, and runs the name, existence and counting queries about a role. Both readers end in
 * role_row_to_json, which sends the stored permission text through permissions_json, so a
 * malformed text yields no permissions instead of failing the list.
 */
#include "api/roles_table.h"

#include "store/rows.h"

namespace tbn::api {
namespace {

// role_row_to_json reads these columns by position, 0 to 5, so the two change together. The
// trailing space lets a WHERE or ORDER BY clause be appended.
constexpr std::string_view kRoleSelect =
    "SELECT id,name,COALESCE(display_name,name),COALESCE(description,''),"
    "COALESCE(permissions,'[]'),is_system FROM roles ";

Json role_row_to_json(const Statement& row) {
    return Json{{"id", row.int64(0)},
                {"name", row.text(1)},
                {"display_name", row.text(2)},
                {"description", row.text(3)},
                {"permissions", permissions_json(row.text(4))},
                {"is_system", row.int64(5) != 0}};
}

}  // namespace

Json permissions_json(const std::string& text) {
    // With exceptions off, malformed text gives a discarded value, which is no array and so ends
    // as `[]`.
    auto parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_array()) return Json::array();
    for (const auto& item : parsed) {
        // One item of another type drops the whole list: `["report:run",7]` gives `[]`, not its
        // valid part.
        if (!item.is_string()) return Json::array();
    }
    return parsed;
}

Result<Json> query_role_row(Db& db, std::int64_t id) {
    auto statement = prepare_bound(db, std::string(kRoleSelect) + "WHERE id=?1", {id});
    if (!statement) return std::unexpected(statement.error());
    if (auto row = step_first_row(*statement); !row) return std::unexpected(row.error());
    return role_row_to_json(*statement);
}

Result<Json> list_role_objects(Db& db) {
    auto statement = db.prepare(std::string(kRoleSelect) + "ORDER BY id");
    if (!statement) return std::unexpected(statement.error());
    Json roles = Json::array();
    while (true) {
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return roles;
        roles.push_back(role_row_to_json(*statement));
    }
}

bool role_name_taken(Db& db, const std::string& name) {
    return db.query_int("SELECT id FROM roles WHERE name=?1", {name}).has_value();
}

bool role_exists(Db& db, std::int64_t id) {
    return db.query_int("SELECT id FROM roles WHERE id=?1", {id}).has_value();
}

Result<std::int64_t> count_role_users(Db& db, std::int64_t role_id) {
    return query_single_int(db, "SELECT COUNT(*) FROM users WHERE role_id=?1", {role_id});
}

Result<std::int64_t> count_role_report_grants(Db& db, std::int64_t role_id) {
    return query_single_int(db, "SELECT COUNT(*) FROM role_reports WHERE role_id=?1", {role_id});
}

}  // namespace tbn::api
