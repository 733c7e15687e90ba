// The configuration database: a thin wrapper over SQLite with numbered parameters ?1…?n (the data
// directories it lies in are in data_dirs.h). The statements live in the store's table files.
// `SharedDb` is the connection of `AppState` behind its own mutex.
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

namespace tbn::store {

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

// An open SQLite handle, closed with it. It runs nothing: statements go through a `Db`.
class Connection {
  public:
    explicit Connection(sqlite3* handle) : handle_(handle) {}
    Connection(Connection&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Connection& operator=(Connection&&) = delete;
    ~Connection();
    sqlite3* handle() const { return handle_; }

  private:
    sqlite3* handle_;
};

// A connection its holder may use now: the shared one under its lock (`DbGuard`) or one of its
// own (`OwnConnection`). Only those two make one, so a function that takes a `Db&` is never called
// without the lock (tests/lock_check shows the ways around it that fail to build).
class Db {
  public:
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    Result<Statement> prepare(std::string_view sql);
    // Runs one statement with arguments; returns the number of changed rows.
    Result<std::int64_t> execute(std::string_view sql, const std::vector<SqlArg>& args = {});
    // Runs several statements without arguments.
    Result<> exec_script(std::string_view sql);
    std::int64_t last_insert_id() const;
    std::string last_error() const;
    sqlite3* handle() const { return handle_; }

  private:
    friend class DbGuard;
    friend class OwnConnection;
    explicit Db(sqlite3* handle) : handle_(handle) {}
    Db(Db&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    ~Db() = default;
    sqlite3* handle_;
};

// BEGIN on construction; rolled back at the end of its scope unless committed. `immediate` takes
// the write lock at once (waiting on the busy timeout while another connection writes), so a
// long write never fails halfway on a lock it could not upgrade. Inside another transaction it
// is a savepoint of that one, which its commit keeps and its end without commit undoes. A function
// that must run inside a transaction takes one and reaches the database through it.
class Transaction {
  public:
    explicit Transaction(Db& db, bool immediate = false);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    Result<> begun() const { return begun_; }
    Result<> commit();
    // Begun and neither committed nor failed to begin.
    bool is_open() const { return open_; }
    Db& db() const { return db_; }

  private:
    Db& db_;
    bool nested_;
    Result<> begun_;
    bool open_ = false;
};

// The shared connection and its mutex. `lock_db` is the only way in.
struct SharedDb {
    explicit SharedDb(Connection opened, std::filesystem::path on_disk = {})
        : file(std::move(on_disk)), connection(std::move(opened)) {}
    const std::filesystem::path file;  // empty for a database in memory
    Mutex mutex;
    Connection connection GUARDED_BY(mutex);
};

// The shared connection, with its mutex held for the guard's scope.
// With the log at debug level, a hold of 1 ms or more is logged with its length when it ends.
class SCOPED_CAPABILITY DbGuard : public Db {
  public:
    explicit DbGuard(SharedDb& shared) ACQUIRE(shared.mutex);
    DbGuard(DbGuard&& other) noexcept
        : Db(std::move(other)),
          shared_(std::exchange(other.shared_, nullptr)),
          taken_(other.taken_) {}
    DbGuard& operator=(DbGuard&&) = delete;
    ~DbGuard() RELEASE();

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
// has no second connection; the shared one is lent under its lock instead. A connection that the
// caller opened itself, to a file no one else uses, is held as one of its own too.
class OwnConnection : public Db {
  public:
    static Result<OwnConnection> open(SharedDb& shared);
    explicit OwnConnection(Connection own) : Db(own.handle()), own_(std::move(own)) {}
    OwnConnection(OwnConnection&&) noexcept = default;
    OwnConnection& operator=(OwnConnection&&) = delete;

  private:
    explicit OwnConnection(DbGuard lent) : Db(lent.handle()), lent_(std::move(lent)) {}
    std::optional<Connection> own_;
    std::optional<DbGuard> lent_;
};

}  // namespace tbn::store
