// The one merge of every import under the rules each format sets, and the file path a data source
// keeps when an import overwrites it: the package's unless that names nothing on this server while
// the current path does.
#include "transfer/config_merge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "auth/secret_key.h"
#include "auth_test_env.h"
#include "store/schema.h"
#include "transfer/config_import.h"

namespace tbn::transfer {
namespace {

TEST(OverwrittenFilePath, TheCurrentPathStaysOnlyWhenThePackagedOneIsMissingHere) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tbn_overwritten_path_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string here = (dir / "here.db").string(), there = (dir / "there.db").string();
    const std::string gone = (dir / "gone.db").string(), lost = (dir / "lost.db").string();
    std::ofstream(here) << "x";
    std::ofstream(there) << "y";
    struct Case {
        std::string packaged, current, kept;
    };
    for (const auto& [packaged, current, kept] : {
             Case{gone, here, here},    // another machine's path: this server's stays
             Case{"", here, here},      // no path in the package
             Case{there, here, there},  // both exist: the package decides
             Case{there, gone, there},  // the current one is broken anyway
             Case{gone, lost, gone},    // neither exists: the package's, as before
             Case{gone, "", gone},      // a source without a file, such as MySQL
             Case{"", "", ""},
         }) {
        EXPECT_EQ(overwritten_file_path(packaged, current), kept) << packaged << " / " << current;
    }
    std::filesystem::remove_all(dir);
}

// A server with one shared data source and dataset (owner 0), one row without a name and one with
// a password of user 5's, merged into inside a transaction that is never committed.
class MergeRecordsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto base = std::filesystem::temp_directory_path() /
                          ("tbn_merge_records_" + std::to_string(::getpid()) + "_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(base);
        dirs_ = store::resolve_data_dirs(base.string());
        ASSERT_TRUE(store::create_data_dirs(dirs_));
        shared_ = store::open_config_db(dirs_.db);
        auto db = store::lock_db(*shared_);
        store::create_config_tables(db);
        const std::vector<std::string> rows = {
            "INSERT INTO datasource_configs(id,name,db_type,owner_id) VALUES "
            "(1,'shared','sqlite',0)",
            "INSERT INTO datasets(datasource_id,name,query_sql,owner_id) VALUES (1,'totals','S',0)",
            "INSERT INTO datasource_configs(id,name,db_type,owner_id) VALUES (2,'','sqlite',5)",
            "INSERT INTO datasource_configs(id,name,db_type,host,port,password,owner_id) "
            "VALUES (3,'mine','mysql','h',3306,'kept',5)"};
        for (const auto& row : rows) ASSERT_TRUE(db.execute(row)) << row;
    }
    void TearDown() override {
        shared_.reset();
        std::filesystem::remove_all(dirs_.base);
    }
    // The merge's outcome and the data sources and datasets user 5 may use after it.
    struct After {
        Result<MergeOutcome> outcome;
        std::vector<DataSourceConfig> sources;
        std::vector<store::ExportedDataset> datasets;
    };
    After merge(const ImportRecords& records, const MergeRules& rules) {
        auto db = store::lock_db(*shared_);
        store::Transaction transaction(db);
        EXPECT_TRUE(transaction.begun());
        const TransferUser user{5, false};
        After after{merge_records(transaction, {records, rules, user, false, dirs_}), {}, {}};
        after.sources = store::read_package_data_sources(db, user).value_or(after.sources);
        after.datasets = store::read_package_datasets(db, user).value_or(after.datasets);
        return after;
    }
    store::DataDirs dirs_;
    std::unique_ptr<store::SharedDb> shared_;
};

SourceRecord sqlite_record(std::string name) {
    SourceRecord record;
    record.name = std::move(name);
    record.db_type = "sqlite";
    record.description = "from the import";
    return record;
}

