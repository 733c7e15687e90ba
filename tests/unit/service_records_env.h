// For the tests of the administration services: a configuration database in a folder of its own
// (so that a data source can name its file), its tables and built-in roles, users of each kind,
// and stored data sources and datasets written as the routes would leave them.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "auth_test_env.h"
#include "config_db_base.h"
#include "store/users.h"

namespace tbn::testing {

class ServiceRecords : public ConfigDbBase {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tbn-service-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        open_config(dir_ / "tabulon.db");
        owner_ = make_user(10, false);
        other_ = make_user(11, false);
        root_ = make_user(1, true);
    }
    void TearDown() override {
        shared_.reset();
        std::filesystem::remove_all(dir_);
    }

    static store::AuthUser make_user(std::int64_t id, bool superuser) {
        store::AuthUser user;
        user.id = id;
        user.is_superuser = superuser;
        return user;
    }
    store::SharedDb& config() { return *shared_; }

    // Who acts on which record, and whether they may use it and change it.
    struct AccessCase {
        const char* who;
        const store::AuthUser* user;
        std::int64_t id;
        bool uses, changes;
    };
    std::vector<AccessCase> access_cases(std::int64_t owners, std::int64_t shared) const {
        return {
            {"owner, own", &owner_, owners, true, true},
            {"other, owner's", &other_, owners, false, false},
            {"superuser, owner's", &root_, owners, true, true},
            {"other, shared", &other_, shared, true, false},
            {"superuser, shared", &root_, shared, true, true},
            {"superuser, missing", &root_, 999, false, false},
        };
    }

    // A SQLite database file beside the configuration database, with one table.
    std::filesystem::path sqlite_file(const std::string& name) {
        const auto path = dir_ / name;
        sqlite3* handle = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &handle), SQLITE_OK);
        EXPECT_EQ(
            sqlite3_exec(handle, "CREATE TABLE IF NOT EXISTS items(x)", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(handle);
        return path;
    }
    std::int64_t add_source(std::int64_t owner, const std::string& kind = "sqlite",
                            const std::string& password = "sealed") {
        auto guard = db();
        EXPECT_TRUE(guard.execute(
            "INSERT INTO datasource_configs(name,db_type,host,port,password,file_path,owner_id) "
            "VALUES ('s',?1,'db.example',5432,?2,?3,?4)",
            {kind, password, sqlite_file("data.db").string(), owner}));
        return guard.last_insert_id();
    }
    std::int64_t add_dataset(std::int64_t source, std::int64_t owner,
                             const std::string& name = "d") {
        auto guard = db();
        EXPECT_TRUE(
            guard.execute("INSERT INTO datasets(datasource_id,name,query_sql,owner_id) VALUES "
                          "(?1,?2,'SELECT 1',?3)",
                          {source, name, owner}));
        return guard.last_insert_id();
    }
    std::string text(const std::string& sql, std::int64_t id) {
        return query_text(sql, {id}).value_or("<none>");
    }
    std::int64_t count(const std::string& sql, std::int64_t id) {
        return query_int(sql, {id}).value_or(-1);
    }

    ScopedSecretKey key_{"service-records-test-key"};
    std::filesystem::path dir_;
    store::AuthUser owner_, other_, root_;
};

}  // namespace tbn::testing
