/*
 * Brings a configuration database to the state the store code expects. Tables come first, since
 * the later steps query and update them; seeding then adds absent built-in roles and gives unowned
 * records an owner; the renaming step rewrites known built-in texts in rows that already exist.
 * Each step can run again on a database it has already handled: existing tables and roles are
 * skipped, and the updates touch only rows that match their conditions.
 */
#include "store/schema.h"

#include <stdexcept>
#include <string>

#include "store/rows.h"

namespace tbn::store {

namespace {

// IF NOT EXISTS leaves an existing table exactly as it is, so a column added here reaches new
// databases only. Every REFERENCES points to a table earlier in the list. Only `dataset_params`
// cascades on delete; rows in `role_reports` and `user_reports` have to be removed by the code
// that deletes a template. `report_run_logs.template_id` references nothing, so a log row can
// outlive its template. The primary key on `settings.key` is what the upsert in `write_setting`
// conflicts on.
constexpr const char* kTables[] = {
    R"(CREATE TABLE IF NOT EXISTS roles (
 id INTEGER PRIMARY KEY AUTOINCREMENT,
 name VARCHAR(50) NOT NULL UNIQUE,
 display_name VARCHAR(100) DEFAULT '',
 description VARCHAR(500) DEFAULT '',
 permissions TEXT DEFAULT '[]',
 is_system BOOLEAN DEFAULT 0,
 created_at DATETIME DEFAULT CURRENT_TIMESTAMP
))",
    R"(CREATE TABLE IF NOT EXISTS users (
 id INTEGER PRIMARY KEY AUTOINCREMENT,
 username VARCHAR(50) NOT NULL UNIQUE,
 display_name VARCHAR(100) DEFAULT '',
 password_hash VARCHAR(200) DEFAULT '',
 role_id INTEGER NOT NULL REFERENCES roles(id),
 is_active BOOLEAN DEFAULT 1,
 is_superuser BOOLEAN DEFAULT 0,
 created_at DATETIME DEFAULT CURRENT_TIMESTAMP
))",
    R"(CREATE TABLE IF NOT EXISTS report_groups (
 id INTEGER PRIMARY KEY AUTOINCREMENT,
 name VARCHAR(100) NOT NULL,
 sort_order INTEGER DEFAULT 0,
 created_at DATETIME DEFAULT CURRENT_TIMESTAMP
))",
    R"(CREATE TABLE IF NOT EXISTS messages (
 id INTEGER PRIMARY KEY AUTOINCREMENT,
 title VARCHAR(200) NOT NULL,
 content TEXT DEFAULT '',
 msg_type VARCHAR(20) DEFAULT 'info',
 is_read BOOLEAN DEFAULT 0,
 target_user VARCHAR(50),
 sender VARCHAR(50) DEFAULT 'system',
 created_at DATETIME DEFAULT CURRENT_TIMESTAMP
))",
    R"(CREATE TABLE IF NOT EXISTS app_versions (
 id INTEGER PRIMARY KEY AUTOINCREMENT,
 version_code INTEGER NOT NULL,
 version_name VARCHAR(20) NOT NULL,
 changelog TEXT DEFAULT '',
 apk_filename VARCHAR(200) NOT NULL,
 file_size INTEGER DEFAULT 0,
 created_at DATETIME DEFAULT CURRENT_TIMESTAMP
))",
    R"(CREATE TABLE IF NOT EXISTS datasource_configs (
 id INTEGER PRIMARY KEY AUTOINCREMENT,
 name VARCHAR(100) NOT NULL,
 db_type VARCHAR(50) NOT NULL,
 host VARCHAR(255) DEFAULT '',
 port INTEGER DEFAULT 0,
 user VARCHAR(100) DEFAULT '',
 password VARCHAR(500) DEFAULT '',
 database VARCHAR(200) DEFAULT '',
 file_path VARCHAR(500) DEFAULT '',
 extra_params TEXT DEFAULT '',
 description VARCHAR(500) DEFAULT '',
 owner_id INTEGER DEFAULT 0,
 created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
 updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
))",
    R"(CREATE TABLE IF NOT EXISTS datasets (
 id INTEGER PRIMARY KEY AUTOINCREMENT,
 datasource_id INTEGER NOT NULL REFERENCES datasource_configs(id),
 name VARCHAR(100) NOT NULL,
 query_sql TEXT NOT NULL,
 return_type VARCHAR(20) DEFAULT 'multi_row',
 params_json TEXT DEFAULT '[]',
 description VARCHAR(500) DEFAULT '',
 owner_id INTEGER DEFAULT 0,
 created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
 updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
))",
    R"(CREATE TABLE IF NOT EXISTS dataset_params (
 id INTEGER PRIMARY KEY AUTOINCREMENT,
 dataset_id INTEGER NOT NULL REFERENCES datasets(id) ON DELETE CASCADE,
 param_key VARCHAR(100) NOT NULL,
 param_type VARCHAR(20) DEFAULT 'text',
 display_name VARCHAR(100) NOT NULL,
 default_value TEXT DEFAULT '',
 options TEXT DEFAULT '',
 required BOOLEAN DEFAULT 1,
 placeholder VARCHAR(200) DEFAULT '',
 sort_order INTEGER DEFAULT 0,
 created_at DATETIME DEFAULT CURRENT_TIMESTAMP
))",
    R"(CREATE TABLE IF NOT EXISTS report_templates (
 id INTEGER PRIMARY KEY AUTOINCREMENT,
 name VARCHAR(200) NOT NULL,
 file_name VARCHAR(300) NOT NULL,
 file_path VARCHAR(500) NOT NULL,
 description VARCHAR(500) DEFAULT '',
 group_id INTEGER DEFAULT 0,
 dataset_ids TEXT DEFAULT '[]',
 markers_json TEXT DEFAULT '[]',
 created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
 owner_id INTEGER DEFAULT 0,
 updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
 app_name VARCHAR(200) DEFAULT '',
 app_icon VARCHAR(300) DEFAULT ''
))",
    R"(CREATE TABLE IF NOT EXISTS app_reports (
 id INTEGER PRIMARY KEY AUTOINCREMENT,
 group_id INTEGER NOT NULL REFERENCES report_groups(id),
 name VARCHAR(100) NOT NULL,
 icon VARCHAR(50) DEFAULT 'ic_report',
 dataset_id INTEGER REFERENCES datasets(id),
 description VARCHAR(500) DEFAULT '',
 sort_order INTEGER DEFAULT 0,
 created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
 app_name VARCHAR(100) DEFAULT '',
 app_icon VARCHAR(200) DEFAULT ''
))",
    R"(CREATE TABLE IF NOT EXISTS report_run_logs (
 id INTEGER PRIMARY KEY AUTOINCREMENT,
 template_id INTEGER NOT NULL,
 template_name VARCHAR(200) DEFAULT '',
 param_values TEXT DEFAULT '{}',
 output_file VARCHAR(500) DEFAULT '',
 status VARCHAR(20) DEFAULT 'success',
 error_message TEXT DEFAULT '',
 owner_id INTEGER DEFAULT 0,
 created_at DATETIME DEFAULT CURRENT_TIMESTAMP
))",
    R"(CREATE TABLE IF NOT EXISTS settings (
 key VARCHAR(100) NOT NULL PRIMARY KEY,
 value TEXT DEFAULT ''
))",
    R"(CREATE TABLE IF NOT EXISTS role_reports (
 id INTEGER PRIMARY KEY AUTOINCREMENT,
 role_id INTEGER NOT NULL REFERENCES roles(id),
 report_id INTEGER NOT NULL REFERENCES report_templates(id),
 created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
 CONSTRAINT uq_role_report UNIQUE (role_id, report_id)
))",
    R"(CREATE TABLE IF NOT EXISTS user_reports (
 id INTEGER PRIMARY KEY AUTOINCREMENT,
 user_id INTEGER NOT NULL REFERENCES users(id),
 report_id INTEGER NOT NULL REFERENCES report_templates(id),
 created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
 CONSTRAINT uq_user_report UNIQUE (user_id, report_id)
))",
};

