// Changes to a stored data source through the one service both route families use: a password
// stays only with the target it was entered for, and only owners or superusers change a record.
#include "service/source_update.h"

#include <gtest/gtest.h>

#include "auth_test_env.h"
#include "service/record_use.h"
#include "store/data_sources.h"
#include "store/rows.h"

namespace tbn::service {
namespace {

// Checks how an update treats the stored password, how an unknown id is reported, and who may
// change shared and owned records. The fixture inserts rows straight into the config database with
// a known target and the password text 'sealed', and reads that column back with plain SQL. In
// between, the tests call update_source_settings inside a transaction they open themselves.
class SourceUpdate : public testing::ConfigDbFixture {
  protected:
    // Owner 0, the default, makes a shared record; the last test relies on this.
    std::int64_t add_source(const std::string& kind, std::int64_t owner = 0) {
        auto guard = db();
        EXPECT_TRUE(guard.execute(
            "INSERT INTO datasource_configs(name,db_type,host,port,password,file_path,owner_id) "
            "VALUES ('s',?1,'db.example',5432,'sealed','/x.db',?2)",
            {kind, owner}));
        return guard.last_insert_id();
    }
    // When the query yields no value the result is "?", which no case expects, so a lost row can't
    // pass for a cleared password.
    std::string password(std::int64_t id) {
        return query_text("SELECT password FROM datasource_configs WHERE id=?1", {id})
            .value_or("?");
    }
};

TEST_F(SourceUpdate, APasswordStaysOnlyWithItsTarget) {
    struct Case {
        std::string kind;
        std::vector<std::pair<std::string, SqlArg>> changes;
        bool brings_password;
        std::string expected;
    };
    // Rows start as db.example:5432. Only a real change of target counts: the text "5432" matches
    // the stored number and "PostgreSQL" matches "postgresql", so both keep the password, while a
    // null host clears it. For sqlite a new file_path and host keep it, but a new db_type does
    // not.
    const Case cases[] = {
        {"postgresql", {{"name", std::string("renamed")}}, false, "sealed"},
        {"postgresql", {{"host", std::string("db.example")}}, false, "sealed"},
        {"postgresql", {{"host", std::string("evil.example")}}, false, ""},
        {"postgresql", {{"port", std::int64_t{5433}}}, false, ""},
        {"postgresql", {{"port", std::string("5432")}}, false, "sealed"},
        {"postgresql", {{"host", nullptr}}, false, ""},
        {"postgresql", {{"db_type", std::string("PostgreSQL")}}, false, "sealed"},
        {"postgresql", {{"db_type", std::string("mysql")}}, false, ""},
        {"postgresql",
         {{"host", std::string("new.example")}, {"password", std::string("new")}},
         true,
         "new"},
        {"sqlite",
         {{"file_path", std::string("/y.db")}, {"host", std::string("h")}},
         false,
         "sealed"},
        {"sqlite", {{"db_type", std::string("mssql")}}, false, ""},
    };
    for (const auto& c : cases) {
        // A new row for each case keeps one case's changes out of the next.
        const auto id = add_source(c.kind);
        store::UpdateStatement update;
        for (const auto& [column, value] : c.changes) update.assign(column, value);
        {
            // The inner block ends the transaction and the guard before the password is read back.
            auto guard = db();
            store::Transaction transaction(guard);
            ASSERT_TRUE(transaction.begun());
            ASSERT_TRUE(
                update_source_settings(transaction, id, std::move(update), c.brings_password));
            ASSERT_TRUE(transaction.commit());
        }
        EXPECT_EQ(password(id), c.expected) << c.kind << " " << c.changes.front().first;
    }
}

TEST_F(SourceUpdate, AMissingRecordIsNotFound) {
    auto guard = db();
    store::Transaction transaction(guard);
    ASSERT_TRUE(transaction.begun());
    store::UpdateStatement update;
    update.assign("name", std::string("x"));
    // The change itself is ordinary, so the unknown id is what must fail; checking the kind tells
    // this from other errors.
    const auto result = update_source_settings(transaction, 999, std::move(update), false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::NotFound);
}

TEST_F(SourceUpdate, SharedRecordsAreChangedBySuperusersOnly) {
    const auto alice = add_user("alice", role_id("operator"));
    const auto root = add_user("root", role_id("admin"), true, true);
    const auto shared = add_source("sqlite", 0), own = add_source("sqlite", alice);
    store::AuthUser operator_user, superuser;
    operator_user.id = alice;
    superuser.id = root;
    superuser.is_superuser = true;
    auto guard = db();
    const auto kind = store::OwnedRecord::DataSource;
    // Using and changing differ here: an operator may use a shared record but change only an owned
    // one.
    EXPECT_EQ(can_use_record(guard, operator_user, kind, shared), true);
    EXPECT_EQ(can_change_record(guard, operator_user, kind, shared), false);
    EXPECT_EQ(can_change_record(guard, operator_user, kind, own), true);
    EXPECT_EQ(can_change_record(guard, superuser, kind, shared), true);
    // Superuser rights don't turn a missing record into a changeable one.
    EXPECT_EQ(can_change_record(guard, superuser, kind, 999), false);
}

}  // namespace
}  // namespace tbn::service
