/*
 * Checks password_may_stay over pairs of data source targets, one before and one after an edit.
 * The password stays when both types mean the same client and the host and port are unchanged, or
 * when both are sqlite, whatever host and port say.
 */
#include "datasources/password_target.h"

#include <gtest/gtest.h>

namespace tbn {
namespace {

TEST(PasswordTarget, StaysOnlyWithTheClientHostAndPortItWasEnteredFor) {
    using T = store::DataSourceTarget;
    struct Case {
        T before, after;
        bool stays;
    };
    // Type names compare without regard to case and by alias: postgres, mariadb and sqlserver
    // match postgresql, mysql and mssql. Host names compare exactly, so db to DB is false, and an
    // empty host does not count as localhost.
    const Case cases[] = {
        {{"postgresql", "db", 5432}, {"postgresql", "db", 5432}, true},
        {{"mysql", "db", 3306}, {"MySQL", "db", 3306}, true},
        {{"postgresql", "db", 5432}, {"postgresql", "evil", 5432}, false},
        {{"postgresql", "db", 5432}, {"postgresql", "db", 5433}, false},
        {{"postgresql", "db", 5432}, {"postgresql", "DB", 5432}, false},
        {{"postgresql", "db", 5432}, {"postgres", "db", 5432}, true},
        {{"mysql", "db", 3306}, {"mariadb", "db", 3306}, true},
        {{"mssql", "db", 1433}, {"sqlserver", "db", 1433}, true},
        {{"mysql", "db", 5432}, {"postgresql", "db", 5432}, false},
        {{"oracle", "db", 1521}, {"ORACLE", "db", 1521}, true},
        {{"oracle", "db", 1521}, {"duckdb", "db", 1521}, false},
        {{"mssql", "", 0}, {"mssql", "localhost", 0}, false},
        {{"oracle", "db", 1521}, {"oracle", "other", 1521}, false},
        {{"sqlite", "", 0}, {"SQLite", "anything", 9}, true},
        {{"sqlite", "", 0}, {"postgresql", "", 0}, false},
        {{"postgresql", "", 0}, {"sqlite", "", 0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(password_may_stay(c.before, c.after), c.stays)
            << c.before.db_type << "/" << c.before.host << ":" << c.before.port << " -> "
            << c.after.db_type << "/" << c.after.host << ":" << c.after.port;
    }
}

}  // namespace
}  // namespace tbn
