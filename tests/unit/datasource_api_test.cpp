/*
 * Checks the rules for stored data sources: how a row becomes connection settings or JSON, which
 * SQLite paths are refused, how a request body becomes an UPDATE, and who may use or change a
 * record. Row tests select literal values from an in-memory database, so each case controls the
 * exact storage class of a column. Two small wrappers pass service errors through service_failure,
 * which lets the tests compare the status and detail of the API's answer.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>

#include "api/record_access.h"
#include "api/record_json.h"
#include "api/record_statements.h"
#include "api/service_errors.h"
#include "service/connection_settings.h"

namespace tbn::api {
namespace {

using service::connection_settings_from_row;

// The services' answers as the routes give them.
std::expected<ConnectionSettings, ApiError> load_dataset_connection(store::Db& db,
                                                                    std::int64_t id) {
    auto loaded = service::load_dataset_connection(db, id);
    if (!loaded) return service_failure(loaded.error());
    // Moves the settings out of the result instead of copying their strings.
    return *std::move(loaded);
}
std::expected<void, ApiError> refuse_config_db_source(const ConnectionSettings& settings) {
    // The path of the configuration database is handed in here, so the tests name only the
    // settings to be judged.
    auto refused = service::refuse_config_db_source(settings, store::data_dirs().db);
    if (!refused) return service_failure(refused.error());
    return {};
}

// Gives every test an empty database of its own: an in-memory SQLite database lives only as long
// as its connection, and the fixture is built anew for each test.
class InMemoryDb : public testing::Test {
  protected:
    static store::OwnConnection open() {
        sqlite3* handle = nullptr;
        sqlite3_open(":memory:", &handle);
        // The raw handle passes into the OwnConnection, so the tests never close it themselves.
        return store::OwnConnection(store::Connection(handle));
    }
    // Returns the statement already standing on its first row, ready for the row readers. A failed
    // step and a result without rows both count as a test failure, through value_or(false).
    store::Statement row(std::string_view sql) {
        auto statement = db_.prepare(sql);
        EXPECT_TRUE(statement.has_value()) << sql;
        EXPECT_TRUE(statement->step().value_or(false));
        return *std::move(statement);
    }
    store::OwnConnection db_ = open();
};

using ConnectionSettingsRows = InMemoryDb;

TEST_F(ConnectionSettingsRows, ANullTheKindDoesNotUseReadsAsEmpty) {
    // The columns are read by position: kind, host, port, user, password, database, file path.
    // SQLite needs only the kind and the path, so the NULL port reads as 0 and the NULL texts as
    // empty.
    auto statement = row("SELECT 'sqlite',NULL,NULL,NULL,NULL,NULL,'/f.db'");
    auto settings = connection_settings_from_row(statement);
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->db_type, "sqlite");
    EXPECT_EQ(settings->host, "");
    EXPECT_EQ(settings->port, 0);
    EXPECT_EQ(settings->password, "");
    // A network kind is the reverse: host and port are given, and NULL in the rest, file path
    // included, is accepted.
    auto network = row("SELECT 'mysql','h',1,NULL,NULL,NULL,NULL");
    settings = connection_settings_from_row(network);
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->user, "");
    EXPECT_EQ(settings->file_path, "");
}

// An empty host would reach this machine, an empty SQLite path a temporary database.
TEST_F(ConnectionSettingsRows, ANullTheKindNeedsIsUnreadable) {
    // Each row lacks one thing its kind can't do without: the host, the port, the file path, and
    // last the kind itself.
    for (const char* sql :
         {"SELECT 'mysql',NULL,3306,'u','p','d',''", "SELECT 'postgresql','h',NULL,'u','p','d',''",
          "SELECT 'sqlite','','',NULL,NULL,NULL,NULL", "SELECT NULL,'h',1,'u','p','d','f'"}) {
        auto statement = row(sql);
        EXPECT_FALSE(connection_settings_from_row(statement).has_value()) << sql;
    }
}

TEST_F(ConnectionSettingsRows, PortsByStorageClass) {
    struct Case {
        const char* port;
        std::optional<std::int64_t> expected;
    };
    // Text and real ports count when they stand for a whole number, so '+7' gives 7 and 3306.0
    // gives 3306. A fraction, other characters or a blob make the whole row unreadable, rather
    // than leaving the port at 0.
    const Case cases[] = {{"3306", 3306},
                          {"'5432'", 5432},
                          {"'+7'", 7},
                          {"'33 06'", std::nullopt},
                          {"'abc'", std::nullopt},
                          {"3306.5", std::nullopt},
                          {"3306.0", 3306},
                          {"X'01'", std::nullopt}};
    for (const auto& c : cases) {
        // The port is pasted in as SQL, so the quotes inside a case decide its storage class: 3306
        // is an integer, '5432' a text, X'01' a blob.
        auto statement = row(std::string("SELECT 'mysql','h',") + c.port + ",'u','p','d','f'");
        auto settings = connection_settings_from_row(statement);
        EXPECT_EQ(settings.has_value(), c.expected.has_value()) << c.port;
        // The values are compared only when both sides have one; the line above has already
        // reported a mismatch in presence.
        if (settings && c.expected) {
            EXPECT_EQ(settings->port, *c.expected) << c.port;
        }
    }
}

TEST_F(ConnectionSettingsRows, PlainStoredPasswordIsUsedUnchanged) {
    auto statement = row("SELECT 'mysql','h',1,'u','not-a-token','d','f'");
    // A password stored as plain text must keep working, so text that is no token is handed on as
    // it is and doesn't fail the row.
    EXPECT_EQ(connection_settings_from_row(statement)->password, "not-a-token");
}

TEST_F(ConnectionSettingsRows, MissingRecordIsTheAssociatedSourceError) {
    ASSERT_TRUE(
        db_.exec_script("CREATE TABLE datasource_configs(id INTEGER PRIMARY KEY, db_type "
                        "TEXT, host TEXT, port INTEGER, user TEXT, password TEXT, "
                        "database TEXT, file_path TEXT)"));
    // The table exists but is empty, so this is a missing record and not a failed query.
    const auto missing = load_dataset_connection(db_, 9);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().status, 400);
    EXPECT_EQ(missing.error().detail, "Associated data source not found");

    // Record 9 now exists, but its NULL host and port make it unreadable. The caller gets the same
    // answer as for a missing record.
    ASSERT_TRUE(
        db_.execute("INSERT INTO datasource_configs VALUES (9,'pg',NULL,NULL,'u','','d','')"));
    EXPECT_EQ(load_dataset_connection(db_, 9).error().detail, "Associated data source not found");
    // An empty host and port 0 are enough to load the record: NULL is what makes it unreadable,
    // not emptiness.
    ASSERT_TRUE(db_.execute("UPDATE datasource_configs SET host='',port=0 WHERE id=9"));
    EXPECT_EQ(load_dataset_connection(db_, 9)->host, "");
}

TEST_F(ConnectionSettingsRows, RecordJsonHasNoPasswordAndFollowsStorageClasses) {
    // The values are picked for their storage classes. 9e999 overflows to infinity, which JSON
    // can't hold, and X'41' is a blob; both come out as null. The real 2.5 stays a number even
    // though the column is a description.
    auto statement =
        row("SELECT 1 AS id,'n' AS name,'mysql' AS db_type,NULL AS host,9e999 AS port,'u' AS user,"
            "'secret' AS password,'d' AS database,X'41' AS file_path,'' AS extra_params,2.5 AS "
            "description,0 AS owner_id,'2024-05-01 10:00:00' AS created_at,'x' AS updated_at");
    auto stored = store::read_data_source_row(statement);
    ASSERT_TRUE(stored.has_value());
    // The password was selected, yet no member carries it. Comparing the dumped text also fixes
    // the order of the members.
    EXPECT_EQ(stored_row_json(*stored).dump(),
              R"({"id":1,"name":"n","db_type":"mysql","host":null,"port":null,"user":"u",)"
              R"("database":"d","file_path":null,"extra_params":"","description":2.5,)"
              R"("owner_id":0,"created_at":"2024-05-01 10:00:00","updated_at":"x"})");
}

TEST_F(ConnectionSettingsRows, RecordJsonFailsWithoutAListedColumn) {
    // A row that lacks expected columns is an error; they are not filled in as null.
    auto statement = row("SELECT 1 AS id");
    EXPECT_FALSE(store::read_data_source_row(statement).has_value());
}

TEST(ConfigDbGuard, RefusesTheConfigurationFileForSqliteKindsOnly) {
    // Taken from the same place as the path in the wrapper above, so the cases hold wherever the
    // data directory lies.
    const auto config = store::data_dirs().db.string();
    struct Case {
        const char* kind;
        std::string path;
        bool refused;
    };
    // The "-wal" file is SQLite's write-ahead log and part of the database, so it is refused too.
    // A path that merely begins like the configuration file is allowed, and for a network kind the
    // path doesn't count.
    const Case cases[] = {{"sqlite", config, true},
                          {"SQLite", config, true},
                          {"sqlite", config + "-wal", true},
                          {"mysql", config, false},
                          {"sqlite", config + ".other", false}};
    for (const auto& c : cases) {
        ConnectionSettings settings;
        settings.db_type = c.kind;
        settings.file_path = c.path;
        const auto answer = refuse_config_db_source(settings);
        EXPECT_EQ(!answer.has_value(), c.refused) << c.kind << " " << c.path;
        if (!answer) {
            EXPECT_EQ(answer.error().status, 400);
        }
    }
}

TEST(RecordUpdates, PresentKeysInFixedOrderWithTheIdLast) {
    constexpr std::array<std::string_view, 3> keys = {"name", "port", "host"};
    struct Case {
        const char* body;
        std::optional<std::string> sql;
        std::size_t args;
    };
    // The order comes from keys, not from the body: host stands first in the second body, yet name
    // gets ?1. The member "other" is not among the keys and is left out. A body that sets nothing
    // yields no statement at all.
    const Case cases[] = {
        {R"({"port":5})", "UPDATE t SET port=?1 WHERE id=?2", 2},
        {R"({"host":null,"name":"a","other":1})", "UPDATE t SET name=?1,host=?2 WHERE id=?3", 3},
        {R"({})", std::nullopt, 0},
        {R"([1,2])", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        auto update = present_assignments(Json::parse(c.body), keys);
        // finish also appends the id to args, so the count must be taken after it: one port and
        // the id make 2. Without assignments it adds nothing and args stays empty.
        EXPECT_EQ(update.finish("t", 42), c.sql) << c.body;
        EXPECT_EQ(update.args.size(), c.args) << c.body;
        if (c.args > 0) {
            EXPECT_EQ(std::get<std::int64_t>(update.args.back()), 42);
        }
    }
    // In keys, port comes before host, so 1.5 is args[0] and the null is args[1]. A JSON null is
    // bound as a value and not skipped like an absent key.
    auto update = present_assignments(Json::parse(R"({"host":null,"port":1.5})"), keys);
    EXPECT_TRUE(std::holds_alternative<double>(update.args[0]));
    EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(update.args[1]));
}

TEST(RecordUpdates, IntegerMembersOnlyFromJsonIntegersInRange) {
    struct Case {
        const char* body;
        std::optional<std::int64_t> expected;
    };
    // 9223372036854775807 is the largest signed 64-bit integer; one more is refused and does not
    // wrap round to a negative. The JSON type decides, so 3.0 is refused although it is whole,
    // unlike the stored port 3306.0 above.
    const Case cases[] = {
        {R"({"v":3})", 3},
        {R"({"v":-5})", -5},
        {R"({"v":9223372036854775807})", std::numeric_limits<std::int64_t>::max()},
        {R"({"v":9223372036854775808})", std::nullopt},
        {R"({"v":"3"})", std::nullopt},
        {R"({"v":3.0})", std::nullopt},
        {R"({"v":true})", std::nullopt},
        {R"({"v":null})", std::nullopt},
        {R"({})", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(int_member(Json::parse(c.body), "v"), c.expected) << c.body;
}

store::AuthUser user(std::int64_t id, bool superuser) {
    store::AuthUser u;
    u.id = id;
    u.is_superuser = superuser;
    return u;
}

TEST(RecordAccess, OwnerSuperuserOrSharedRecord) {
    const store::AuthUser owner = user(7, false), other = user(8, false), root = user(1, true);
    EXPECT_TRUE(may_use_record(owner, 7));
    EXPECT_FALSE(may_use_record(other, 7));
    EXPECT_TRUE(may_use_record(root, 7));
    // Owner 0 marks a shared record, which user 8 may use. No other number has that meaning, so -1
    // in the next line is just a foreign owner.
    EXPECT_TRUE(may_use_record(other, 0));
    EXPECT_FALSE(may_use_record(other, -1));
}

TEST(RecordAccess, SharedRecordsAreChangedBySuperusersOnly) {
    const store::AuthUser owner = user(7, false), other = user(8, false), root = user(1, true);
    const store::AuthUser nobody = user(0, false);  // owner 0 is shared, never this user's own
    EXPECT_TRUE(may_change_record(owner, 7));
    EXPECT_FALSE(may_change_record(other, 7));
    EXPECT_TRUE(may_change_record(root, 7));
    // Using and changing differ here: the same user may use this shared record but not alter it.
    EXPECT_FALSE(may_change_record(other, 0));
    // Comparing ids alone would match user 0 with owner 0 and let the change through.
    EXPECT_FALSE(may_change_record(nobody, 0));
    EXPECT_TRUE(may_change_record(root, 0));
    EXPECT_FALSE(may_change_record(other, -1));
}

}  // namespace
}  // namespace tbn::api