// `name` is the key that both seeding and renaming look up, so changing it makes a different role.
struct BuiltinRole {
    const char* name;
    const char* display_en;
    // Not inserted by `seed_roles`; it serves only to recognise a stored name that
    // `localise_builtin_names` may replace.
    const char* display_zh;
    // JSON text that must stay an array of strings, because `parse_permissions` reads anything
    // else as no permissions.
    const char* permissions;
};

// A change to a permission list here reaches only databases where that role is still absent, since
// `seed_roles` skips a role whose name it finds.
constexpr BuiltinRole kRoles[] = {
    {"admin", "Super Administrator", "超级管理员",
     R"(["datasource:view","datasource:manage","dataset:view","dataset:manage","user:manage","role:manage"])"},
    {"operator", "Operator", "操作员",
     R"(["datasource:view","datasource:manage","dataset:view","dataset:manage","template:view","template:manage","report:view","report:run"])"},
    {"viewer", "Viewer", "查看者",
     R"(["datasource:view","dataset:view","template:view","report:view"])"},
};

constexpr const char* kRoleDescription = "System initialized role";
constexpr const char* kRoleDescriptionZh = "系统初始化角色";

}  // namespace

// Runs the statements in list order and stops at the first failure. It opens no transaction of its
// own.
void create_config_tables(Db& db) {
    for (const char* sql : kTables) {
        if (auto done = db.execute(sql); !done)
            throw std::runtime_error("Failed to create tables: " + done.error().message);
    }
}

