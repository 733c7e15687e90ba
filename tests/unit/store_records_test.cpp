// The store's owned-record statements: who sees which record in a list, reads by id, existence,
// partial updates and the deletes that take their dependent rows along.
#include <gtest/gtest.h>

#include <vector>

#include "auth_test_env.h"
#include "store/data_sources.h"
#include "store/dataset_params.h"
#include "store/datasets.h"
#include "store/record_lists.h"
#include "store/rows.h"
#include "store/templates.h"

namespace tbn::store {
namespace {

// The value of the cell named `column`; none when the row has no such cell.
std::optional<Value> cell(const StoredRow& row, std::string_view column) {
    for (const auto& stored : row)
        if (stored.column == column) return stored.value;
    return std::nullopt;
}

class StoreRecords : public testing::ConfigDbFixture {
  protected:
    void SetUp() override {
        ConfigDbFixture::SetUp();
        owner_ = add_user("owner", role_id("viewer"));
        other_ = add_user("other", role_id("viewer"));
        auto guard = db();
        // One record per owner: shared (0), the owner's, the other user's, and a NULL owner.
        for (const auto& owner :
             {SqlArg(std::int64_t{0}), SqlArg(owner_), SqlArg(other_), SqlArg(nullptr)}) {
            ASSERT_TRUE(
                guard.execute("INSERT INTO datasource_configs(name,db_type,password,owner_id) "
                              "VALUES ('s','sqlite','sealed',?1)",
                              {owner}));
            const auto source = guard.last_insert_id();
            ASSERT_TRUE(
                guard.execute("INSERT INTO datasets(datasource_id,name,query_sql,owner_id) "
                              "VALUES (?1,'d','SELECT 1',?2)",
                              {source, owner}));
            ASSERT_TRUE(
                guard.execute("INSERT INTO report_templates(name,file_name,file_path,owner_id) "
                              "VALUES ('t','t.xlsx','/t.xlsx',?1)",
                              {owner}));
        }
    }
    std::vector<std::int64_t> visible_ids(OwnedRecord kind, std::int64_t user, bool superuser) {
        auto guard = db();
        auto rows = list_visible_records(guard, kind, user, superuser);
        EXPECT_TRUE(rows) << rows.error().message;
        std::vector<std::int64_t> ids;
        if (rows) {
            for (const auto& row : *rows) ids.push_back(cell(row, "id")->as_int());
        }
        return ids;
    }
    std::int64_t count(const std::string& sql) { return *query_int(sql); }
    std::int64_t owner_ = 0, other_ = 0;
};

TEST_F(StoreRecords, ListsShowOwnAndSharedRecordsAndEveryOneToASuperuser) {
    for (const auto kind : {OwnedRecord::DataSource, OwnedRecord::Dataset, OwnedRecord::Template}) {
        EXPECT_EQ(visible_ids(kind, owner_, false), (std::vector<std::int64_t>{1, 2}));
        EXPECT_EQ(visible_ids(kind, other_, false), (std::vector<std::int64_t>{1, 3}));
        EXPECT_EQ(visible_ids(kind, owner_, true), (std::vector<std::int64_t>{1, 2, 3, 4}));
    }
}

TEST_F(StoreRecords, RecordByIdKeepsThePasswordOutAndMissingRowsFail) {
    auto guard = db();
    auto source = read_owned_record(guard, OwnedRecord::DataSource, 2);
    ASSERT_TRUE(source) << source.error().message;
    EXPECT_EQ(source->size(), kDataSourceColumns.size());
    EXPECT_FALSE(cell(*source, "password"));
    EXPECT_EQ(cell(*source, "owner_id"), Value::integer(owner_));
    // Data sources send their times as stored; datasets and templates with "T".
    EXPECT_EQ(cell(*source, "created_at")->as_text().at(10), ' ');
    auto dataset = read_owned_record(guard, OwnedRecord::Dataset, 2);
    ASSERT_TRUE(dataset);
    EXPECT_EQ(cell(*dataset, "created_at")->as_text().at(10), 'T');
    for (const auto kind : {OwnedRecord::DataSource, OwnedRecord::Dataset, OwnedRecord::Template}) {
        const auto missing = read_owned_record(guard, kind, 99);
        ASSERT_FALSE(missing);
        EXPECT_TRUE(is_no_rows(missing.error()));
        EXPECT_EQ(record_exists(guard, kind, 99), false);
        EXPECT_EQ(record_exists(guard, kind, 4), true);
    }
}

TEST_F(StoreRecords, UpdatesSetOnlyTheAssignedColumnsAndNothingWithoutAny) {
    auto guard = db();
    EXPECT_TRUE(update_dataset(guard, 2, UpdateStatement{}));
    UpdateStatement changes;
    changes.assign("name", std::string("renamed"));
    changes.assign("description", nullptr);
    ASSERT_TRUE(update_dataset(guard, 2, std::move(changes)));
    EXPECT_EQ(query_single_text(guard, "SELECT name FROM datasets WHERE id=2"), "renamed");
    EXPECT_EQ(query_single_text(guard, "SELECT name FROM datasets WHERE id=1"), "d");
    EXPECT_EQ(query_single_int(guard, "SELECT description IS NULL FROM datasets WHERE id=2"), 1);
    UpdateStatement unknown;
    unknown.assign("no_such_column", std::int64_t{1});
    EXPECT_FALSE(update_template(guard, 2, std::move(unknown)));
}

TEST_F(StoreRecords, DeletesTakeParametersAndGrantsAlongOrNothing) {
    {
        auto guard = db();
        DatasetParamRow param;
        param.param_key = "year";
        ASSERT_TRUE(replace_dataset_params(guard, 2, {param}));
        ASSERT_TRUE(guard.execute("INSERT INTO role_reports(role_id,report_id) VALUES (1,2)"));
        ASSERT_TRUE(
            guard.execute("INSERT INTO user_reports(user_id,report_id) VALUES (?1,2)", {owner_}));
        EXPECT_EQ(count_template_grants(guard, 2), 2);
        ASSERT_TRUE(delete_dataset(guard, 2));
        ASSERT_TRUE(delete_template(guard, 2));
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM dataset_params"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM datasets WHERE id=2"), 0);
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM role_reports") + count("SELECT COUNT(*) FROM user_reports"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM report_templates"), 3);

    // A data source still used by a dataset is refused by the database and stays.
    auto guard = db();
    EXPECT_EQ(count_data_source_datasets(guard, 1), 1);
    EXPECT_FALSE(delete_data_source(guard, 1));
    EXPECT_EQ(record_exists(guard, OwnedRecord::DataSource, 1), true);
}