TEST_F(MergeRecordsTest, SharedRowsAreMetAndKeptOnlyWhereTheRulesSay) {
    ImportRecords records;
    records.sources = {sqlite_record("shared")};
    records.datasets = {DatasetRecord{"totals", "shared", 0, "SELECT 2", "multi_row", "[]", ""}};
    for (const bool meet : {false, true}) {
        MergeRules rules;
        rules.overwrite = true;
        rules.meet_shared_rows = meet;
        auto after = merge(records, rules);
        ASSERT_TRUE(after.outcome) << after.outcome.error().message;
        // Met: the shared rows stay as they were and nothing is added; else the user's own copies.
        EXPECT_EQ(after.outcome->shared.datasources.size(), meet ? 1u : 0u);
        EXPECT_EQ(after.outcome->shared.datasets.size(), meet ? 1u : 0u);
        EXPECT_EQ(after.outcome->stats.datasources, meet ? 0 : 1);
        EXPECT_EQ(after.outcome->stats.datasets, meet ? 0 : 1);
        ASSERT_EQ(after.sources.size(), meet ? 3u : 4u);
        EXPECT_EQ(after.sources[0].description, "");
        ASSERT_EQ(after.datasets.size(), meet ? 1u : 2u);
        EXPECT_EQ(after.datasets[0].row.query_sql, "S");
        if (!meet) EXPECT_EQ(after.datasets[1].row.data_source_id, after.sources[3].id);
    }
}

TEST_F(MergeRecordsTest, ADatasetWhoseSourceIsNowhereIsSkippedOrRefused) {
    ImportRecords records;
    records.datasets = {DatasetRecord{"lost", "nowhere", 0, "SELECT 1", "multi_row", "[]", ""},
                        DatasetRecord{"nameless", "", 0, "SELECT 1", "multi_row", "[]", ""}};
    struct Case {
        std::size_t first;
        bool refuse;
        std::string message;  // empty: skipped
    };
    for (const auto& c : {Case{0, false, ""}, Case{1, false, ""},
                          Case{0, true, "Data source not found: \"nowhere\" (dataset \"lost\")"},
                          Case{1, true, "Dataset \"nameless\" names no data source"}}) {
        ImportRecords one;
        one.datasets = {records.datasets[c.first]};
        MergeRules rules;
        rules.refuse_sourceless_datasets = c.refuse;
        rules.name_unnamed_rows = true;  // so that no row goes by the empty name
        auto after = merge(one, rules);
        if (c.message.empty()) {
            ASSERT_TRUE(after.outcome) << after.outcome.error().message;
            EXPECT_EQ(after.outcome->stats.skipped, 1);
            EXPECT_EQ(after.datasets.size(), 1u);
        } else {
            ASSERT_FALSE(after.outcome);
            EXPECT_EQ(after.outcome.error().kind, ErrorKind::Refused);
            EXPECT_EQ(after.outcome.error().message, c.message);
        }
    }
}

// Whatever the rules, the importer ends with one dataset of each name: records of a name it
// already owns that meet no row, and the later of two new ones, are left out and named.
TEST_F(MergeRecordsTest, TheImporterGetsOneDatasetOfEachName) {
    ImportRecords records;
    records.sources = {sqlite_record("mine")};
    for (const char* name : {"owned", "owned", "new", "new", "other"})
        records.datasets.push_back(DatasetRecord{
            name, "mine", 0, std::string("SELECT '") + name + "'", "multi_row", "[]", ""});
    {
        auto db = store::lock_db(*shared_);
        ASSERT_TRUE(
            db.execute("INSERT INTO datasets(datasource_id,name,query_sql,owner_id) "
                       "VALUES (3,'owned','mine',5)"));
    }
    for (const bool overwrite : {false, true}) {
        for (const bool json : {false, true}) {
            const MergeRules rules{overwrite, json, json, json, json};
            auto after = merge(records, rules);
            ASSERT_TRUE(after.outcome) << after.outcome.error().message;
            const auto& left_out = after.outcome->left_out;
            ASSERT_EQ(left_out.size(), 2u);
            EXPECT_EQ(left_out[0].name, "owned");
            EXPECT_EQ(left_out[1].name, "new");
            for (const auto& set : left_out) EXPECT_EQ(set.datasource, "mine");
            EXPECT_EQ(after.outcome->stats.datasets, overwrite ? 3 : 2);
            // Without overwriting, the data source and the "owned" that meets its row too.
            EXPECT_EQ(after.outcome->stats.skipped, overwrite ? 2 : 4);
            std::map<std::string, std::string> owned;
            for (const auto& set : after.datasets)
                if (set.row.name != "totals")
                    EXPECT_TRUE(owned.emplace(set.row.name, set.row.query_sql).second)
                        << set.row.name;
            EXPECT_EQ(owned["owned"], overwrite ? "SELECT 'owned'" : "mine");
            EXPECT_EQ(owned["new"], "SELECT 'new'");
        }
    }
}

