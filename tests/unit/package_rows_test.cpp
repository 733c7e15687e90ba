// The rows of configuration export and import: whose rows a user may use or change, the strict
// reading of exported rows, and the password an update keeps.
#include "store/package_rows.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "store/rows.h"
#include "store/schema.h"

namespace tbn::store {
namespace {

// Gives each test a fresh config database in its own folder, named after the process id and the
// test so that parallel runs do not meet. Tests take their own lock on shared_ and add the rows
// they need.
class PackageRowsTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tbn_package_rows_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that ended early may have left a folder under the same name, and its rows would
        // upset the exact lists compared below.
        std::filesystem::remove_all(dir_);
        shared_ = open_config_db(dir_ / "tabulon.db");
        auto db = lock_db(*shared_);
        create_config_tables(db);
    }
    void TearDown() override {
        // The database is closed before its folder is deleted, so no open handle points at removed
        // files.
        shared_.reset();
        std::filesystem::remove_all(dir_);
    }
    // One data source, dataset and template per owner: "o<owner>" (0 is shared).
    void add_rows_of(Db& db, std::int64_t owner) {
        // The name carries the owner, so a list of names shows whose rows came back. A failed
        // ASSERT in this helper returns from the helper alone, and the calling test runs on.
        const std::string name = "o" + std::to_string(owner);
        ASSERT_TRUE(db.execute(
            "INSERT INTO datasource_configs(name,db_type,owner_id) VALUES (?1,'sqlite',?2)",
            {name, owner}));
        // Read before the next insert, which would replace the last id with that of the dataset.
        const std::int64_t source = db.last_insert_id();
        ASSERT_TRUE(
            db.execute("INSERT INTO datasets(datasource_id,name,query_sql,owner_id) "
                       "VALUES (?1,?2,'SELECT 1',?3)",
                       {source, name, owner}));
        ASSERT_TRUE(
            db.execute("INSERT INTO report_templates(name,file_name,file_path,owner_id) "
                       "VALUES (?1,?2,?3,?4)",
                       {name, name + ".xlsx", "/t/" + name + ".xlsx", owner}));
    }
    std::filesystem::path dir_;
    std::unique_ptr<SharedDb> shared_;
};

// Turns a result into plain names, in row order, for comparison with an expected list. A failed
// result gives an empty list, which is why the test asserts the three row reads before it compares
// them.
template <class Row, class Name>
std::vector<std::string> names_of(const Result<std::vector<Row>>& rows, Name name) {
    std::vector<std::string> out;
    if (rows)
        for (const auto& row : *rows) out.push_back(name(row));
    return out;
}

std::vector<std::string> names_of(const Result<NamedIds>& rows) {
    return names_of(rows, [](const auto& entry) { return entry.first; });
}

