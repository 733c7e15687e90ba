/*
 * Wraps SQLite's C calls so that statements, connections, transactions and the shared lock each
 * end with the object that holds them, and failed statements come back as a `Result`. A query is
 * prepared through a `Db`, bound from position 1, stepped until it reports done, and its columns
 * are read between steps. The shared connection is reached through `lock_db`, whose guard holds
 * the mutex until it is destroyed. Long writes take an `OwnConnection`, which opens the file again
 * or, for a database in memory, borrows that same guard.
 */
#include "store/db.h"

#include <spdlog/spdlog.h>

#include <array>
#include <charconv>
#include <stdexcept>
#include <system_error>

namespace tbn::store {

namespace fs = std::filesystem;

// ---- statements -------------------------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), db_(other.db_) {}

// A moved-from statement holds null, which sqlite3_finalize accepts as a no-op, so a handle is
// finalized once.
Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, const SqlArg& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                sqlite3_bind_null(stmt_, index);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                sqlite3_bind_int64(stmt_, index, v);
            } else if constexpr (std::is_same_v<T, double>) {
                sqlite3_bind_double(stmt_, index, v);
            } else {
                // SQLITE_TRANSIENT makes SQLite copy the text, so the argument may be destroyed
                // before the statement is stepped.
                sqlite3_bind_text(stmt_, index, v.data(), static_cast<int>(v.size()),
                                  SQLITE_TRANSIENT);
            }
        },
        value);
    return *this;
}

Result<> Statement::bind_all(const std::vector<SqlArg>& args) {
    // SQLite counts by the highest parameter number, so a repeated one needs a single argument:
    // with ?1 used twice and ?2 once, two arguments match.
    if (static_cast<int>(args.size()) != sqlite3_bind_parameter_count(stmt_))
        return fail("parameter count mismatch");
    for (std::size_t i = 0; i < args.size(); ++i) bind(static_cast<int>(i) + 1, args[i]);
    return {};
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(sqlite3_errmsg(db_));
}

void Statement::reset() {
    // sqlite3_reset keeps the bound values, so they are cleared separately; a parameter not bound
    // again then reads as NULL.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::columns() const {
    return sqlite3_column_count(stmt_);
}
std::string Statement::column_name(int i) const {
    return sqlite3_column_name(stmt_, i);
}
bool Statement::is_null(int i) const {
    return sqlite3_column_type(stmt_, i) == SQLITE_NULL;
}
std::int64_t Statement::int64(int i) const {
    return sqlite3_column_int64(stmt_, i);
}
double Statement::real(int i) const {
    return sqlite3_column_double(stmt_, i);
}
int Statement::type(int i) const {
    return sqlite3_column_type(stmt_, i);
}

std::string Statement::text(int i) const {
    // The text is fetched before its length, because the fetch may convert the value and the byte
    // count is that of the converted form. Using the count keeps embedded NUL bytes.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)))
             : std::string();
}

std::optional<std::string> Statement::optional_text(int i) const {
    if (is_null(i)) return std::nullopt;
    return text(i);
}

// ---- connection -------------------------------------------------------------------------------

Connection::~Connection() {
    sqlite3_close_v2(handle_);
}

Result<Statement> Db::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // The length is passed, so the view needs no terminator. Only the first statement in the text
    // is compiled; several go through exec_script.
    if (sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(stmt);
        return fail(last_error());
    }
    return Statement(stmt, handle_);
}

Result<std::int64_t> Db::execute(std::string_view sql, const std::vector<SqlArg>& args) {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind_all(args); !bound) return std::unexpected(bound.error());
    // Rows are stepped over and dropped, since a statement has run in full only once it is done.
    // The count returned belongs to the latest INSERT, UPDATE or DELETE; other statements leave
    // the previous count standing.
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
    }
    return sqlite3_changes64(handle_);
}

Result<> Db::exec_script(std::string_view sql) {
    std::string text(sql);
    char* message = nullptr;
    if (sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string error = message ? message : last_error();
        sqlite3_free(message);
        return fail(error);
    }
    return {};
}

// Autocommit is off while a transaction is open, so it is read before anything begins. `nested_`
// must stay declared ahead of `begun_`, whose initializer uses it.
Transaction::Transaction(Db& db, bool immediate)
    : db_(db),
      nested_(sqlite3_get_autocommit(db.handle()) == 0),
      begun_(db.exec_script(nested_     ? "SAVEPOINT tbn_nested"
                            : immediate ? "BEGIN IMMEDIATE"
                                        : "BEGIN")) {
    open_ = begun_.has_value();
}

