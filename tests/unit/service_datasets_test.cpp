// The administration of datasets as both route families use it: who may read, change and delete
// one, the data source it may be bound to, the name no second dataset may take, the references
// that block a delete, and the parameter rows.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "service/datasets.h"
#include "service_records_env.h"

namespace tbn::service {
namespace {

using namespace std::string_literals;

// A change of one column.
DatasetChanges change(std::optional<SqlArg> DatasetChanges::*column, SqlArg value) {
    // Only the named column is set; the others keep their default, so an update made with the
    // result can be judged by that one column.
    DatasetChanges changes;
    changes.*column = std::move(value);
    return changes;
}

// Drives the dataset service on rows that the base class writes by plain SQL, then reads the
// tables directly to see what a call really stored. Set-up therefore does not depend on the
// service under test, and a refusal can be checked twice: by its error and by the unchanged row.
class Datasets : public testing::ServiceRecords {
  protected:
    std::string name(std::int64_t id) { return text("SELECT name FROM datasets WHERE id=?1", id); }
    bool exists(std::int64_t id) {
        return count("SELECT COUNT(*) FROM datasets WHERE id=?1", id) == 1;
    }
    // Only the row is written here. With the default "none.xlsx" no such file is created, so just
    // dataset_ids can tie the template to a dataset; a test that needs markers has to write the
    // file itself.
    void add_template(const std::string& dataset_ids, const std::string& file = "none.xlsx",
                      std::int64_t owner = 0) {
        auto guard = db();
        ASSERT_TRUE(guard.execute(
            "INSERT INTO report_templates(name,file_name,file_path,dataset_ids,owner_id) "
            "VALUES ('t',?1,?2,?3,?4)",
            {file, (dir_ / file).string(), dataset_ids, owner}));
    }
    // Every other field keeps its default, which the test of the creation defaults relies on.
    static store::NewDataset draft(std::int64_t source, std::string name) {
        store::NewDataset dataset;
        dataset.data_source_id = source;
        dataset.name = std::move(name);
        return dataset;
    }
};

// Being allowed to read is not being allowed to change: the case "other, shared" reads the record
// but is told NotFound on update, the same answer as for the missing id 999. The loop only reads
// and updates, so both datasets are still there for the deletes after it.
TEST_F(Datasets, OwnersSuperusersAndSharedRecords) {
    const auto source = add_source(0);
    const auto own = add_dataset(source, owner_.id, "own"),
               shared = add_dataset(source, 0, "shared");
    for (const auto& c : access_cases(own, shared)) {
        const auto read = read_dataset(config(), *c.user, c.id);
        EXPECT_EQ(read.has_value(), c.uses) << c.who;
        const auto updated = update_dataset(
            config(), *c.user, c.id, change(&DatasetChanges::query_sql, std::string("SELECT 2")));
        EXPECT_EQ(updated.has_value(), c.changes) << c.who;
        if (!c.changes) {
            EXPECT_EQ(updated.error().kind, ErrorKind::NotFound) << c.who;
            EXPECT_EQ(updated.error().message, "Dataset not found") << c.who;
        }
    }
    // A shared record has owner 0, so owner_ is an ordinary user here and is refused just like
    // other_.
    for (const auto* user : {&other_, &owner_}) {
        const auto deleted = delete_dataset(config(), *user, shared);
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error().kind, ErrorKind::NotFound);
    }
    // Checked before the superuser's delete, since afterwards a row wrongly removed by a refused
    // call could not be told apart.
    EXPECT_TRUE(exists(shared));
    EXPECT_TRUE(delete_dataset(config(), root_, shared));
    EXPECT_FALSE(exists(shared));
}

TEST_F(Datasets, ADatasetIsBoundOnlyToADataSourceItsAuthorMayUse) {
    const auto mine = add_source(owner_.id), theirs = add_source(other_.id), open = add_source(0);
    struct Case {
        std::int64_t source;
        bool accepted;
    };
    // The author's own source and a shared one are accepted. Another user's source, 0 and an
    // unknown id are refused with one and the same message, so the answer does not tell a foreign
    // source from a missing one.
    const Case cases[] = {{mine, true}, {open, true}, {theirs, false}, {0, false}, {999, false}};
    // One dataset serves all rounds, so each update starts from the name and source that the last
    // accepted round left.
    const auto moved = add_dataset(mine, owner_.id, "moved");
    for (const auto& c : cases) {
        // The empty name keeps the datasets created in successive rounds from clashing, because an
        // empty name is exempt from the rule of one dataset per name.
        const auto created =
            create_dataset(config(), owner_, draft(c.source, ""), NewOwner::Caller);
        EXPECT_EQ(created.has_value(), c.accepted) << c.source;
        // The source id makes the name different in each round, for example "moved onto 999", so a
        // name left by an earlier round cannot pass for this one.
        const auto renamed = "moved onto " + std::to_string(c.source);
        // Name and source change in one call. A valid new name must then be held back when the
        // source beside it is refused.
        const auto updated = update_dataset(config(), owner_, moved, [&] {
            auto moving = change(&DatasetChanges::name, renamed);
            moving.data_source_id = c.source;
            return moving;
        }());
        EXPECT_EQ(updated.has_value(), c.accepted) << c.source;
        if (c.accepted) {
            EXPECT_EQ(name(moved), renamed);
        } else {
            EXPECT_EQ(created.error().kind, ErrorKind::Refused);
            EXPECT_EQ(created.error().message, "Data source not found");
            EXPECT_EQ(updated.error().message, "Data source not found");
            // A refused change writes none of its columns.
            EXPECT_NE(name(moved), renamed);
        }
    }
}

TEST_F(Datasets, CreationGivesTheOwnerAndTheDefaults) {
    const auto source = add_source(0);
    // The same caller creates both datasets; only the NewOwner argument decides between the
    // caller's id and 0.
    for (const auto [owner, expected] :
         {std::pair{NewOwner::Caller, owner_.id}, std::pair{NewOwner::Shared, std::int64_t{0}}}) {
        const auto created = create_dataset(config(), owner_, draft(source, ""), owner);
        ASSERT_TRUE(created) << created.error().message;
        EXPECT_EQ(count("SELECT owner_id FROM datasets WHERE id=?1", created->id), expected);
        EXPECT_EQ(text("SELECT return_type || params_json FROM datasets WHERE id=?1", created->id),
                  "multi_row[]");
    }
}

TEST_F(Datasets, ANameNamesOneDatasetOfItsScope) {
    const auto source = add_source(0);
    const auto first = create_dataset(config(), owner_, draft(source, "sales"), NewOwner::Caller);
    ASSERT_TRUE(first);
    const auto second = create_dataset(config(), owner_, draft(source, "sales"), NewOwner::Caller);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, ErrorKind::Refused);
    EXPECT_EQ(second.error().message, "Dataset 'sales' already exists");
    // Another user's scope does not meet the owner's private name.
    EXPECT_TRUE(create_dataset(config(), other_, draft(source, "sales"), NewOwner::Caller));
    // A second dataset in the owner's own scope, so that renaming it to "sales" meets the first
    // one.
    const auto other = create_dataset(config(), owner_, draft(source, "other"), NewOwner::Caller);
    ASSERT_TRUE(other);
    struct Case {
        const char* name;
        SqlArg value;
        bool accepted;
    };
    // The cases run in this order on one row. The refused first rename leaves the name "other",
    // which lets the second case test that a dataset does not clash with itself.
    const Case cases[] = {
        {"taken", std::string("sales"), false},
        {"its own name", std::string("other"), true},
        {"empty, never a marker's name", std::string(), true},
        {"a number is no name to check", std::int64_t{5}, true},
    };
    for (const auto& c : cases) {
        const auto renamed =
            update_dataset(config(), owner_, other->id, change(&DatasetChanges::name, c.value));
        EXPECT_EQ(renamed.has_value(), c.accepted) << c.name;
    }
    // Two empty names stand side by side.
    EXPECT_TRUE(create_dataset(config(), owner_, draft(source, ""), NewOwner::Caller));
    // The name was already used by the line before, so this call is the one that would fail if
    // empty names were compared.
    EXPECT_TRUE(create_dataset(config(), owner_, draft(source, ""), NewOwner::Caller));
}

