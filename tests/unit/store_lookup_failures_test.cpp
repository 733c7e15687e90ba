// A lookup that cannot run is an error its caller sees, never a "no", a zero or a default.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "store/datasets.h"
#include "store/db.h"
#include "store/demo_records.h"
#include "store/package_rows.h"
#include "store/record_owners.h"
#include "store/roles_table.h"
#include "store/rows.h"
#include "store/run_logs.h"
#include "store/settings.h"
#include "store/templates.h"
#include "store/users_table.h"

namespace tbn::store {
namespace {

// A database without the configuration tables: every lookup fails on a missing table.
class StoreLookupFailures : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so every test starts with an empty
    // in-memory database. The table that SingleValueReaders creates therefore cannot reach the
    // other test.
    std::unique_ptr<SharedDb> shared_ = open_config_db(":memory:");
};

// Flattens a result of any value type into one string, so lookups that answer with flags, ids or
// text fit the same table of functions. A lookup that answers gives "a value", which does not
// contain the text searched for below, so a false "no" or a default fails the test.
template <class T>
std::string lookup_outcome(const Result<T>& result) {
    return result ? "a value" : result.error().message;
}

TEST_F(StoreLookupFailures, AFailedLookupIsAnError) {
    auto db = lock_db(*shared_);
    const PackageUser user{2, false};
    // The lambdas hold db and user by reference and run only in the loop below, while both are
    // still alive.
    const std::pair<const char*, std::function<std::string()>> cases[] = {
        {"role_name_taken", [&] { return lookup_outcome(role_name_taken(db, "viewer")); }},
        {"role_exists", [&] { return lookup_outcome(role_exists(db, 1)); }},
        {"role_system_flag", [&] { return lookup_outcome(role_system_flag(db, 1)); }},
        {"username_taken", [&] { return lookup_outcome(username_taken(db, "admin")); }},
        {"is_admin_role", [&] { return lookup_outcome(is_admin_role(db, 1)); }},
        {"count_other_active_admins",
         [&] { return lookup_outcome(count_other_active_admins(db, 1)); }},
        {"run_wrote_output", [&] { return lookup_outcome(run_wrote_output(db, 2, "out.xlsx")); }},
        {"may_use_data_source", [&] { return lookup_outcome(may_use_data_source(db, user, 1)); }},
        {"template_file_in_use",
         [&] { return lookup_outcome(template_file_in_use(db, "a.xlsx", 0)); }},
        {"template_file_path", [&] { return lookup_outcome(template_file_path(db, 1)); }},
        {"record_owner",
         [&] { return lookup_outcome(record_owner(db, OwnedRecord::Template, 1)); }},
        {"find_source_named", [&] { return lookup_outcome(find_source_named(db, "demo")); }},
        {"find_group_named", [&] { return lookup_outcome(find_group_named(db, "demo")); }},
        {"find_sqlite_source_named",
         [&] { return lookup_outcome(find_sqlite_source_named(db, "demo")); }},
        {"find_template_with_file",
         [&] { return lookup_outcome(find_template_with_file(db, "a.xlsx")); }},
        {"template_file_name_named",
         [&] { return lookup_outcome(template_file_name_named(db, "a.xlsx")); }},
        {"find_scoped_dataset",
         [&] {
             return lookup_outcome(find_scoped_dataset(db, std::int64_t{1}, {2, false}));
         }},
        {"find_dataset_query", [&] { return lookup_outcome(find_dataset_query(db, 1)); }},
        {"read_setting", [&] { return lookup_outcome(read_setting(db, "k", "dflt")); }},
        {"read_int_setting", [&] { return lookup_outcome(read_int_setting(db, "k", 7)); }},
    };
    for (const auto& [name, call] : cases) {
        // The error must come from the database itself: SQLite's words are searched for within the
        // message, because the rest of it names a different table from case to case.
        EXPECT_NE(call().find("no such table"), std::string::npos) << name;
    }
}

// Runs each statement through both the integer and the text reader and boils the pair of answers
// down to one word or value. The outer result tells whether the read worked, the inner optional
// whether there was a row.
TEST_F(StoreLookupFailures, SingleValueReaders) {
    auto db = lock_db(*shared_);
    // The 'blank' row holds 0 and an empty text, which a careless check would take for nothing.
    // The other two rows each leave one column NULL.
    ASSERT_TRUE(db.exec_script(
        "CREATE TABLE t(k TEXT, n INTEGER, s TEXT);"
        "INSERT INTO t VALUES ('int', 7, NULL), ('text', NULL, 'Zoë \"q\"'), ('blank', 0, '')"));
    struct Case {
        const char* sql;
        std::string expected;
    };
    const Case cases[] = {
        {"SELECT n FROM t WHERE k='int'", "int 7"},
        {"SELECT s FROM t WHERE k='text'", "text Zoë \"q\""},
        {"SELECT s FROM t WHERE k='blank'", "text "},
        {"SELECT n FROM t WHERE k='blank'", "int 0"},
        {"SELECT n FROM t WHERE k='none'", "no row"},
        {"SELECT n FROM t WHERE k='text'", "not a value"},  // NULL
        {"SELECT s FROM t WHERE k='int'", "not a value"},   // NULL
        {"SELECT s FROM missing", "not a value"},
    };
    for (const auto& c : cases) {
        const auto as_int = query_optional_int(db, c.sql);
        const auto as_text = query_optional_text(db, c.sql);
        std::string seen;
        // Both checks ask for presence, not for the number, so the stored 0 is seen as "int 0" and
        // not as a missing value.
        if (as_int && *as_int) {
            seen = "int " + std::to_string(**as_int);
        } else if (as_text && *as_text) {
            seen = "text " + **as_text;
        } else if (as_int && as_text) {
            // Both readers worked and found nothing. The single-value reader has no optional to
            // say so, and must give the error that is_no_rows recognises.
            seen = "no row";
            EXPECT_TRUE(is_no_rows(query_single_int(db, c.sql).error())) << c.sql;
        } else {
            // At least one reader failed, as for NULL or a missing table. The single-value readers
            // must then fail for both types.
            seen = "not a value";
            EXPECT_FALSE(query_single_int(db, c.sql)) << c.sql;
            EXPECT_FALSE(query_single_text(db, c.sql)) << c.sql;
        }
        EXPECT_EQ(seen, c.expected) << c.sql;
    }
}

}  // namespace
}  // namespace tbn::store
