/*
 * Opens SQLite files as data sources and copies the rows of one statement into a DataFrame,
 * refusing the configuration database on the way. sqlite_open checks the path before opening,
 * checks the name SQLite resolved afterwards, then leaves an authorizer on the connection for
 * ATTACH. sqlite_query_rows installs callbacks that poll a StatementWatch on its stack for a stop
 * or too much heap, and WatchGuard takes them off before that watch dies. Rows and cells are
 * charged to a ResultBudget as they are copied. Testing and table listing open their own
 * connection through the same checks.
 */
#include "datasources/sqlite_source.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <system_error>

#include "datasources/handle.h"
#include "datasources/result_budget.h"
#include "store/db.h"
#include "util/ascii_text.h"
#include "util/utf8.h"

namespace tbn {

namespace fs = std::filesystem;

namespace {

// `prefix` must be lower case: setting bit 0x20 turns "F" into "f" and leaves ':' as it is.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if ((text[i] | 0x20) != prefix[i]) return false;
    return true;
}

// Gives 10 for both 'A' and 'a', and -1 for a character that is no hex digit.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
    return -1;
}

// The file a "file:" URI names, as SQLite decodes it; other texts are file names already.
std::string sqlite_file_name(std::string_view path) {
    if (!starts_with_ignoring_case(path, "file:")) return std::string(path);
    std::string_view rest = path.substr(5);
    if (rest.starts_with("//")) {
        auto slash = rest.find('/', 2);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    // Cut before decoding, so that an escaped "%3F" stays part of the name instead of starting the
    // query.
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string decoded;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        int hi = 0, lo = 0;
        // Only a '%' with two hex digits after it is decoded: "%41" becomes "A", while a trailing
        // "%4" is kept as written.
        if (rest[i] == '%' && i + 2 < rest.size() && (hi = hex_digit(rest[i + 1])) >= 0 &&
            (lo = hex_digit(rest[i + 2])) >= 0) {
            decoded += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            decoded += rest[i];
        }
    }
    return decoded;
}

// The path with every link resolved, the last element included even when its target is missing.
fs::path resolved(fs::path p) {
    std::error_code ec;
    p = fs::absolute(p, ec);
    // weakly_canonical leaves a last link with a missing target as it stands, so such links are
    // followed by hand first. The hop limit ends a cycle of links.
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
        fs::path target = fs::read_symlink(p, ec);
        if (ec) break;
        // A relative target counts from the directory that holds the link, not from the working
        // directory.
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    fs::path canonical = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : canonical;
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        bool same = fs::equivalent(a, b, ec);  // hard links too
        if (!ec) return same;
    }
    // Reached when one of the files does not exist yet, as with a -wal file before the first
    // write; then only the resolved paths can be compared.
    return resolved(a) == resolved(b);
}

int refuse_attaching_config_db(void* config_db, int action, const char* file, const char*,
                               const char*, const char*) {
    // SQLite calls this while it compiles a statement, and a denial makes the prepare fail, so a
    // refused ATTACH never runs.
    if (action != SQLITE_ATTACH) return SQLITE_OK;
    // A file name computed by an expression cannot be checked before it is opened.
    if (file == nullptr) return SQLITE_DENY;
    return refuses_config_db(file, *static_cast<const fs::path*>(config_db)) ? SQLITE_DENY
                                                                             : SQLITE_OK;
}

std::string error_of(sqlite3* db) {
    return sqlite3_errmsg(db);
}

// None, and nothing copied, when the cell's text or bytes would pass the budget.
std::optional<Value> cell_value(sqlite3_stmt* stmt, int i, ResultBudget& budget) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER: return Value::integer(sqlite3_column_int64(stmt, i));
        case SQLITE_FLOAT: return Value::number(sqlite3_column_double(stmt, i));
        case SQLITE_TEXT: {
            // The text is fetched before its size: sqlite3_column_text may convert the cell to
            // UTF-8, and sqlite3_column_bytes then counts the converted bytes.
            auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
            if (!budget.add(size)) return std::nullopt;
            return Value::string(utf8_lossy(std::string_view(text, size)));
        }
        case SQLITE_BLOB: {
            auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
            auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
            if (!budget.add(size)) return std::nullopt;
            // SQLite gives a null pointer for a blob of zero length, which becomes empty bytes and
            // not NULL.
            return Value::bytes(blob ? Bytes(blob, blob + size) : Bytes());
        }
        default: return Value::null();
    }
}