TEST_F(Datasets, TemplatesAndAppReportsBlockTheDelete) {
    const auto source = add_source(0);
    const auto id = add_dataset(source, owner_.id, "sales");
    // Expects a refusal that states exactly this many references, and that the row survives it.
    // Each call leaves the dataset in place for the next step, so the expected number grows as
    // references are added.
    const auto refused = [&](std::int64_t references) {
        const auto deleted = delete_dataset(config(), owner_, id);
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error().kind, ErrorKind::Refused);
        EXPECT_EQ(deleted.error().message, "This dataset is referenced by " +
                                               std::to_string(references) +
                                               " reports and cannot be deleted");
        EXPECT_TRUE(exists(id));
    };
    // With id 1 the lists below read ["1"], [1, [1, "x"] and {}: a quoted id, an unclosed list, a
    // list with a foreign element and no list at all.
    const auto ids = std::to_string(id);
    // What a run would not read as a list of ids names nothing.
    for (const auto& unread : {"[\"" + ids + "\"]", "[" + ids, "[" + ids + ", \"x\"]", "{}"s}) {
        add_template(unread);
    }
    // The id stands twice in this list, yet the template counts once. The four unreadable rows are
    // still stored, so a total of 1 also shows that none of them counted.
    add_template("[" + ids + ", 0, " + ids + "]");
    refused(1);
    // A template whose markers read the dataset by its name, as its owner's run finds it.
    std::ofstream(dir_ / "marked.txt") << "Total: {% sales.x %}\n";
    // The id list is empty, so only the marker in the file can lead to the dataset. The temporary
    // stream above has already closed the file, so its text is complete when the service reads it.
    add_template("[]", "marked.txt", owner_.id);
    refused(2);
    {
        // The block ends the guard's life before the service uses the same database again.
        // last_insert_id() is evaluated before the second insert runs, so it is still the group's
        // id.
        auto guard = db();
        ASSERT_TRUE(guard.execute("INSERT INTO report_groups(name) VALUES ('g')"));
        ASSERT_TRUE(
            guard.execute("INSERT INTO app_reports(group_id,name,dataset_id) VALUES (?1,'r',?2)",
                          {guard.last_insert_id(), id}));
    }
    // Two templates and one app report: both kinds of reference go into one total.
    refused(3);
    {
        auto guard = db();
        ASSERT_TRUE(guard.execute("DELETE FROM report_templates"));
        ASSERT_TRUE(guard.execute("DELETE FROM app_reports"));
    }
    // The same caller and id as in the refusals, so only the removed references can explain the
    // success.
    EXPECT_TRUE(delete_dataset(config(), owner_, id));
    EXPECT_FALSE(exists(id));
}

