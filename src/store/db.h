// The configuration database: a thin wrapper over SQLite with numbered parameters ?1…?n (the data
// directories it lies in are in data_dirs.h). The statements live in the store's table files.
// A `Db` is one connection; `SharedDb` is the connection of `AppState` behind its own mutex.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "store/data_dirs.h"
#include "util/error.h"
#include "util/sql_arg.h"
#include "util/thread_annotations.h"

namespace tbn {

class Statement {
  public:
    Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    Statement& bind(int index, const SqlArg& value);  // 1-based, as ?1…?n
    // Binds every argument in order and reports the first failure.
    Result<> bind_all(const std::vector<SqlArg>& args);
    // true: a row is ready; false: done.
    Result<bool> step();
    void reset();

    int columns() const;
    std::string column_name(int i) const;
    bool is_null(int i) const;
    std::int64_t int64(int i) const;
    double real(int i) const;
    std::string text(int i) const;  // NULL reads as ""
    std::optional<std::string> optional_text(int i) const;
    int type(int i) const;  // SQLITE_INTEGER, …

  private:
    sqlite3_stmt* stmt_;
    sqlite3* db_;
};

class Db {
  public:
    explicit Db(sqlite3* handle) : handle_(handle) {}
    Db(Db&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Db& operator=(Db&&) = delete;
    ~Db();

    Result<Statement> prepare(std::string_view sql);
    // Runs one statement with arguments; returns the number of changed rows.
    Result<std::int64_t> execute(std::string_view sql, const std::vector<SqlArg>& args = {});
    // Runs several statements without arguments.
    Result<> exec_script(std::string_view sql);
    // Column 0 of the first row; none for no row, NULL or any failure.
    std::optional<std::string> query_text(std::string_view sql,
                                          const std::vector<SqlArg>& args = {});
    std::optional<std::int64_t> query_int(std::string_view sql,
                                          const std::vector<SqlArg>& args = {});
    std::int64_t last_insert_id() const;
    std::string last_error() const;
    sqlite3* handle() const { return handle_; }

  private:
    sqlite3* handle_;
};

// BEGIN on construction; rolled back at the end of its scope unless committed. `immediate` takes
// the write lock at once (waiting on the busy timeout while another connection writes), so a
// long write never fails halfway on a lock it could not upgrade. Inside another transaction it
// is a savepoint of that one, which its commit keeps and its end without commit undoes.
class Transaction {
  public:
    explicit Transaction(Db& db, bool immediate = false);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    Result<> begun() const { return begun_; }
    Result<> commit();

  private:
    Db& db_;
    bool nested_;
    Result<> begun_;
    bool open_ = false;
};

// The shared connection and its mutex. `lock_db` is the only way in.
struct SharedDb {
    explicit SharedDb(Db connection, std::filesystem::path on_disk = {})
        : file(std::move(on_disk)), db(std::move(connection)) {}
    const std::filesystem::path file;  // empty for a database in memory
    Mutex mutex;
    Db db GUARDED_BY(mutex);
};

// Holds the mutex of one `SharedDb` for its scope; the connection is reached only through it.
// With the log at debug level, a hold of 1 ms or more is logged with its length when it ends.
class SCOPED_CAPABILITY DbGuard {
  public:
    explicit DbGuard(SharedDb& shared) ACQUIRE(shared.mutex);
    DbGuard(DbGuard&& other) noexcept
        : shared_(std::exchange(other.shared_, nullptr)), taken_(other.taken_) {}
    DbGuard& operator=(DbGuard&&) = delete;
    ~DbGuard() RELEASE();
    // The guard holds the lock by construction, which the analysis cannot follow through it.
    Db& operator*() NO_THREAD_SAFETY_ANALYSIS { return shared_->db; }
    Db* operator->() NO_THREAD_SAFETY_ANALYSIS { return &shared_->db; }

  private:
    SharedDb* shared_;
    std::optional<std::chrono::steady_clock::time_point> taken_;
};

// Takes the lock; a transaction left open by a holder that crashed is rolled back first.
DbGuard lock_db(SharedDb& shared) ACQUIRE(shared.mutex);

// Opens with WAL, foreign keys and a 10 s busy timeout; a failure is a crash (throws).
std::unique_ptr<SharedDb> open_config_db(const std::filesystem::path& path);

// The connection for one long write (an import), so that the shared connection stays free for
// readers meanwhile (WAL: they read the last commit) and other writers wait on the busy timeout:
// a connection of its own to the same file, opened as the shared one is. A database in memory
// has no second connection; the shared one is lent under its lock instead.
class OwnConnection {
  public:
    static Result<OwnConnection> open(SharedDb& shared);
    OwnConnection(OwnConnection&&) noexcept = default;
    OwnConnection& operator=(OwnConnection&&) = delete;
    Db& operator*() { return own_ ? *own_ : **lent_; }
    Db* operator->() { return &**this; }

  private:
    OwnConnection() = default;
    std::optional<Db> own_;
    std::optional<DbGuard> lent_;
};

}  // namespace tbn