TEST_F(StoreRecords, ADatasetNameIsTakenByTheCallersOwnTheSharedAndTheRenamedRowsOwner) {
    const auto super = add_user("super", role_id("viewer"), true, true);
    {
        auto guard = db();
        ASSERT_TRUE(
            guard.execute("INSERT INTO datasets(datasource_id,name,query_sql,owner_id) "
                          "VALUES (3,'x','SELECT 1',?1)",
                          {other_}));
    }
    struct Case {
        const char* name;
        std::int64_t caller, renamed;
        bool taken;
    };
    // Rows 1 to 4 are named "d" and owned by 0, the owner, the other user and NULL; row 5 is the
    // other user's "x".
    for (const auto& [name, caller, renamed, taken] : std::vector<Case>{
             {"d", owner_, 0, true},   // the owner's own and the shared one
             {"d", super, 0, true},    // the shared one alone
             {"e", owner_, 0, false},  // no such name
             {"D", owner_, 0, false},  // compared exactly, as a marker's look-up is
             {"x", owner_, 0, false},  // another user's name
             {"x", other_, 0, true},   // the user's own
             {"d", owner_, 2, false},  // a rename keeping the row's own name
             {"x", owner_, 2, false},  // a rename to another user's name
             {"x", super, 3, true},    // the renamed row's owner has it
             {"x", super, 1, false},   // a shared row renamed: owner 0 has no "x"
             {"d", other_, 5, true},   // renamed away from "x" onto a name in use
         }) {
        auto guard = db();
        auto answer = dataset_name_taken(guard, name, caller, renamed);
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ(*answer, taken) << name << " " << caller << " " << renamed;
    }
}

}  // namespace
}  // namespace tbn::store