TEST_F(Datasets, ParameterRowsAreReplacedWholeAndGoWithTheDataset) {
    const auto id = add_dataset(add_source(0), owner_.id);
    std::vector<store::DatasetParamRow> rows(2);
    // The rows are given in reverse, "b" with order 2 before "a" with order 1, so reading "a"
    // first shows that the listing does not just follow insertion.
    rows[0].param_key = "b";
    rows[0].sort_order = 2;
    rows[1].param_key = "a";
    rows[1].sort_order = 1;
    ASSERT_TRUE(replace_dataset_param_rows(config(), id, rows));
    auto stored = dataset_param_rows(config(), id);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 2u);
    EXPECT_EQ((*stored)[0].fields.param_key, "a");
    // Keeps only "b". A replacement that added to the stored rows would leave three instead of
    // one.
    rows.resize(1);
    ASSERT_TRUE(replace_dataset_param_rows(config(), id, rows));
    EXPECT_EQ(dataset_param_rows(config(), id)->size(), 1u);
    // Rows for a dataset that does not exist are the database's refusal, and nothing is kept.
    const auto orphan = replace_dataset_param_rows(config(), 999, rows);
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error().kind, ErrorKind::Failure);
    EXPECT_TRUE(dataset_param_rows(config(), 999)->empty());
    ASSERT_TRUE(delete_dataset(config(), owner_, id));
    // One row was still stored before the delete, so zero here is the work of the delete itself.
    EXPECT_EQ(count("SELECT COUNT(*) FROM dataset_params WHERE dataset_id=?1", id), 0);
}

}  // namespace
}  // namespace tbn::service