// Two data sources "mine" of user 5's; the package lists another server's first. A record whose
// package id is a row's pairs with that row, and its dataset with the row's dataset, so that
// the other record's dataset of the same name is the one left out.
TEST_F(MergeRecordsTest, ARecordCarryingARowsIdPairsWithThatRowFirst) {
    {
        auto db = store::lock_db(*shared_);
        for (const char* row : {"INSERT INTO datasource_configs(id,name,db_type,owner_id) VALUES "
                                "(4,'mine','sqlite',5)",
                                "INSERT INTO datasets(id,datasource_id,name,query_sql,owner_id) "
                                "VALUES (10,3,'orders','own',5)"})
            ASSERT_TRUE(db.execute(row)) << row;
    }
    ImportRecords records;
    records.sources = {sqlite_record("mine"), sqlite_record("mine")};
    records.sources[0].package_id = 9;
    records.sources[1].package_id = 3;
    records.datasets = {DatasetRecord{"orders", "mine", 9, "theirs", "multi_row", "[]", ""},
                        DatasetRecord{"orders", "mine", 3, "own again", "multi_row", "[]", ""}};
    for (const bool overwrite : {false, true}) {
        MergeRules rules = kPackageRules;
        rules.overwrite = overwrite;
        auto after = merge(records, rules);
        ASSERT_TRUE(after.outcome) << after.outcome.error().message;
        ASSERT_EQ(after.datasets.size(), 2u);  // the shared one and user 5's
        EXPECT_EQ(after.datasets[1].id, 10);
        EXPECT_EQ(after.datasets[1].row.data_source_id, 3);
        EXPECT_EQ(after.datasets[1].row.query_sql, overwrite ? "own again" : "own");
        const auto& left_out = after.outcome->left_out;
        ASSERT_EQ(left_out.size(), 1u);
        EXPECT_EQ(left_out_text(left_out[0]), "orders (mine, package id 9)");
        // The other record met the other row.
        EXPECT_EQ(after.outcome->conflicts.datasources.size(), 2u);
    }
}

// A document names data sources only by name; of several of one name, a met dataset stays on its
// own when that bears the name, every other takes the first in id order.
TEST_F(MergeRecordsTest, ADocumentsDatasetTakesTheDataSourceItsNameTells) {
    {
        auto db = store::lock_db(*shared_);
        for (const char* row : {"INSERT INTO datasource_configs(id,name,db_type,owner_id) VALUES "
                                "(4,'mine','sqlite',5)",
                                "INSERT INTO datasource_configs(id,name,db_type,owner_id) VALUES "
                                "(6,'old','sqlite',5)",
                                "INSERT INTO datasets(id,datasource_id,name,query_sql,owner_id) "
                                "VALUES (10,4,'stays','a',5)",
                                "INSERT INTO datasets(id,datasource_id,name,query_sql,owner_id) "
                                "VALUES (11,6,'moves','b',5)"})
            ASSERT_TRUE(db.execute(row)) << row;
    }
    struct Case {
        const char* what;
        std::vector<std::string> sources;  // records of the document
    };
    for (const auto& c : {
             Case{"two records of the name", {"mine", "mine"}},
             Case{"no record: the rows alone", {}},
             Case{"one record", {"mine"}},
         }) {
        ImportRecords records;
        for (const auto& name : c.sources) records.sources.push_back(sqlite_record(name));
        for (const char* name : {"stays", "moves", "new"})
            records.datasets.push_back(
                DatasetRecord{name, "mine", 0, "SELECT 1", "multi_row", "[]", ""});
        auto after = merge(records, kDocumentRules);
        ASSERT_TRUE(after.outcome) << c.what << ": " << after.outcome.error().message;
        EXPECT_TRUE(after.outcome->left_out.empty()) << c.what;
        EXPECT_EQ(after.outcome->stats.datasets, 3) << c.what;
        std::map<std::string, std::int64_t> placed;
        for (const auto& set : after.datasets) placed[set.row.name] = set.row.data_source_id;
        EXPECT_EQ(placed["stays"], 4) << c.what;
        EXPECT_EQ(placed["moves"], 3) << c.what;
        EXPECT_EQ(placed["new"], 3) << c.what;
    }
}

