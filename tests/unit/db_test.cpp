/*
 * Exercises the configuration store against real SQLite databases, mostly through a fixture that
 * gives each test a fresh file with its tables created and its roles seeded. Tests take the shared
 * connection with lock_db and read results back with the single-value query helpers, so the SQL
 * state itself is what gets checked. The later tests add a second connection and a second thread,
 * and there the scopes matter: a guard holds the lock until it is destroyed, and a Transaction
 * ends without effect unless commit was called. The last test needs no file and runs in memory.
 */
#include "store/db.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "store/rows.h"
#include "store/schema.h"
#include "store/settings.h"

namespace tbn {
namespace {

// Owns the directory and the shared connection of one test. GoogleTest builds a new fixture object
// for each test, so no rows carry over from one test to the next.
class ConfigDbTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name together keep test processes running side by side, and
        // tests within one process, out of each other's directories.
        dir_ = std::filesystem::temp_directory_path() /
               ("tbn_db_test_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted run with the same process id and test name may have left. A
        // directory that does not exist is no error for remove_all.
        std::filesystem::remove_all(dir_);
        // Nothing here creates dir_ or "nested", so opening the database has to create the missing
        // parent directories itself.
        shared_ = store::open_config_db(dir_ / "nested" / "tabulon.db");
        // The guard ends with SetUp and frees the lock. Kept any longer, it would make the test
        // body's own lock_db wait. The tables have to exist before the roles can be inserted.
        auto db = store::lock_db(*shared_);
        store::create_config_tables(db);
        store::seed_roles(db);
    }
    void TearDown() override {
        // Closes the connection before the directory goes, so that SQLite no longer has the
        // database or its WAL side files open when they are deleted.
        shared_.reset();
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
    std::unique_ptr<store::SharedDb> shared_;
};

TEST_F(ConfigDbTest, CreatesFourteenTablesAndThreeRoles) {
    auto db = store::lock_db(*shared_);
    // Names starting with sqlite_ are SQLite's own, such as the sqlite_sequence table it adds for
    // AUTOINCREMENT, and are left out so that 14 counts the schema's tables only.
    EXPECT_EQ(
        store::query_single_int(
            db,
            "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"),
        14);
    EXPECT_EQ(store::query_single_text(db, "SELECT permissions FROM roles WHERE name='viewer'"),
              R"(["datasource:view","dataset:view","template:view","report:view"])");
    EXPECT_EQ(store::query_single_text(db, "SELECT display_name FROM roles WHERE name='admin'"),
              "Super Administrator");
    // WAL mode is stored in the database file, while foreign_keys belongs to each connection and
    // is normally off in SQLite until switched on. Both therefore have to be set up by the time
    // the database is opened and its tables are made.
    EXPECT_EQ(store::query_single_text(db, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(store::query_single_int(db, "PRAGMA foreign_keys"), 1);
}

// Creating and seeding must be repeatable on a filled database. The edited operator row keeps its
// '[]', since seeding does not overwrite a role that exists, and the deleted viewer comes back: 3
// roles, less 1, plus 1, gives 3 again.
TEST_F(ConfigDbTest, SecondStartChangesNothingAndReinsertsDeletedRoles) {
    auto db = store::lock_db(*shared_);
    ASSERT_TRUE(db.execute("UPDATE roles SET permissions='[]' WHERE name='operator'"));
    ASSERT_TRUE(db.execute("DELETE FROM roles WHERE name='viewer'"));
    store::create_config_tables(db);
    store::seed_roles(db);
    EXPECT_EQ(store::query_single_text(db, "SELECT permissions FROM roles WHERE name='operator'"),
              "[]");
    EXPECT_EQ(store::query_single_int(db, "SELECT count(*) FROM roles"), 3);
}

// Translation replaces a text only where it is a known built-in one. The operator's Chinese name
// and description become English, while 'Readers', a name given by a user, must survive.
TEST_F(ConfigDbTest, LocalisesOnlyBuiltinTexts) {
    auto db = store::lock_db(*shared_);
    ASSERT_TRUE(
        db.execute("UPDATE roles SET display_name='操作员', description='系统初始化角色' WHERE "
                   "name='operator'"));
    ASSERT_TRUE(db.execute("UPDATE roles SET display_name='Readers' WHERE name='viewer'"));
    store::localise_builtin_names(db);
    EXPECT_EQ(store::query_single_text(db, "SELECT display_name FROM roles WHERE name='operator'"),
              "Operator");
    EXPECT_EQ(store::query_single_text(db, "SELECT description FROM roles WHERE name='operator'"),
              "System initialized role");
    EXPECT_EQ(store::query_single_text(db, "SELECT display_name FROM roles WHERE name='viewer'"),
              "Readers");
}

// The owner backfill is part of seed_roles. With no user yet, the datasource keeps owner 0; once a
// user exists, the next call writes that user's id into the row.
TEST_F(ConfigDbTest, OwnerBackfillWaitsForTheFirstUser) {
    auto db = store::lock_db(*shared_);
    ASSERT_TRUE(db.execute("INSERT INTO datasource_configs(name, db_type) VALUES ('a','sqlite')"));
    store::seed_roles(db);
    EXPECT_EQ(store::query_single_int(db, "SELECT owner_id FROM datasource_configs"), 0);
    // Role 1 is there because the fixture seeded the roles. With foreign keys enforced, a user
    // could not refer to a role that does not exist.
    ASSERT_TRUE(db.execute("INSERT INTO users(username, role_id) VALUES ('first', 1)"));
    store::seed_roles(db);
    EXPECT_EQ(store::query_single_int(db, "SELECT owner_id FROM datasource_configs"),
              store::query_single_int(db, "SELECT id FROM users").value());
}

// Shows both ways a foreign key can act on a delete: removing a dataset takes its parameters with
// it, whereas a role still held by a user cannot be removed. The literal ids 1 rely on the tables
// being empty at the start of the test.
TEST_F(ConfigDbTest, ForeignKeysCascadeAndRefuse) {
    auto db = store::lock_db(*shared_);
    ASSERT_TRUE(db.execute("INSERT INTO datasource_configs(name, db_type) VALUES ('a','sqlite')"));
    ASSERT_TRUE(db.execute(
        "INSERT INTO datasets(datasource_id, name, query_sql) VALUES (1,'d','SELECT 1')"));
    ASSERT_TRUE(db.execute(
        "INSERT INTO dataset_params(dataset_id, param_key, display_name) VALUES (1,'k','K')"));
    ASSERT_TRUE(db.execute("DELETE FROM datasets WHERE id=1"));
    EXPECT_EQ(store::query_single_int(db, "SELECT count(*) FROM dataset_params"), 0);
    ASSERT_TRUE(db.execute("INSERT INTO users(username, role_id) VALUES ('u', 2)"));
    EXPECT_FALSE(db.execute("DELETE FROM roles WHERE id=2"));
}

TEST_F(ConfigDbTest, Settings) {
    auto db = store::lock_db(*shared_);
    // The fallback passed below is 7, so an expected 7 means that the text may have been refused.
    // Blanks, fractions and doubled signs do not count as integers, and the last value has 20
    // digits, beyond the 64-bit maximum of 9223372036854775807. A negative number such as -5 is
    // read as it is.
    struct Case {
        const char* stored;
        std::int64_t expected;
    } cases[] = {{" 5", 7},
                 {"12.5", 7},
                 {"", 7},
                 {"-5", -5},
                 {"+7", 7},
                 {"+-3", 7},
                 {"99999999999999999999", 7}};
    for (const auto& c : cases) {
        // All cases share the key 'k': the first one inserts the row and the later ones overwrite
        // it through the conflict clause.
        ASSERT_TRUE(
            db.execute("INSERT INTO settings(key, value) VALUES ('k', ?1) "
                       "ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                       {c.stored}));
        EXPECT_EQ(store::read_int_setting(db, "k", 7), c.expected) << c.stored;
    }
    // The default stands in for a missing row only. A row that exists is returned as stored.
    ASSERT_TRUE(db.execute("UPDATE settings SET value='' WHERE key='k'"));
    EXPECT_EQ(store::read_setting(db, "k", "dflt"), "");
    EXPECT_EQ(store::read_setting(db, "missing", "dflt"), "dflt");
}

TEST_F(ConfigDbTest, LockRollsBackATransactionLeftOpen) {
    {
        auto db = store::lock_db(*shared_);
        ASSERT_TRUE(db.exec_script("BEGIN; INSERT INTO settings(key, value) VALUES ('half', '1')"));
    }
    auto db = store::lock_db(*shared_);
    // SQLite reports 1 here outside a transaction and 0 while one is open, so this shows that the
    // end of the first guard closed the BEGIN before the lock was handed on.
    EXPECT_EQ(sqlite3_get_autocommit(db.handle()), 1);
    EXPECT_FALSE(store::query_single_text(db, "SELECT value FROM settings WHERE key='half'"));
}

// A guard moved on (as into an expected or a lent connection) holds the lock until its own end;
// the end of the one it was moved from lets nothing go.
TEST_F(ConfigDbTest, AGuardMovedOnHoldsTheLockUntilItsOwnEnd) {
    // Declared outside the block so that it outlives the guard it is moved from; the optional lets
    // the test end it at a chosen moment.
    std::optional<store::DbGuard> kept;
    {
        auto db = store::lock_db(*shared_);
        kept.emplace(std::move(db));
    }
    EXPECT_EQ(store::query_single_int(*kept, "SELECT COUNT(*) FROM roles"), 3);
    // The async policy forces a real thread. A deferred task would run only inside get, and
    // wait_for would then report deferred instead of timeout.
    auto other = std::async(std::launch::async, [this] {
        auto db = store::lock_db(*shared_);
        return store::query_single_int(db, "SELECT COUNT(*) FROM roles");
    });
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Has to come before get: this thread holds the lock that the other one is waiting for, so the
    // two would otherwise wait for each other.
    kept.reset();
    EXPECT_EQ(other.get(), 3);
}

// Relies on WAL mode, where readers go on beside a writer but only one connection can write at a
// time.
TEST_F(ConfigDbTest, OwnConnectionWritesWhileTheSharedOneReads) {
    auto own = store::OwnConnection::open(*shared_);
    ASSERT_TRUE(own) << own.error().message;
    store::Transaction writing(*own, true);
    ASSERT_TRUE(writing.begun());
    ASSERT_TRUE(own->execute("INSERT INTO settings(key, value) VALUES ('own', '1')"));
    {
        // The shared connection reads the last commit at once, the open write unseen.
        const auto start = std::chrono::steady_clock::now();
        // The guard lives in this block only. If it were still held further down, the writing
        // thread would wait for the lock instead of for the database, and get would not return.
        auto db = store::lock_db(*shared_);
        EXPECT_FALSE(store::query_single_text(db, "SELECT value FROM settings WHERE key='own'"));
        EXPECT_TRUE(store::query_single_int(db, "SELECT COUNT(*) FROM roles"));
        // A read held up by the open write would run into the busy timeout; the one-second bound
        // tells that apart from a read that goes straight through.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
    // A writer on the shared connection waits on the busy timeout until the commit.
    auto other_write = std::async(std::launch::async, [this] {
        auto db = store::lock_db(*shared_);
        return db.execute("INSERT INTO settings(key, value) VALUES ('shared', '2')").has_value();
    });
    // Gives the other thread time to reach its INSERT while the write lock is still held here.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The commit must come before get, because the other writer cannot proceed until this
    // transaction gives up the write lock.
    ASSERT_TRUE(writing.commit());
    EXPECT_TRUE(other_write.get());
    auto db = store::lock_db(*shared_);
    EXPECT_EQ(store::query_single_text(db, "SELECT value FROM settings WHERE key='own'"), "1");
    EXPECT_EQ(store::query_single_text(db, "SELECT value FROM settings WHERE key='shared'"), "2");
}

TEST_F(ConfigDbTest, OwnConnectionRolledBackLeavesNothing) {
    {
        auto own = store::OwnConnection::open(*shared_);
        ASSERT_TRUE(own);
        // Declared after the connection and so destroyed before it: the uncommitted transaction is
        // rolled back while its connection is still open.
        store::Transaction writing(*own, true);
        ASSERT_TRUE(own->execute("INSERT INTO settings(key, value) VALUES ('gone', '1')"));
    }
    auto db = store::lock_db(*shared_);
    EXPECT_FALSE(store::query_single_text(db, "SELECT value FROM settings WHERE key='gone'"));
}

// SQLite refuses a BEGIN inside an open transaction, so an inner Transaction has to join the outer
// one. It can undo its own work alone, but what it commits becomes lasting only with the outer
// commit.
TEST_F(ConfigDbTest, ATransactionInsideAnotherIsPartOfIt) {
    auto db = store::lock_db(*shared_);
    // Reads through the same connection that writes, so it also sees rows that are not committed
    // yet.
    auto value = [&](const char* key) {
        return store::query_single_text(db, "SELECT value FROM settings WHERE key=?1", {key});
    };
    {
        store::Transaction outer(db, true);
        ASSERT_TRUE(outer.begun());
        {
            store::Transaction kept(db);
            ASSERT_TRUE(kept.begun()) << kept.begun().error().message;
            ASSERT_TRUE(db.execute("INSERT INTO settings(key, value) VALUES ('kept', '1')"));
            ASSERT_TRUE(kept.commit());
        }
        {
            // Leaves its block without commit. Only 'undone' disappears; 'kept' and the outer
            // transaction stay as they were.
            store::Transaction undone(db);
            ASSERT_TRUE(undone.begun());
            ASSERT_TRUE(db.execute("INSERT INTO settings(key, value) VALUES ('undone', '1')"));
        }
        EXPECT_EQ(sqlite3_get_autocommit(db.handle()), 0);  // still the outer one's
        EXPECT_EQ(value("kept"), "1");
        EXPECT_FALSE(value("undone"));
        ASSERT_TRUE(outer.commit());
    }
    EXPECT_EQ(value("kept"), "1");
    {
        // The outer one's end without commit undoes what an inner one committed.
        store::Transaction outer(db);
        // Locals are destroyed in reverse order, so the inner transaction ends first and the outer
        // one, never committed, then takes the row with it.
        store::Transaction inner(db);
        ASSERT_TRUE(db.execute("INSERT INTO settings(key, value) VALUES ('inner', '1')"));
        ASSERT_TRUE(inner.commit());
    }
    EXPECT_EQ(sqlite3_get_autocommit(db.handle()), 1);
    EXPECT_FALSE(value("inner"));
}

// A second connection to ":memory:" would get an empty database of its own without table t.
// OwnConnection therefore has to hand out the shared connection here.
TEST(OwnConnectionInMemory, LendsTheSharedConnection) {
    auto shared = store::open_config_db(":memory:");
    {
        // This guard must be gone before OwnConnection::open, which takes the same lock for a
        // database in memory.
        auto db = store::lock_db(*shared);
        ASSERT_TRUE(db.exec_script("CREATE TABLE t(v)"));
    }
    {
        auto own = store::OwnConnection::open(*shared);
        ASSERT_TRUE(own) << own.error().message;
        EXPECT_TRUE(own->execute("INSERT INTO t VALUES (1)"));
        EXPECT_EQ(store::query_single_int(*own, "SELECT COUNT(*) FROM t"), 1);
    }
    // Lent under the lock: the shared connection is free again once the lent one ends.
    auto db = store::lock_db(*shared);
    EXPECT_EQ(store::query_single_int(db, "SELECT COUNT(*) FROM t"), 1);
}

}  // namespace
}  // namespace tbn