void seed_roles(Db& db) {
    for (const auto& role : kRoles) {
        auto present = any_row(db, "SELECT COUNT(*) FROM roles WHERE name=?1", {role.name});
        if (!present) throw std::runtime_error("seed role: " + present.error().message);
        // An existing role is left alone, so permissions or names edited since the first start
        // survive the next one.
        if (*present) continue;
        auto inserted = db.execute(
            "INSERT INTO roles(name, display_name, description, permissions, is_system) "
            "VALUES (?1,?2,?3,?4,1)",
            {role.name, role.display_en, kRoleDescription, role.permissions});
        if (!inserted) throw std::runtime_error("seed role: " + inserted.error().message);
    }
    // Picks the user who takes over unowned records: `admin` if there is one, otherwise the user
    // with the lowest id. With ids 3 and 5, where 5 is `admin`, the owner is 5; without an `admin`
    // it is 3. The fallback runs only when the first lookup succeeded and found nothing; a failed
    // lookup goes straight to the throw.
    auto owner = query_optional_int(db, "SELECT id FROM users WHERE username='admin'");
    if (owner && !*owner)
        owner = query_optional_int(db, "SELECT id FROM users ORDER BY id LIMIT 1");
    if (!owner) throw std::runtime_error("seed owner: " + owner.error().message);
    // A new database has roles but no users yet, so there is nobody to assign. Unowned rows wait
    // for a later run that finds a user.
    if (!*owner) return;
    // In these four tables `owner_id` defaults to 0, so 0 and NULL both mean unowned, and a row
    // that already has another owner is kept. Table names cannot be bound as parameters, so they
    // are joined into the text from this fixed list. The result is discarded: a failed update does
    // not stop start-up, and its rows still match next time.
    for (const char* table :
         {"datasource_configs", "datasets", "report_templates", "report_run_logs"}) {
        (void)db.execute(std::string("UPDATE ") + table +
                             " SET owner_id=?1 WHERE owner_id=0 OR owner_id IS NULL",
                         {**owner});
    }
}

// Replaces a text only while it is still one of the two built-in forms, so a name someone chose is
// kept. For `viewer`, a stored "查看者" becomes "Viewer", while "Guest" is in neither form and stays.
// Descriptions and the display name of the `admin` user follow the same rule. Results are
// discarded, so a failure here leaves the old text and raises nothing.
void localise_builtin_names(Db& db) {
    for (const auto& role : kRoles) {
        (void)db.execute(
            "UPDATE roles SET display_name=?1 WHERE name=?2 AND display_name IN (?3,?4)",
            {role.display_en, role.name, role.display_zh, role.display_en});
        (void)db.execute("UPDATE roles SET description=?1 WHERE name=?2 AND description IN (?3,?4)",
                         {kRoleDescription, role.name, kRoleDescriptionZh, kRoleDescription});
    }
    (void)db.execute(
        "UPDATE users SET display_name=?1 WHERE username='admin' AND display_name IN (?2,?3)",
        {"Administrator", "管理员", "Administrator"});
}

}  // namespace tbn::store