using StatementPtr = Handle<sqlite3_stmt, sqlite3_finalize>;

// Virtual-machine steps between checks: often enough to stop within milliseconds, rare enough
// to cost nothing measurable.
constexpr int kStepsBetweenChecks = 500;

// What the callbacks of one running statement read and report. over_heap tells a heap refusal from
// a stop, since SQLite ends both as an interrupt.
struct StatementWatch {
    const QueryStop* stop = nullptr;
    bool over_heap = false;
};

// A non-zero return makes SQLite interrupt the statement. The heap figure covers the whole
// process, so memory held by other connections counts towards the bound too.
int check_statement(void* context) {
    auto* watch = static_cast<StatementWatch*>(context);
    if (watch->stop && watch->stop->stopped()) return 1;
    if (sqlite3_memory_used() > kSqliteQueryHeap) {
        watch->over_heap = true;
        return 1;
    }
    return 0;
}

constexpr int kBusyWaitMs = 5000;

// The busy wait of a statement that may be stopped: it ends at once on a stop instead of
// sleeping out the whole wait for a lock.
int wait_for_lock(void* context, int attempt) {
    constexpr int kPauseMs = 20;
    auto* watch = static_cast<StatementWatch*>(context);
    // `attempt` counts the earlier calls for the same lock, so 250 pauses of 20 ms use up the 5000
    // ms; returning 0 then lets SQLite report the database as busy. `stop` is not checked for
    // null, so this handler may be installed only with one.
    if (watch->stop->stopped() || attempt * kPauseMs >= kBusyWaitMs) return 0;
    sqlite3_sleep(kPauseMs);
    return 1;
}

// Removes the handlers on the way out, as their watch lives on the caller's stack.
struct WatchGuard {
    sqlite3* db;
    ~WatchGuard() {
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
        // A connection has one busy handler, so setting the timeout both removes wait_for_lock and
        // restores what sqlite_open had set.
        sqlite3_busy_timeout(db, kBusyWaitMs);
    }
};

// Compiles only the first statement; text after it is ignored. The length is passed because `sql`
// need not end in a NUL. Blank or comment-only text succeeds with a null statement, which the
// caller must check for.
Result<StatementPtr> prepare_first(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK)
        return fail(error_of(db));
    return StatementPtr(stmt);
}

}  // namespace

bool refuses_config_db(std::string_view path, const fs::path& config_db) {
    if (config_db.empty()) return false;
    std::string name = sqlite_file_name(path);
    if (name.empty() || name == ":memory:") return false;
    for (std::string_view suffix : {"", "-wal", "-shm", "-journal"}) {
        fs::path forbidden = config_db;
        // Appends without a separator: "/srv/app.db" gives "/srv/app.db-wal", where `/=` would
        // name a child of it.
        forbidden += std::string(suffix);
        if (same_file(fs::path(name), forbidden)) return true;
    }
    return false;
}

Result<SqliteHandle> sqlite_open(std::string_view path, const fs::path& config_db) {
    // SQLite reads the name up to the first NUL, so with one inside, the checks below would judge
    // another name than the one opened.
    if (path.find('\0') != std::string_view::npos)
        return fail("The file path contains a NUL character");
    // SQLite would open a new temporary database for an empty name: nothing the user chose.
    if (trim_ascii_space(sqlite_file_name(path)).empty()) return fail("The file path is empty");
    if (refuses_config_db(path, config_db)) return fail(std::string(kConfigDbRefused));
    std::string name(path);
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr);
    // Wrapped before the result is looked at, because a failed open usually still yields a
    // connection that has to be closed. Closing a null one does nothing.
    auto handle = std::make_unique<SqliteConnection>(raw, config_db);
    if (rc != SQLITE_OK) {
        std::string message = raw ? error_of(raw) : sqlite3_errstr(rc);
        return fail(fmt::format("{}: {}", message, name));
    }
    // The name SQLite resolved, checked again in case a link changed since the first check.
    const char* opened = sqlite3_db_filename(raw, "main");
    if (opened && refuses_config_db(opened, config_db)) return fail(std::string(kConfigDbRefused));
    sqlite3_busy_timeout(raw, kBusyWaitMs);
    sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, kSqliteValueLimit);
    // The authorizer keeps a pointer to the path inside the SqliteConnection, so it must be the
    // handle's copy and not the `config_db` argument, which may be gone by the time a query runs.
    sqlite3_set_authorizer(raw, refuse_attaching_config_db,
                           const_cast<fs::path*>(&handle->config_db()));
    return handle;
}

