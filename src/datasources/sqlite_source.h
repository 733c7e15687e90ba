// SQLite files as data sources: open, query into a DataFrame, test and list tables. Each call
// owns its connection; the configuration database is never opened or attached through here.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datasources/query_stop.h"
#include "datasources/source_types.h"
#include "util/dataframe.h"
#include "util/value.h"

namespace tbn {

// One open data-source file; the authorizer keeps ATTACH away from the configuration database.
class SqliteConnection {
  public:
    SqliteConnection(sqlite3* db, std::filesystem::path config_db)
        : db_(db), config_db_(std::move(config_db)) {}
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    ~SqliteConnection() { sqlite3_close_v2(db_); }
    sqlite3* get() const { return db_; }
    const std::filesystem::path& config_db() const { return config_db_; }

  private:
    sqlite3* db_;
    std::filesystem::path config_db_;
};
using SqliteHandle = std::unique_ptr<SqliteConnection>;

// True when `path` (a file name or a "file:" URI, as SQLite reads it) names the configuration
// database or its -wal, -shm or -journal file, through any spelling, symbolic or hard link.
bool refuses_config_db(std::string_view path, const std::filesystem::path& config_db);
inline constexpr std::string_view kConfigDbRefused =
    "The configuration database cannot be used as a data source";

// SQLite runs inside this process, so its statements are bounded here: a string, blob or row
// of a data-source file holds at most this many bytes...
inline constexpr int kSqliteValueLimit = 32 << 20;
// ...a data-source statement is stopped once SQLite as a whole holds this much heap...
inline constexpr std::int64_t kSqliteQueryHeap = std::int64_t{512} << 20;
// ...and no allocation of SQLite, the configuration database's included, passes this. The gap
// above the statement bound is the configuration database's: statements are checked every few
// hundred steps, and one step grows by a few values of the length limit at most, so with the
// statements that may run at once it is never reached by them alone.
inline constexpr std::int64_t kSqliteHardHeap = std::int64_t{1} << 30;

// Sets the process-wide heap limits above; once, before any connection opens.
void sqlite_bound_memory();

inline constexpr std::string_view kSqliteHeapRefused =
    "The query needs more memory than the server allows a data-source query";
inline constexpr std::string_view kSqliteValueRefused =
    "string or blob too big: a value of a data-source query may hold at most 32 MiB";
static_assert(kSqliteValueLimit == 32 << 20, "the refusal names the limit");

// Opens an existing file read-write (URI names allowed, never created), 5 s busy timeout,
// values bounded by kSqliteValueLimit.
Result<SqliteHandle> sqlite_open(std::string_view path, const std::filesystem::path& config_db);
// Runs the first statement of `sql`; statements with parameters are refused. It ends with
// SQLite's "interrupted" once `stop` is stopped, with kSqliteHeapRefused past the heap bound,
// kSqliteValueRefused past the length bound and the budget's error past `bounds.bytes`.
Result<DataFrame> sqlite_query_rows(const SqliteHandle& db, std::string_view sql,
                                    ResultBounds bounds = {}, const QueryStop* stop = nullptr);
bool sqlite_test(std::string_view path, const std::filesystem::path& config_db);
Result<std::vector<std::string>> sqlite_list_tables(std::string_view path,
                                                    const std::filesystem::path& config_db);

}  // namespace tbn
