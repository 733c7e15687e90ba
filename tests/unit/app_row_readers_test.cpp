/*
 * Checks how rows of the configuration database become values, and how JSON text becomes preview
 * records and report ids. The database tests insert rows through run, then read them back under a
 * guard from db(). Several readers answer in two layers: the outer result tells failure from
 * success, the inner optional tells whether a row was found. The converter tests at the end need
 * no database.
 */
#include <gtest/gtest.h>

#include "api/app/json_lists.h"
#include "auth_test_env.h"
#include "store/app_versions.h"
#include "store/datasets.h"
#include "store/roles_table.h"
#include "store/rows.h"
#include "store/templates.h"

namespace tbn::api {
namespace {

class RowReaders : public tbn::testing::ConfigDbFixture {
  protected:
    // Takes its own guard from db(), so the tests call it while they hold none. A failed
    // ASSERT_TRUE leaves only this helper, and the calling test carries on.
    void run(const std::string& sql) { ASSERT_TRUE(db().execute(sql)) << sql; }
};

TEST_F(RowReaders, ScalarsGiveValueNoRowOrFailure) {
    auto guard = db();
    // COUNT(*) yields a row even when nothing matches, so this is a present value of 0, unlike the
    // missing role below, which succeeds with an empty inner optional.
    const auto count = store::query_scalar_int(guard, "SELECT COUNT(*) FROM users WHERE role_id=?1",
                                               std::int64_t{999});
    ASSERT_TRUE(count && *count);
    EXPECT_EQ(**count, 0);
    const auto missing =
        store::query_scalar_int(guard, "SELECT id FROM roles WHERE name=?1", std::string("nobody"));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    const auto name =
        store::query_scalar_text(guard, "SELECT name FROM roles WHERE id=?1", std::int64_t{1});
    ASSERT_TRUE(name && *name);
    EXPECT_EQ(**name, "admin");
    // A column of another kind, or a broken statement, is a failure rather than no row.
    EXPECT_FALSE(
        store::query_scalar_int(guard, "SELECT name FROM roles WHERE id=?1", std::int64_t{1}));
    // Binding 1 makes the WHERE clause true, so both statements do return a row. What fails is the
    // kind of the column, a NULL and then a blob, where text is asked for.
    EXPECT_FALSE(store::query_scalar_text(guard, "SELECT NULL WHERE ?1", std::int64_t{1}));
    EXPECT_FALSE(store::query_scalar_text(guard, "SELECT X'FF' WHERE ?1", std::int64_t{1}));
    EXPECT_FALSE(store::query_scalar_int(guard, "SELECT FROM nowhere", std::int64_t{1}));
}

TEST_F(RowReaders, RoleDetailReadsNullTextsAsDefaultsButNotANullFlag) {
    // Row 50 has NULL in each nullable text but a real flag; row 51 has good texts and a NULL
    // flag. That separates defaults from failure: permissions fall back to an empty JSON list,
    // while the flag has no default.
    run("INSERT INTO roles(id, name, display_name, description, permissions, is_system) "
        "VALUES (50, 'bare', NULL, NULL, NULL, 0), (51, 'odd', 'O', 'd', '[\"x\"]', NULL)");
    auto guard = db();
    const auto bare = store::load_app_role_detail(guard, 50);
    ASSERT_TRUE(bare && *bare);
    EXPECT_EQ((*bare)->name, "bare");
    EXPECT_EQ((*bare)->display_name, "");
    EXPECT_EQ((*bare)->description, "");
    EXPECT_EQ((*bare)->permissions, "[]");
    EXPECT_EQ((*bare)->is_system, 0);
    EXPECT_FALSE(store::load_app_role_detail(guard, 51));
    // An id without a row is a success with nothing inside, which callers can tell from the
    // failure of row 51.
    const auto none = store::load_app_role_detail(guard, 52);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

TEST_F(RowReaders, LatestVersionIsTheHighestCode) {
    {
        // The block ends this guard before run asks for another one.
        auto guard = db();
        const auto empty = store::load_latest_app_version(guard);
        ASSERT_TRUE(empty);
        EXPECT_FALSE(*empty);
    }
    // Code 12 goes in before code 3, so a reader that took the last inserted row would give 3 and
    // fail.
    run("INSERT INTO app_versions(version_code, version_name, changelog, apk_filename, file_size) "
        "VALUES (12, '1.2', NULL, 'app v12.apk', 300), (3, '0.3', 'old', 'a3.apk', 10)");
    auto guard = db();
    const auto latest = store::load_latest_app_version(guard);
    ASSERT_TRUE(latest && *latest);
    EXPECT_EQ((*latest)->version_code, 12);
    EXPECT_EQ((*latest)->version_name, "1.2");
    EXPECT_EQ((*latest)->changelog, "");
    EXPECT_EQ((*latest)->file_size, 300);
    EXPECT_EQ((*latest)->apk_filename, "app v12.apk");
}

TEST_F(RowReaders, ReportSourceAndDatasetSqlRows) {
    // Template 7 leaves both optional columns NULL and reads as an empty list and an empty text;
    // template 8 has them set, and its list comes back as the stored text, unparsed.
    run("INSERT INTO report_templates(id, name, file_name, file_path, dataset_ids, app_name) "
        "VALUES (7, 'Sales', 's.xlsx', '/t/s.xlsx', NULL, NULL), "
        "(8, 'Other', 'o.xlsx', '/t/o.xlsx', '[2]', '')");
    run("INSERT INTO datasource_configs(id, name, db_type) VALUES (4, 's', 'sqlite')");
    run("INSERT INTO datasets(id, datasource_id, name, query_sql) VALUES (9, 4, 'd', 'SELECT 1')");
    auto guard = db();
    const auto sales = store::load_template_record(guard, 7);
    ASSERT_TRUE(sales);
    EXPECT_EQ(sales->file_path, "/t/s.xlsx");
    EXPECT_EQ(sales->dataset_ids, "[]");
    EXPECT_EQ(sales->name, "Sales");
    EXPECT_EQ(sales->app_name, "");
    const auto other = store::load_template_record(guard, 8);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->dataset_ids, "[2]");
    // This reader has two layers, unlike load_template_record above, whose result is used
    // directly.
    const auto found = store::find_dataset_query(guard, 9);
    ASSERT_TRUE(found && *found);
    const auto& dataset = *found;
    EXPECT_EQ(dataset->query_sql, "SELECT 1");
    EXPECT_EQ(dataset->data_source_id, 4);
}

TEST(RowConverters, PreviewRowsBecomeRecords) {
    // Cells pair with columns by position. The row [3] is short, so b becomes null, and the
    // element that is no array still yields an empty record, which keeps the record count equal to
    // the row count.
    EXPECT_EQ(preview_records_text(R"([[1,2],[3],"text"])", {"a", "b"}),
              R"([{"a":1,"b":2},{"a":3,"b":null},{}])");
    // A repeated name keeps its first place and takes the later value.
    EXPECT_EQ(preview_records_text("[[1,2,3]]", {"a", "b", "a"}), R"([{"a":3,"b":2}])");
    // Cells go in as written; names are escaped; no rows or no columns give empty records.
    EXPECT_EQ(preview_records_text(R"([ ["x\"y", {"k":[1]}] ])", {"q\"", "n"}),
              R"([{"q\"":"x\"y","n":{"k":[1]}}])");
    EXPECT_EQ(preview_records_text("[]", {"a"}), "[]");
    EXPECT_EQ(preview_records_text("[[1],[2]]", {}), "[{},{}]");
    // Text that does not parse gives an empty list instead of an error.
    EXPECT_EQ(preview_records_text("not rows", {"a"}), "[]");
}

TEST(RowConverters, ReportIdsAreTheIntegerElements) {
    // Order and repeats are kept, so 3 appears twice. 5.0 is dropped because it is written as a
    // floating number, and the last value, one above the signed 64-bit maximum, is dropped instead
    // of wrapping to a negative id.
    const auto ids = collect_report_ids(Json::parse(R"([3, "4", 5.0, -2, true, 3, null, [1],
        9223372036854775807, 9223372036854775808])"));
    EXPECT_EQ(ids, (std::vector<std::int64_t>{3, -2, 3, 9223372036854775807}));
    EXPECT_TRUE(collect_report_ids(Json::parse(R"({"a": 1})")).empty());
}

}  // namespace
}  // namespace tbn::api
