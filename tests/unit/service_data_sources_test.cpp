// The administration of data sources as both route families use it: who may read, change, test
// and delete a record, the stored password that stays with its target, the configuration
// database no record may name, and the datasets that block a delete.
#include <gtest/gtest.h>

#include "auth/stored_connection.h"
#include "service/data_sources.h"
#include "service_records_env.h"
#include "util/value.h"

namespace tbn::service {
namespace {

// A change of one column.
SourceChanges change(std::optional<SqlArg> SourceChanges::*column, SqlArg value) {
    // All other members stay unset, which leaves their columns alone in an update. The pointer to
    // member picks the column, so change(&SourceChanges::port, std::int64_t{5433}) touches the
    // port and nothing else.
    SourceChanges changes;
    changes.*column = std::move(value);
    return changes;
}
// Adds a password to a change already made, so that a case can alter the target and its password
// in one update.
SourceChanges with_password(SourceChanges changes, std::string password) {
    changes.password = std::move(password);
    return changes;
}
// Every other setting keeps its default, which is enough for a file database or for a kind that is
// refused by its name.
ConnectionSettings settings_of(std::string kind, std::string file_path = "") {
    ConnectionSettings settings;
    settings.db_type = std::move(kind);
    settings.file_path = std::move(file_path);
    return settings;
}

// password() gives the column as stored and plain_password() the deciphered text. Together they
// tell a sealed password from one kept in the clear or lost.
class DataSources : public testing::ServiceRecords {
  protected:
    std::string password(std::int64_t id) {
        return text("SELECT password FROM datasource_configs WHERE id=?1", id);
    }
    std::string plain_password(std::int64_t id) {
        auto guard = db();
        auto settings = load_connection_settings(guard, id);
        // The placeholder makes a failed load show up as a plain mismatch in the comparison
        // instead of reading through an error.
        return settings ? settings->password : "<unreadable>";
    }
    static std::string column(const store::StoredRow& row, std::string_view name) {
        for (const auto& cell : row) {
            if (cell.column == name) return value_to_text(cell.value);
        }
        // A missing column must differ from an empty value, because one test requires that the
        // password column is not in the row at all.
        return "<absent>";
    }
};

TEST_F(DataSources, OwnersSuperusersAndSharedRecords) {
    // Owner 0 marks a shared record, which belongs to no user.
    const auto own = add_source(owner_.id), shared = add_source(0);
    // Each case carries two expectations: uses covers reading the record and listing its tables,
    // and changes covers testing and updating it.
    for (const auto& c : access_cases(own, shared)) {
        const auto read = read_data_source(config(), *c.user, c.id);
        EXPECT_EQ(read.has_value(), c.uses) << c.who;
        // A record the user may not read answers as not found, so the error kind does not give
        // away that it exists.
        if (!read) EXPECT_EQ(read.error().kind, ErrorKind::NotFound) << c.who;
        const auto tables = stored_source_tables(config(), *c.user, c.id);
        EXPECT_EQ(tables.has_value(), c.uses) << c.who;
        const auto tested = test_stored_source(config(), *c.user, c.id);
        // Testing a stored connection takes the right to change the record; being allowed to read
        // it is not enough.
        EXPECT_EQ(tested.has_value(), c.changes) << c.who;
        const auto updated = update_data_source(
            config(), *c.user, c.id, change(&SourceChanges::name, std::string("renamed")));
        EXPECT_EQ(updated.has_value(), c.changes) << c.who;
        if (!c.changes) {
            EXPECT_EQ(updated.error().kind, ErrorKind::NotFound) << c.who;
            EXPECT_EQ(updated.error().message, "Data source not found") << c.who;
        }
    }
    // Refused changes left the records as they were; allowed ones wrote.
    EXPECT_EQ(text("SELECT name FROM datasource_configs WHERE id=?1", own), "renamed");
    // Every refused delete keeps the record; the allowed one removes it.
    for (const auto* user : {&other_, &owner_}) {
        // The shared record has owner 0, so owning another record gives no right to delete this
        // one. Only the superuser below succeeds.
        const auto deleted = delete_data_source(config(), *user, shared);
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error().kind, ErrorKind::NotFound);
    }
    EXPECT_TRUE(delete_data_source(config(), root_, shared));
    EXPECT_EQ(count("SELECT COUNT(*) FROM datasource_configs WHERE id=?1", shared), 0);
}

TEST_F(DataSources, TheStoredSqliteFileIsTestedAndListed) {
    const auto id = add_source(owner_.id);
    const auto tested = test_stored_source(config(), owner_, id);
    ASSERT_TRUE(tested) << tested.error().message;
    EXPECT_TRUE(*tested);
    const auto tables = stored_source_tables(config(), owner_, id);
    // The listing has two layers, and both are checked before the double dereference; the && keeps
    // the inner one from being read when the outer one is an error.
    ASSERT_TRUE(tables && *tables);
    EXPECT_EQ(**tables, std::vector<std::string>{"items"});
}

TEST_F(DataSources, CreationSealsThePasswordAndGivesTheOwner) {
    // The host lies in the reserved .example domain, where no server answers, so creation has to
    // succeed without connecting.
    ConnectionSettings settings{.db_type = "postgresql",
                                .host = "db.example",
                                .port = 5432,
                                .user = "u",
                                .password = "secret",
                                .database = "d",
                                .file_path = ""};
    const NewSource source{.name = "n", .settings = settings, .description = "about"};
    // The caller is the same in both rounds; the NewOwner argument alone decides between the
    // caller's id and 0.
    for (const auto [owner, expected] :
         {std::pair{NewOwner::Caller, owner_.id}, std::pair{NewOwner::Shared, std::int64_t{0}}}) {
        const auto created = create_data_source(config(), owner_, source, owner);
        ASSERT_TRUE(created) << created.error().message;
        EXPECT_EQ(column(created->row, "owner_id"), std::to_string(expected));
        // The returned row leaves the password column out altogether, even in its sealed form.
        EXPECT_EQ(column(created->row, "password"), "<absent>");
        EXPECT_EQ(column(created->row, "id"), std::to_string(created->id));
        // Three checks are needed together: the stored text is not the plain password, it is not
        // empty, and it deciphers to what was given.
        EXPECT_NE(password(created->id), "secret");
        EXPECT_FALSE(password(created->id).empty());
        EXPECT_EQ(plain_password(created->id), "secret");
    }
}

TEST_F(DataSources, APasswordStaysOnlyWithItsTarget) {
    struct Case {
        const char* name;
        SourceChanges changes;
        std::string expected;  // the deciphered password afterwards
    };
    // Every record starts as "postgresql" with the password "old". Another kind, host or port
    // clears it, unless the same change brings a new password. The kind is compared without regard
    // to case, so "PostgreSQL" is no new target, and an empty password counts as none given, so
    // "old" stays.
    const Case cases[] = {
        {"rename", change(&SourceChanges::name, std::string("renamed")), "old"},
        {"same kind in capitals", change(&SourceChanges::db_type, std::string("PostgreSQL")),
         "old"},
        {"other kind", change(&SourceChanges::db_type, std::string("mysql")), ""},
        {"other host", change(&SourceChanges::host, std::string("evil.example")), ""},
        {"other port", change(&SourceChanges::port, std::int64_t{5433}), ""},
        {"empty password keeps", with_password(SourceChanges{}, ""), "old"},
        {"other host with its password",
         with_password(change(&SourceChanges::host, std::string("new.example")), "new"), "new"},
    };
    for (const auto& c : cases) {
        // A fresh record for each case, so that a password cleared by one change cannot affect the
        // next.
        const auto id = add_source(owner_.id, "postgresql", "old");
        const auto updated = update_data_source(config(), owner_, id, c.changes);
        ASSERT_TRUE(updated) << c.name << ": " << updated.error().message;
        EXPECT_EQ(plain_password(id), c.expected) << c.name;
        // Only the last case expects "new". Its column must hold something else, since a password
        // that arrives with an update is sealed as well.
        if (c.expected == "new") EXPECT_NE(password(id), "new") << "stored sealed";
    }
}

TEST_F(DataSources, TheConfigurationDatabaseIsNeverATarget) {
    const auto config_db = (dir_ / "tabulon.db").string();
    const auto settings = settings_of("sqlite", config_db);
    // The condition id>0 takes in the whole table while still giving the helper its one bound
    // value.
    const auto before = count("SELECT COUNT(*) FROM datasource_configs WHERE id>?1", 0);
    const auto created = create_data_source(
        config(), owner_, NewSource{.name = "n", .settings = settings, .description = ""},
        NewOwner::Caller);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().kind, ErrorKind::Refused);
    EXPECT_EQ(count("SELECT COUNT(*) FROM datasource_configs WHERE id>?1", 0), before);