Transaction::~Transaction() {
    // ROLLBACK TO undoes the changes but leaves the savepoint on the stack, so RELEASE must follow
    // to remove it.
    if (open_)
        (void)db_.exec_script(nested_ ? "ROLLBACK TO tbn_nested; RELEASE tbn_nested" : "ROLLBACK");
}

Result<> Transaction::commit() {
    auto done = db_.exec_script(nested_ ? "RELEASE tbn_nested" : "COMMIT");
    // A failed commit leaves `open_` set, so the destructor still rolls back.
    if (done) open_ = false;
    return done;
}

std::int64_t Db::last_insert_id() const {
    return sqlite3_last_insert_rowid(handle_);
}
std::string Db::last_error() const {
    return sqlite3_errmsg(handle_);
}

namespace {
// The mutex is taken before the connection it guards is read.
sqlite3* locked_handle(SharedDb& shared) ACQUIRE(shared.mutex) {
    shared.mutex.lock();
    return shared.connection.handle();
}
}  // namespace

DbGuard::DbGuard(SharedDb& shared) : Db(locked_handle(shared)), shared_(&shared) {
    if (spdlog::should_log(spdlog::level::debug)) taken_ = std::chrono::steady_clock::now();
}

DbGuard::~DbGuard() {
    // A guard that was moved from holds no lock and must not unlock it.
    if (shared_ == nullptr) return;
    std::optional<std::chrono::duration<double, std::milli>> held;
    // Measured before the unlock and logged after it, so that writing the log does not lengthen
    // the hold.
    if (taken_) held = std::chrono::steady_clock::now() - *taken_;
    shared_->mutex.unlock();
    if (held && held->count() >= 1.0) {
        spdlog::debug("configuration-database lock held {:.1f} ms", held->count());
    }
}

// The analysis cannot see the guard carry the lock out to the caller.
DbGuard lock_db(SharedDb& shared) NO_THREAD_SAFETY_ANALYSIS {
    DbGuard guard(shared);
    // A holder that crashed mid-transaction would otherwise swallow every later write.
    if (sqlite3_get_autocommit(guard.handle()) == 0) (void)guard.exec_script("ROLLBACK");
    return guard;
}

namespace {

Result<Connection> open_connection(const fs::path& path) {
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &handle,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    // SQLite usually hands out a handle even when opening fails; it carries the message and must
    // be closed. Null means none could be allocated, so the text comes from the result code.
    if (rc != SQLITE_OK) {
        std::string error = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        sqlite3_close_v2(handle);
        return fail(error);
    }
    Connection connection(handle);
    // First: another process making the same new file meanwhile is waited for, also here.
    sqlite3_busy_timeout(handle, 10000);
    (void)sqlite3_exec(handle, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    (void)sqlite3_exec(handle, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
    // A file that is no database opens without complaint; its first read says what it is.
    const int probe =
        sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (probe == SQLITE_NOTADB || probe == SQLITE_CORRUPT) return fail(sqlite3_errmsg(handle));
    return connection;
}

// A match makes open_config_db store an empty file path, by which OwnConnection::open knows to
// lend the locked connection instead of opening a second. An empty path counts too, as SQLite
// gives it a private temporary database.
bool in_memory(const fs::path& path) {
    return path.empty() || path == ":memory:" || path.string().starts_with("file::memory:");
}

}  // namespace

std::unique_ptr<SharedDb> open_config_db(const fs::path& path) {
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
    }
    auto db = open_connection(path);
    if (!db) throw std::runtime_error("Failed to open application database: " + db.error().message);
    return std::make_unique<SharedDb>(*std::move(db), in_memory(path) ? fs::path() : path);
}

// The lent guard keeps the lock past this scope, which the analysis cannot follow.
Result<OwnConnection> OwnConnection::open(SharedDb& shared) NO_THREAD_SAFETY_ANALYSIS {
    if (shared.file.empty()) return OwnConnection(lock_db(shared));
    auto own = open_connection(shared.file);
    if (!own) return std::unexpected(own.error());
    return OwnConnection(*std::move(own));
}

// ---- settings ---------------------------------------------------------------------------------

}  // namespace tbn::store
