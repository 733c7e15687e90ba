/*
 * Runs batches on SQL Server through db-lib and turns the raw cells into Values. Each query or
 * listing logs in on its own connection, sends its batch, then walks the result sets and their
 * rows; a query merges all sets into one DataFrame by column name. db-lib reports errors through
 * process-wide handlers, which store the texts in a thread-local collector. That collector is
 * cleared before each login and batch and read after a failure, so a call has to stay on one
 * thread from start to end. Query rows are charged to a ResultBudget before their cells are
 * copied.
 */
#include "datasources/sqlserver_source.h"

#include <fmt/format.h>
#include <sybdb.h>
#include <sybfront.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include "datasources/handle.h"
#include "datasources/result_budget.h"
#include "util/utf8.h"

namespace tbn {

class MssqlConnection {
  public:
    explicit MssqlConnection(DBPROCESS* process) : process(process) {}
    DBPROCESS* process;
};

void MssqlConnectionCloser::operator()(MssqlConnection* connection) const {
    // Cell pointers from dbdata lead into this process's buffers, so whatever is kept from a row
    // must be copied before the client goes.
    if (connection->process) dbclose(connection->process);
    delete connection;
}

namespace {

// The client's handlers are process-wide; each thread collects the texts of its own call.
struct CallMessages {
    std::string server;               // the last server error (severity above 10)
    std::vector<std::string> client;  // the client library's errors, in order
    void clear() {
        server.clear();
        client.clear();
    }
    // A server error wins over the client library's own; without one the client errors are joined
    // in order, as "first; second".
    std::string text() const {
        if (!server.empty()) return server;
        if (client.empty()) return "SQL Server client: unknown error";
        return fmt::format("{}", fmt::join(client, "; "));
    }
};
thread_local CallMessages t_messages;

int on_client_error(DBPROCESS*, int, int, int oserr, char* dberrstr, char* oserrstr) {
    std::string text = dberrstr ? dberrstr : "";
    // 0 and DBNOERR carry no system text.
    if (oserr > 0 && oserrstr && *oserrstr) text += fmt::format(" ({})", oserrstr);
    auto& seen = t_messages.client;
    // Compared after the system text was added, so two errors differing only in that text are both
    // kept.
    if (std::find(seen.begin(), seen.end(), text) == seen.end()) seen.push_back(std::move(text));
    // INT_CANCEL makes the failing db-lib call return to its caller with an error, where INT_EXIT
    // would end the whole process.
    return INT_CANCEL;
}

int on_server_message(DBPROCESS*, DBINT, int, int severity, char* text, char*, char*, int) {
    if (severity > 10 && text) t_messages.server = text;  // 10 and below are notices
    return 0;
}

// Wire type codes of the TDS protocol that db-lib's header does not name.
enum TdsType : int {
    kUniqueIdentifier = 36,
    kVarBinaryLarge = 165,
    kVarCharLarge = 167,
    kBinaryLarge = 173,
    kCharLarge = 175,
    kNVarChar = 231,
    kNChar = 239,
    kXml = 241,
};

// Nullable wire types carry their width in the length.
int fixed_type(int type, std::size_t length) {
    // A nullable four-byte integer arrives as SYBINTN with length 4 and becomes SYBINT4, so
    // mssql_cell_to_value handles nullable and plain columns in one case. Types with a single
    // width pass through unchanged.
    switch (type) {
        case SYBINTN:
            return length == 1 ? SYBINT1 : length == 2 ? SYBINT2 : length == 4 ? SYBINT4 : SYBINT8;
        case SYBFLTN: return length == 4 ? SYBREAL : SYBFLT8;
        case SYBMONEYN: return length == 4 ? SYBMONEY4 : SYBMONEY;
        case SYBDATETIMN: return length == 4 ? SYBDATETIME4 : SYBDATETIME;
        case SYBBITN: return SYBBIT;
        default: return type;
    }
}

// Copies instead of casting the pointer, since a cell's bytes need not be aligned for T. `data`
// must hold at least sizeof(T) bytes.
template <class T>
T read_as(const std::uint8_t* data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// Day 0 is 1900-01-01 and earlier dates are negative: -1 gives 1899-12-31, 45290 gives 2024-01-01.
std::string civil_date(long days_since_1900) {
    using namespace std::chrono;
    year_month_day ymd{sys_days{year{1900} / 1 / 1} + days{days_since_1900}};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

// Expects 0 to 86399; 48600 gives "13:30:00". Callers with an offset must bring the value into one
// day first.
std::string clock_text(long long seconds_of_day) {
    return fmt::format("{:02}:{:02}:{:02}", seconds_of_day / 3600, seconds_of_day / 60 % 60,
                       seconds_of_day % 60);
}

// Bytes per precision of the client's numeric layout (sign byte included).
constexpr unsigned char kNumericBytes[39] = {1,  2,  2,  3,  3,  4,  4,  4,  5,  5,  6,  6,  6,
                                             7,  7,  8,  8,  9,  9,  9,  10, 10, 11, 11, 11, 12,
                                             12, 13, 13, 14, 14, 14, 15, 15, 16, 16, 16, 17, 17};

// Byte 0 of the array is the sign, non-zero for negative, and the magnitude follows with its
// highest byte first. Bytes 0x30 0x39 make 12345, which at scale 2 is 123.45. The result is a
// double, so a decimal with more digits than a double holds is rounded.
Value numeric_cell(const std::uint8_t* data) {
    auto n = read_as<DBNUMERIC>(data);
    unsigned bytes = n.precision < 39 ? kNumericBytes[n.precision] : 17;
    // At most 17 bytes less the sign leave 16, which just fill 128 bits.
    __extension__ typedef unsigned __int128 Unscaled;
    Unscaled unscaled = 0;
    for (unsigned i = 1; i < bytes; ++i) unscaled = (unscaled << 8) | n.array[i];
    double value = static_cast<double>(unscaled) / std::pow(10.0, n.scale);
    return Value::number(n.array[0] ? -value : value);
}

// The first three groups are stored with their lowest byte first and are turned round here, the
// last two in reading order: leading bytes 33 22 11 00 print as "00112233". Reads 16 bytes, so the
// caller must check the length.
std::string guid_text(const std::uint8_t* b) {
    return fmt::format(
        "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-"
        "{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
        b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
        b[14], b[15]);
}

// datetime2, date, time and datetimeoffset; fractions of a second are cut off. An offset value
// is stored in UTC and shown at its own offset, which follows the seconds.
Value date_time_all_cell(int type, const std::uint8_t* data) {
    auto d = read_as<DBDATETIMEALL>(data);
    // The time counts steps of 100 ns since midnight. The cast to a signed type lets the offset
    // below take the sum under zero.
    long long seconds = static_cast<long long>(d.time / 10'000'000ULL);
    if (type == SYBMSTIME) return Value::string(clock_text(seconds));
    if (type == SYBMSDATE) return Value::date(civil_date(d.date));
    long long local = d.date * 86400LL + seconds;
    std::string offset;
    if (type == SYBMSDATETIMEOFFSET) {
        // The offset is in minutes and may move the date: 23:30 UTC on day 0 at +60 gives 84600 +
        // 3600 = 88200 seconds, shown as 1900-01-02 00:30:00+01:00.
        local += d.offset * 60LL;
        // The sign is written on its own, because -30 / 60 is 0 and "-00:30" would lose it.
        offset = fmt::format("{}{:02}:{:02}", d.offset < 0 ? '-' : '+', std::abs(d.offset) / 60,
                             std::abs(d.offset) % 60);
    }
    // Rounds down, also before 1900: -3600 gives day -1 and leaves 82800 seconds, 23:00. Plain
    // division would give day 0 and a negative clock.
    long long day = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    return Value::date_time(civil_date(static_cast<long>(day)) + " " +
                            clock_text(local - day * 86400) + offset);
}

// Any other type, as the client's own conversion to text writes it.
Value converted_text(int type, const std::uint8_t* data, std::size_t length) {
    std::string buffer(256 + length * 2, '\0');
    DBINT written =
        dbconvert(nullptr, type, data, static_cast<DBINT>(length), SYBCHAR,
                  reinterpret_cast<BYTE*>(buffer.data()), static_cast<DBINT>(buffer.size()));
    // A negative count means the value could not be converted or did not fit; that cell becomes
    // NULL and the query goes on.
    if (written < 0) return Value::null();
    buffer.resize(static_cast<std::size_t>(written));
    return Value::string(utf8_lossy(buffer));
}

std::vector<std::string> set_columns(DBPROCESS* p) {
    std::vector<std::string> names;
    // db-lib numbers columns from 1. An expression without an alias has no name and yields an
    // empty one.
    for (int i = 1; i <= dbnumcols(p); ++i) {
        const char* name = dbcolname(p, i);
        names.push_back(utf8_lossy(name ? name : ""));
    }
    return names;
}

// Sends the text and waits for the server's first answer; the caller then has to read the sets
// with dbresults. Old messages are cleared first, so a text found afterwards belongs to this
// batch.
Result<> run_batch(DBPROCESS* p, std::string_view sql) {
    t_messages.clear();
    if (sql.find('\0') != std::string_view::npos)
        return fail("The query text contains a NUL character");
    // dbcmd reads up to a NUL, which a string_view need not have at its end; a NUL inside would
    // have cut the statement short, hence the check above.
    std::string text(sql);
    if (dbcmd(p, text.c_str()) == FAIL || dbsqlexec(p) == FAIL) return fail(t_messages.text());
    return {};
}

// The pointer from dbdata holds only until the next row is read, so the conversion copies what it
// keeps. A null pointer is SQL NULL and its length is not asked for.
Value cell_at(DBPROCESS* p, int column) {
    BYTE* data = dbdata(p, column);
    return mssql_cell_to_value(dbcoltype(p, column), data,
                               data ? static_cast<std::size_t>(dbdatlen(p, column)) : 0);
}

}  // namespace

void mssql_init_library() {
    static std::once_flag once;
    // dbinit has to come before other db-lib calls. The handlers and the login timeout then hold
    // for all connections of the process, and threads that arrive meanwhile wait until the setup
    // is done.
    std::call_once(once, [] {
        dbinit();
        dberrhandle(on_client_error);
        dbmsghandle(on_server_message);
        dbsetlogintime(kConnectTimeoutSeconds);  // a dead host fails instead of pinning a thread
    });
}

Result<std::string> mssql_server_text(const SqlServerSource& source) {
    auto port = checked_port(source.port);
    if (!port) return std::unexpected(port.error());
    // Joined as "db1:1433", a form that names the port to dbopen directly.
    return fmt::format("{}:{}", source.host, *port);
}

Result<MssqlClient> mssql_connect_blocking(const SqlServerSource& source) {
    mssql_init_library();
    auto server = mssql_server_text(source);
    if (!server) return std::unexpected(server.error());
    // dbopen does not take the login record over, so the handle frees it on success and failure
    // alike.
    Handle<LOGINREC, dbloginfree> login(dblogin());
    if (!login) return fail("SQL Server client: out of memory");
    DBSETLUSER(login.get(), source.user.c_str());
    DBSETLPWD(login.get(), source.password.c_str());
    // Left unset, the server picks the default database of the login.
    if (!source.database.empty()) DBSETLDBNAME(login.get(), source.database.c_str());
    // Has the client library convert character data to UTF-8, which the cell and column-name
    // conversions expect.
    DBSETLCHARSET(login.get(), "UTF-8");
    // From TDS 7.3 on, date, time, datetime2 and datetimeoffset arrive as types of their own,
    // which date_time_all_cell reads; older versions send them as text.
    DBSETLVERSION(login.get(), DBVERSION_74);
    DBSETLENCRYPT(login.get(), FALSE);
    t_messages.clear();
    DBPROCESS* process = dbopen(login.get(), server->c_str());
    if (!process) return fail(t_messages.text());
    return MssqlClient(new MssqlConnection(process));
}

// Finds for each column of a set its place in the frame, by name, and appends the names not found.
// A place is used once per set, so repeated names stay apart: with frame columns id, name and a
// set name, id, id the positions are 1, 0, 2 and the frame gains a second id. The next set starts
// with all places free and reuses them.
std::vector<std::size_t> merge_result_columns(std::vector<std::string>& frame_columns,
                                              const std::vector<std::string>& set_columns) {
    std::vector<bool> taken(frame_columns.size(), false);
    std::vector<std::size_t> positions;
    for (const auto& name : set_columns) {
        std::size_t i = 0;
        while (i < frame_columns.size() && (taken[i] || frame_columns[i] != name)) ++i;
        if (i == frame_columns.size()) {
            frame_columns.push_back(name);
            // Grows together with frame_columns, which keeps taken[i] in range for the names that
            // follow.
            taken.push_back(false);
        }
        taken[i] = true;
        positions.push_back(i);
    }
    return positions;
}

Result<DataFrame> mssql_query_blocking(const SqlServerSource& source, std::string_view sql,
                                       ResultBounds bounds) {
    auto client = mssql_connect_blocking(source);
    if (!client) return std::unexpected(client.error());
    DBPROCESS* p = (*client)->process;
    if (auto sent = run_batch(p, sql); !sent) return std::unexpected(sent.error());
    DataFrame frame;
    ResultBudget budget(bounds.bytes);
    RETCODE rc;
    bool capped = false;
    while (!capped && (rc = dbresults(p)) != NO_MORE_RESULTS) {
        if (rc == FAIL) return fail(t_messages.text());
        // Statements that return no rows, such as an UPDATE, still answer with a result, but one
        // without columns.
        if (dbnumcols(p) <= 0) continue;
        auto positions = merge_result_columns(frame.columns, set_columns(p));
        STATUS status;
        while ((status = dbnextrow(p)) != NO_MORE_ROWS) {
            if (status == FAIL) return fail(t_messages.text());
            if (status != REG_ROW) continue;  // COMPUTE rows are not part of the set
            if (frame.rows.size() >= bounds.rows) {
                capped = true;
                // Drops the rest of the batch, later result sets included, so `capped` must also
                // end the outer loop. The row just fetched is past the cap and is not copied.
                dbcancel(p);
                break;
            }
            // Rows of other result sets may be widened to these columns at the end.
            bool within = budget.add_row(frame.columns.size());
            // A negative length would become a huge size_t, so it counts as 0. The loop ends at
            // the first refusal, before anything of the row is copied.
            for (std::size_t j = 0; within && j < positions.size(); ++j)
                within = budget.add(static_cast<std::size_t>(
                    std::max<DBINT>(0, dbdatlen(p, static_cast<int>(j + 1)))));
            if (!within) {
                dbcancel(p);
                return std::unexpected(budget.exceeded());
            }
            // As wide as the frame is now; cells of columns that this set lacks keep the default
            // Value.
            Row& row = frame.rows.emplace_back(frame.columns.size());
            for (std::size_t j = 0; j < positions.size(); ++j)
                row[positions[j]] = cell_at(p, static_cast<int>(j + 1));
        }
    }
    // An error in the middle of a batch need not make dbresults fail, so a server error seen on
    // the way fails the query even though rows were read.
    if (!t_messages.server.empty()) return fail(t_messages.server);
    // A batch without any result set yields one column with an empty name, not a frame without
    // columns.
    if (frame.columns.empty()) frame.columns.emplace_back();
    // Later sets may have added columns: after a set with a and a set with b, the rows of the
    // first grow from one cell to two.
    for (auto& row : frame.rows) row.resize(frame.columns.size());
    return frame;
}

Result<std::vector<std::string>> mssql_list_tables_blocking(const SqlServerSource& source) {
    auto client = mssql_connect_blocking(source);
    if (!client) return std::unexpected(client.error());
    DBPROCESS* p = (*client)->process;
    // The type filter leaves views out. The names carry no schema, so tables of the same name in
    // two schemas appear twice.
    auto sent = run_batch(p,
                          "SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_TYPE = "
                          "'BASE TABLE' ORDER BY TABLE_NAME");
    if (!sent) return std::unexpected(sent.error());
    std::vector<std::string> names;
    RETCODE rc;
    while ((rc = dbresults(p)) != NO_MORE_RESULTS) {
        if (rc == FAIL) return fail(t_messages.text());
        STATUS status;
        while ((status = dbnextrow(p)) != NO_MORE_ROWS) {
            if (status == FAIL) return fail(t_messages.text());
            if (dbnumcols(p) > 0) names.push_back(value_to_text(cell_at(p, 1)));
        }
    }
    if (!t_messages.server.empty()) return fail(t_messages.server);
    return names;
}

// Picks the conversion by wire type after fixed_type has settled the width. Strings and bytes are
// copied, so the Value outlives the row buffer.
Value mssql_cell_to_value(int type, const std::uint8_t* data, std::size_t length) {
    if (!data) return Value::null();
    auto text = [&] {
        return utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), length));
    };
    switch (fixed_type(type, length)) {
        // Read as an unsigned byte, as TINYINT runs from 0 to 255; the wider integers are signed.
        case SYBINT1: return Value::integer(data[0]);
        case SYBINT2: return Value::integer(read_as<std::int16_t>(data));
        case SYBINT4: return Value::integer(read_as<std::int32_t>(data));
        case SYBINT8: return Value::integer(read_as<std::int64_t>(data));
        case SYBREAL: return Value::number(read_as<float>(data));
        case SYBFLT8: return Value::number(read_as<double>(data));
        case SYBMONEY: {
            auto m = read_as<DBMONEY>(data);
            // The halves are joined as unsigned and only then read as signed: mnyhigh -1 with
            // mnylow 0xFFFFD8F0 is -10000 units, which is -1.0.
            auto units = static_cast<std::int64_t>(
                (static_cast<std::uint64_t>(static_cast<std::uint32_t>(m.mnyhigh)) << 32) |
                m.mnylow);
            return Value::number(static_cast<double>(units) / 10000.0);
        }
        case SYBMONEY4: return Value::number(read_as<DBMONEY4>(data).mny4 / 10000.0);
        case SYBDECIMAL:
        case SYBNUMERIC: return numeric_cell(data);
        case SYBBIT: return Value::boolean(data[0] != 0);
        case SYBCHAR:
        case SYBVARCHAR:
        case SYBTEXT:
        case SYBNTEXT:
        case SYBNVARCHAR:
        case kCharLarge:
        case kVarCharLarge:
        case kNChar:
        case kNVarChar:
        case kXml: return Value::string(text());
        case kUniqueIdentifier:
            // guid_text reads 16 bytes, so a shorter cell is passed on as text.
            return length >= 16 ? Value::string(guid_text(data)) : Value::string(text());
        case SYBBINARY:
        case SYBVARBINARY:
        case SYBIMAGE:
        case kBinaryLarge:
        case kVarBinaryLarge: return Value::bytes(Bytes(data, data + length));
        case SYBDATETIME: {
            auto dt = read_as<DBDATETIME>(data);
            // The time counts 1/300 of a second: 14580000 / 300 is 48600 seconds, 13:30:00. The
            // fraction is cut off.
            return Value::date_time(civil_date(dt.dtdays) + " " + clock_text(dt.dttime / 300));
        }
        case SYBDATETIME4: {
            auto dt = read_as<DBDATETIME4>(data);
            // This shorter type counts whole minutes since midnight, so 810 is 13:30:00 and the
            // seconds are 00.
            return Value::date_time(civil_date(dt.days) + " " + clock_text(dt.minutes * 60LL));
        }
        case SYBMSDATE:
        case SYBMSTIME:
        case SYBMSDATETIME2:
        case SYBMSDATETIMEOFFSET: return date_time_all_cell(type, data);
        default: return converted_text(type, data, length);
    }
}

}  // namespace tbn