    const auto id = add_source(owner_.id);
    // The change pairs the forbidden path with a harmless new name. If the update were applied in
    // part, the name would show it.
    auto moved = change(&SourceChanges::file_path, config_db);
    moved.name = std::string("moved");
    const auto updated = update_data_source(config(), owner_, id, moved);
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().kind, ErrorKind::Refused);
    // The refusal rolled the whole change back.
    EXPECT_EQ(text("SELECT name FROM datasource_configs WHERE id=?1", id), "s");
    // Both values are those that add_source wrote, so neither the name nor the stored password has
    // been touched.
    EXPECT_EQ(text("SELECT password FROM datasource_configs WHERE id=?1", id), "sealed");
}

TEST_F(DataSources, KindsWithoutAConnectorAreNamedInTheTest) {
    // The message repeats the kind as it was given, capitals included, which "DuckDB" shows.
    for (const std::string kind : {"oracle", "DuckDB"}) {
        const auto tested = test_source_settings(settings_of(kind), {});
        ASSERT_FALSE(tested) << kind;
        EXPECT_EQ(tested.error().kind, ErrorKind::Unsupported);
        EXPECT_EQ(tested.error().message, "Unsupported database type: " + kind);
    }
    const auto id = add_source(owner_.id, "oracle");
    const auto tables = stored_source_tables(config(), owner_, id);
    ASSERT_FALSE(tables);
    // For a stored record the message leaves the kind out, unlike the test of settings above.
    EXPECT_EQ(tables.error().message, "Unsupported database type");
}

TEST_F(DataSources, DatasetsBlockTheDelete) {
    const auto id = add_source(owner_.id);
    // The two datasets have different owners and both count, so a dataset of another user blocks
    // the delete too, and the message says 2.
    add_dataset(id, owner_.id, "a");
    add_dataset(id, other_.id, "b");
    auto deleted = delete_data_source(config(), owner_, id);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().kind, ErrorKind::Refused);
    EXPECT_EQ(deleted.error().message, "This data source has 2 datasets and cannot be deleted");
    EXPECT_EQ(count("SELECT COUNT(*) FROM datasource_configs WHERE id=?1", id), 1);
    {
        // The inner block ends the guard before the service is called again on the same database.
        auto guard = db();
        ASSERT_TRUE(guard.execute("DELETE FROM datasets WHERE datasource_id=?1", {id}));
    }
    // The same call by the same user now succeeds, so the datasets alone stood in its way.
    EXPECT_TRUE(delete_data_source(config(), owner_, id));
    EXPECT_EQ(count("SELECT COUNT(*) FROM datasource_configs WHERE id=?1", id), 0);
}

}  // namespace
}  // namespace tbn::service