TEST(ImportMessage, TellsWhatTheImportCouldNotDo) {
    const LeftOutDataset mine{"my_orders", "My SQLite", 2}, plain{"totals", "Shop", 0};
    struct Case {
        std::vector<LeftOutDataset> left_out;
        std::string aliases_failure, message;
    };
    for (const auto& c : {
             Case{{}, "", "Import successful"},
             Case{{mine}, "", "Imported; 1 data set left out: my_orders (My SQLite, package id 2)"},
             Case{{mine, plain},
                  "",
                  "Imported; 2 data sets left out: my_orders (My SQLite, package id 2), "
                  "totals (Shop)"},
             Case{{}, "disk full", "Imported, but the marker aliases were not stored: disk full"},
             Case{{plain},
                  "disk full",
                  "Imported, but the marker aliases were not stored: disk full; and 1 data set "
                  "left out: totals (Shop)"},
         }) {
        ImportReport report;
        report.left_out = c.left_out;
        report.aliases_failure = c.aliases_failure;
        EXPECT_EQ(import_message(report), c.message);
    }
}

TEST_F(MergeRecordsTest, AnEmptyPasswordKeepsTheStoredOneUnlessGivenAsItIs) {
    SourceRecord record;
    record.name = "mine";
    record.db_type = "mysql";
    record.host = "h";
    record.port = 3306;
    for (const bool as_given : {false, true}) {
        MergeRules rules;
        rules.overwrite = true;
        rules.password_as_given = as_given;
        auto after = merge({{record}, {}, {}, {}}, rules);
        ASSERT_TRUE(after.outcome) << after.outcome.error().message;
        ASSERT_EQ(after.sources.size(), 3u);
        EXPECT_EQ(after.sources[2].id, 3);
        EXPECT_EQ(after.sources[2].password, as_given ? "" : "kept");
    }
}

TEST_F(MergeRecordsTest, ARowWithoutANameIsMetByTheNameTheDocumentGivesIt) {
    for (const bool named : {false, true}) {
        MergeRules rules;
        rules.overwrite = true;
        rules.name_unnamed_rows = named;
        auto after =
            merge({{sqlite_record(unnamed_row_name("data source", 2))}, {}, {}, {}}, rules);
        ASSERT_TRUE(after.outcome) << after.outcome.error().message;
        ASSERT_EQ(after.sources.size(), named ? 3u : 4u);
        EXPECT_EQ(after.sources[1].id, 2);
        EXPECT_EQ(after.sources[1].name, named ? "Unnamed data source 2" : "");
    }
}

// Without the key a password can be neither imported nor exported; both roads tell the cipher's
// own failure, the same way.
TEST_F(MergeRecordsTest, ACipherFailureIsToldAlikeOnEveryRoad) {
    tbn::testing::ScopedSecretKey without(std::nullopt);
    SourceRecord record = sqlite_record("with password");
    record.password = "secret";
    for (const bool package : {true, false}) {
        MergeRules rules;
        rules.password_as_given = !package;
        auto after = merge({{record}, {}, {}, {}}, rules);
        ASSERT_FALSE(after.outcome);
        EXPECT_EQ(after.outcome.error().kind, ErrorKind::Failure);
        EXPECT_EQ(after.outcome.error().message, missing_secret_key_message());
    }
    std::vector<DataSourceConfig> rows(1);
    rows[0].password = "secret";
    auto exported = encipher_exported_passwords(rows);
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error().message, missing_secret_key_message());
}

}  // namespace
}  // namespace tbn::transfer