TEST_F(PackageRowsTest, UsersUseTheirOwnAndSharedRowsAndChangeOnlyTheirOwn) {
    auto db = lock_db(*shared_);
    // Owners are added in ascending order and have one digit each. The file name "o2.xlsx" can
    // therefore be cut to "o2" below; an owner 10 would be cut to "o1".
    for (std::int64_t owner : {0, 2, 3, 9}) add_rows_of(db, owner);
    struct Case {
        PackageUser user;
        std::vector<std::string> usable, changeable, shared_only, owned;
    };
    // Users 2 and 3 own rows, user 4 owns none, and 9 is the superuser. In each case shared_only
    // is usable less changeable: user 2 has {o0, o2} less {o2}, which leaves {o0}, while the
    // superuser may change the shared row too and so is left with nothing.
    const Case cases[] = {
        {{2, false}, {"o0", "o2"}, {"o2"}, {"o0"}, {"o2"}},
        {{3, false}, {"o0", "o3"}, {"o3"}, {"o0"}, {"o3"}},
        {{4, false}, {"o0"}, {}, {"o0"}, {}},
        // A superuser changes every row but owns only its own.
        {{9, true}, {"o0", "o2", "o3", "o9"}, {"o0", "o2", "o3", "o9"}, {}, {"o9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("user " + std::to_string(c.user.id) + (c.user.is_superuser ? " (super)" : ""));
        auto sources = read_package_data_sources(db, c.user);
        auto sets = read_package_datasets(db, c.user);
        auto files = read_package_template_files(db, c.user);
        ASSERT_TRUE(sources && sets && files);
        EXPECT_EQ(names_of(sources, [](const auto& s) { return s.name; }), c.usable);
        EXPECT_EQ(names_of(sets, [](const auto& s) { return s.row.name; }), c.usable);
        EXPECT_EQ(names_of(files, [](const auto& f) { return f.file_name.substr(0, 2); }),
                  c.usable);
        EXPECT_EQ(names_of(changeable_data_source_names(db, c.user)), c.changeable);
        EXPECT_EQ(names_of(changeable_dataset_names(db, c.user)), c.changeable);
        EXPECT_EQ(names_of(shared_data_source_names(db, c.user)), c.shared_only);
        EXPECT_EQ(names_of(shared_dataset_names(db, c.user)), c.shared_only);
        EXPECT_EQ(names_of(owned_dataset_names(db, c.user)), c.owned);
        auto file_names = names_of(changeable_template_file_names(db, c.user));
        for (auto& name : file_names) name = name.substr(0, 2);
        EXPECT_EQ(file_names, c.changeable);
        // The check of a single id must agree with the list: each source that was listed is also
        // usable by its id.
        for (const auto& source : *sources)
            EXPECT_EQ(may_use_data_source(db, c.user, source.id), true) << source.name;
    }
    // The opposite case: a source of user 2 is refused to user 3, who is neither its owner nor a
    // superuser.
    auto own = query_single_int(db, "SELECT id FROM datasource_configs WHERE owner_id=2");
    ASSERT_TRUE(own);
    EXPECT_EQ(may_use_data_source(db, {3, false}, *own), false);
}

TEST_F(PackageRowsTest, AnOddExportedRowReadsAsItIsAndFailsNoExport) {
    auto db = lock_db(*shared_);
    add_rows_of(db, 0);
    const PackageUser super{1, true};
    // A dataset without parameters stored as NULL is exported as an empty JSON array, whereas a
    // NULL return_type further down reads as empty text.
    ASSERT_TRUE(db.execute("UPDATE datasets SET params_json=NULL"));
    auto sets = read_package_datasets(db, super);
    ASSERT_TRUE(sets);
    EXPECT_EQ((*sets)[0].row.params_json, "[]");

    struct Case {
        const char* change;
        // A pointer to member, so that each case can name the text field it checks; it is applied
        // with .* to the first row read.
        std::string PackageDataSource::*text;
        std::string text_read;
        std::int64_t port_read;
    };
    // A port that is no whole number reads as 0 and is not cut down: 2.5 gives 0, not 2. A whole
    // value is accepted as a real or as text, so 3307.0 gives 3307 and '3308' gives 3308. A blob
    // reads as its bytes, and x'41' is "A".
    const Case cases[] = {
        {"UPDATE datasource_configs SET host=NULL", &PackageDataSource::host, "", 3306},
        {"UPDATE datasource_configs SET port='x'", &PackageDataSource::host, "h", 0},
        {"UPDATE datasource_configs SET port=2.5", &PackageDataSource::host, "h", 0},
        {"UPDATE datasource_configs SET port=3307.0", &PackageDataSource::host, "h", 3307},
        {"UPDATE datasource_configs SET port='3308'", &PackageDataSource::host, "h", 3308},
        {"UPDATE datasource_configs SET description=x'41'", &PackageDataSource::description, "A",
         3306},
    };
    for (const auto& c : cases) {
        // Every case starts from the same row, because its changes are undone at the end of the
        // loop.
        ASSERT_TRUE(db.execute("SAVEPOINT s"));
        // The rows were added without a host or port, so known values go in first; a case then
        // shows that the field it leaves alone is still read properly.
        ASSERT_TRUE(db.execute("UPDATE datasource_configs SET host='h', port=3306"));
        ASSERT_TRUE(db.execute(c.change));
        auto sources = read_package_data_sources(db, super);
        ASSERT_TRUE(sources) << c.change;
        ASSERT_FALSE(sources->empty());
        EXPECT_EQ(sources->front().*c.text, c.text_read) << c.change;
        EXPECT_EQ(sources->front().port, c.port_read) << c.change;
        ASSERT_TRUE(db.execute("ROLLBACK TO s"));
        // ROLLBACK TO undoes the changes but leaves the savepoint open. RELEASE closes it,
        // otherwise the savepoints would pile up from case to case within one open transaction.
        ASSERT_TRUE(db.execute("RELEASE s"));
    }
    ASSERT_TRUE(db.execute("UPDATE datasets SET return_type=NULL"));
    sets = read_package_datasets(db, super);
    ASSERT_TRUE(sets);
    EXPECT_EQ((*sets)[0].row.return_type, "");
    ASSERT_TRUE(db.execute("UPDATE report_templates SET file_name=x'41'"));
    auto files = read_package_template_files(db, super);
    ASSERT_TRUE(files);
    ASSERT_FALSE(files->empty());
    EXPECT_EQ(files->front().file_name, "A");
}

TEST_F(PackageRowsTest, AnUpdateWithoutPasswordKeepsTheStoredOne) {
    auto db = lock_db(*shared_);
    PackageDataSource source{0, "s", "mysql", "h", 3306, "u", "secret", "d", "", "x"};
    auto id = insert_package_data_source(db, source, 4);
    ASSERT_TRUE(id);
    // The struct was built with id 0, so it needs the id from the insert before the update can
    // find the row.
    source.id = *id;
    source.host = "other";
    source.password = "ignored";
    // With false the password in the struct is not written, so "ignored" must not appear, while
    // the new host is stored in the same call.
    ASSERT_TRUE(update_package_data_source(db, source, false));
    auto read = read_package_data_sources(db, {4, false});
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ((*read)[0].host, "other");
    EXPECT_EQ((*read)[0].password, "secret");
    source.password = "";
    // The flag decides, not the text: with true even an empty password is written and clears the
    // stored one.
    ASSERT_TRUE(update_package_data_source(db, source, true));
    EXPECT_EQ((*read_package_data_sources(db, {4, false}))[0].password, "");
    // The query needs no WHERE clause, since this test inserted a single source.
    EXPECT_EQ(query_single_text(db, "SELECT extra_params FROM datasource_configs"), "");
}

}  // namespace
}  // namespace tbn::store
