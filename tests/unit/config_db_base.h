// The base of the tests that work on a configuration database: one opened with its tables and
// built-in roles, and single values read from it under the lock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.h"
#include "store/rows.h"
#include "store/schema.h"

namespace tbn::testing {

class ConfigDbBase : public ::testing::Test {
  protected:
    // ":memory:" keeps the database off the disk.
    void open_config(const std::filesystem::path& file) {
        shared_ = store::open_config_db(file);
        auto db = store::lock_db(*shared_);
        store::create_config_tables(db);
        store::seed_roles(db);
    }
    store::DbGuard db() { return store::lock_db(*shared_); }
    // Column 0 of the first row, read under the lock.
    Result<std::int64_t> query_int(std::string_view sql, const std::vector<SqlArg>& args = {}) {
        auto guard = db();
        return store::query_single_int(guard, sql, args);
    }
    Result<std::string> query_text(std::string_view sql, const std::vector<SqlArg>& args = {}) {
        auto guard = db();
        return store::query_single_text(guard, sql, args);
    }

    std::unique_ptr<store::SharedDb> shared_;
};

}  // namespace tbn::testing