void sqlite_bound_memory() {
    sqlite3_hard_heap_limit64(kSqliteHardHeap);
    // Above this SQLite gives back page cache before it asks for more.
    sqlite3_soft_heap_limit64(kSqliteQueryHeap);
}

Result<DataFrame> sqlite_query_rows(const SqliteHandle& handle, std::string_view sql,
                                    ResultBounds bounds, const QueryStop* stop) {
    sqlite3* db = handle->get();
    StatementWatch watch{stop};
    sqlite3_progress_handler(db, kStepsBetweenChecks, check_statement, &watch);
    // Without a stop, the plain timeout from sqlite_open stays in force.
    if (stop) sqlite3_busy_handler(db, wait_for_lock, &watch);
    // Declared after `watch` and before the statement, so on every return the statement is
    // finalised first, then the handlers go, and `watch` last.
    WatchGuard unwatch{db};
    // Words a failed step. The heap flag is asked first, as SQLite's own text would only say that
    // the statement was interrupted.
    auto failure = [&] {
        if (watch.over_heap) return fail(std::string(kSqliteHeapRefused));
        if (sqlite3_errcode(db) == SQLITE_TOOBIG) return fail(std::string(kSqliteValueRefused));
        return fail(error_of(db));
    };
    auto stmt = prepare_first(db, sql);
    if (!stmt) return std::unexpected(stmt.error());
    DataFrame frame;
    sqlite3_stmt* s = stmt->get();
    if (!s) return frame;  // only blanks or comments
    int columns = sqlite3_column_count(s);
    for (int i = 0; i < columns; ++i) {
        const char* name = sqlite3_column_name(s, i);
        frame.columns.push_back(utf8_lossy(name ? name : ""));
    }
    // SQLite would run unbound parameters as NULL and return misleading rows, so they are refused
    // before the first step.
    if (int needed = sqlite3_bind_parameter_count(s); needed > 0)
        return fail(
            fmt::format("Wrong number of parameters passed to query. Got 0, needed {}", needed));
    ResultBudget budget(bounds.bytes);
    // The cap is tested before each step, so with a cap of 0 the statement is never run and only
    // its column names come back.
    while (frame.rows.size() < bounds.rows) {
        int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return failure();
        if (!budget.add_row(static_cast<std::size_t>(columns)))
            return std::unexpected(budget.exceeded());
        Row& row = frame.rows.emplace_back();
        row.reserve(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i) {
            auto cell = cell_value(s, i, budget);
            // The whole result is dropped, the half-filled row included; a partial frame is never
            // returned.
            if (!cell) return std::unexpected(budget.exceeded());
            row.push_back(*std::move(cell));
        }
    }
    // After a row cap the statement is still open. Resetting ends it, and an error met in doing
    // so, such as a busy database, fails the query although its rows were read.
    if (sqlite3_reset(s) != SQLITE_OK) return failure();
    return frame;
}

bool sqlite_test(std::string_view path, const fs::path& config_db) {
    auto db = sqlite_open(path, config_db);
    // "SELECT 1" alone never reads the file, so a file that is no database would pass.
    return db && sqlite3_exec((*db)->get(), "SELECT 1; SELECT count(*) FROM sqlite_master", nullptr,
                              nullptr, nullptr) == SQLITE_OK;
}

Result<std::vector<std::string>> sqlite_list_tables(std::string_view path,
                                                    const fs::path& config_db) {
    auto db = sqlite_open(path, config_db);
    if (!db) return std::unexpected(db.error());
    // Views have a type of their own in sqlite_master and are therefore not listed.
    auto stmt = prepare_first((*db)->get(),
                              "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<std::string> names;
    while (sqlite3_step(stmt->get()) == SQLITE_ROW) {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0));
        if (text) names.push_back(utf8_lossy(text));
    }
    return names;
}

}  // namespace tbn
