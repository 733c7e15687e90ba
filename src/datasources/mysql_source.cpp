#include "datasources/mysql_source.h"

#include <errmsg.h>
#include <fmt/format.h>
#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include "datasources/handle.h"
#include "datasources/query_stop.h"
#include "datasources/result_budget.h"
#include "util/utf8.h"

namespace tbn {

namespace {

using MysqlPtr = Handle<MYSQL, mysql_close>;
using ResultPtr = Handle<MYSQL_RES, mysql_free_result>;

// Server errors carry number and SQL state; the client's own (2000s, 5000s) are plain text.
std::string error_text(MYSQL* m) {
    unsigned code = mysql_errno(m);
    bool client = (code >= 2000 && code < 3000) || (code >= 5000 && code < 6000);
    if (client || code == 0) return mysql_error(m);
    return fmt::format("ERROR {} ({}): {}", code, mysql_sqlstate(m), mysql_error(m));
}

// `max_packet` bounds what the client reads in one packet, a row included (0: its default).
Result<MysqlPtr> connect(const MySqlSource& source, unsigned long max_packet = 0) {
    auto opts = mysql_opts(source);
    if (!opts) return std::unexpected(opts.error());
    mysql_init_library();  // once; mysql_init would otherwise do it unguarded
    MysqlPtr m(mysql_init(nullptr));
    if (!m) return fail("MySQL client: out of memory");
    unsigned timeout = opts->connect_timeout_seconds;
    unsigned protocol = MYSQL_PROTOCOL_TCP;  // "localhost" would otherwise mean the Unix socket
    unsigned local_infile = 0;  // a server must not be able to read this machine's files
    my_bool no = 0;
    mysql_options(m.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(m.get(), MYSQL_OPT_PROTOCOL, &protocol);
    mysql_options(m.get(), MYSQL_OPT_LOCAL_INFILE, &local_infile);
    mysql_options(m.get(), MYSQL_OPT_SSL_ENFORCE, &no);
    mysql_options(m.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (max_packet != 0) mysql_options(m.get(), MYSQL_OPT_MAX_ALLOWED_PACKET, &max_packet);
    if (!mysql_real_connect(m.get(), opts->host.c_str(), opts->user.c_str(), opts->password.c_str(),
                            opts->database.c_str(), opts->port, nullptr,
                            CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS))
        return fail(error_text(m.get()));
    return m;
}

// Above the signed range an unsigned value keeps its digits as text: never wrapped negative,
// never rounded to a float.
Value integer_cell(std::string_view text) {
    if (auto v = exact_integer_value(text)) return *std::move(v);
    return Value::string(std::string(text));
}

Value decimal_cell(const MySqlColumn& column, std::string_view text) {
    if (column.decimals == 0)
        if (auto v = exact_integer_value(text)) return *std::move(v);
    if (auto f = read_float_text(text)) return Value::number(*f);
    return Value::string(std::string(text));
}

Value bit_cell(std::string_view bytes) {
    std::uint64_t u = 0;
    for (unsigned char c : bytes) u = (u << 8) | c;
    return integer_cell(std::to_string(u));
}

Value bytes_cell(std::string_view data) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(data.data());
    return Value::bytes(Bytes(begin, begin + data.size()));
}

// The character set number the server gives binary strings (BLOB, BINARY, VARBINARY).
constexpr unsigned kBinaryCharset = 63;

// "YYYY-MM-DD[ HH:MM:SS[.ffffff]]", typed by the column and never by the value: a DATE column
// gives a Date, a DATETIME or TIMESTAMP column a DateTime at every row, midnight included. The
// fraction is dropped.
Value date_time_cell(std::string_view text, bool with_time) {
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    std::string z(text);
    int got = std::sscanf(z.c_str(), "%4u-%2u-%2u %2u:%2u:%2u", &y, &mo, &d, &h, &mi, &s);
    if (got != 3 && got != 6) return Value::string(utf8_lossy(text));
    if (!with_time) return Value::date(fmt::format("{:04}-{:02}-{:02}", y, mo, d));
    return Value::date_time(fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", y, mo, d, h, mi, s));
}

// "[-]H…H:MM:SS[.ffffff]" as total hours (at least two digits), minutes and seconds.
Value time_cell(std::string_view text) {
    bool negative = text.starts_with('-');
    unsigned long h = 0;
    unsigned mi = 0, s = 0;
    std::string z(text.substr(negative ? 1 : 0));
    if (std::sscanf(z.c_str(), "%lu:%2u:%2u", &h, &mi, &s) != 3)
        return Value::string(utf8_lossy(text));
    return Value::string(fmt::format("{}{:02}:{:02}:{:02}", negative ? "-" : "", h, mi, s));
}

std::vector<std::string> column_names(MYSQL_RES* res, std::vector<MySqlColumn>& columns) {
    unsigned n = mysql_num_fields(res);
    MYSQL_FIELD* fields = mysql_fetch_fields(res);
    std::vector<std::string> names;
    for (unsigned i = 0; i < n; ++i) {
        names.push_back(utf8_lossy(std::string_view(fields[i].name, fields[i].name_length)));
        columns.push_back({static_cast<int>(fields[i].type), fields[i].decimals,
                           fields[i].charsetnr == kBinaryCharset});
    }
    return names;
}

// The client refuses a packet past its bound. It reports that as a lost connection, but leaves
// the connection's error state at 1 where a read that failed leaves 2.
bool packet_too_large(MYSQL* m) {
    return mysql_errno(m) == CR_NET_PACKET_TOO_LARGE ||
           (mysql_errno(m) == CR_SERVER_LOST && m->net.error == 1);
}

// Reads the rows of a streamed result within `bounds`. Sets `unread` when it stopped before the
// result's end, at the cap or past the budget.
Result<DataFrame> read_result(MYSQL* m, MYSQL_RES* res, ResultBounds bounds, bool& unread) {
    std::vector<MySqlColumn> columns;
    DataFrame frame;
    frame.columns = column_names(res, columns);
    ResultBudget budget(bounds.bytes);
    unread = true;
    while (frame.rows.size() < bounds.rows) {
        MYSQL_ROW r = mysql_fetch_row(res);
        if (!r) {
            if (packet_too_large(m)) return std::unexpected(budget.exceeded());
            unread = false;
            if (mysql_errno(m) != 0) return fail(error_text(m));
            return frame;
        }
        unsigned long* lengths = mysql_fetch_lengths(res);
        bool within = budget.add_row(columns.size());
        for (std::size_t i = 0; within && i < columns.size(); ++i) within = budget.add(lengths[i]);
        if (!within) return std::unexpected(budget.exceeded());
        Row& row = frame.rows.emplace_back();
        row.reserve(columns.size());
        for (std::size_t i = 0; i < columns.size(); ++i)
            row.push_back(mysql_value_to_value(columns[i], r[i], lengths[i]));
    }
    return frame;
}

}  // namespace

void mysql_init_library() {
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

Result<MySqlOptions> mysql_opts(const MySqlSource& source) {
    auto port = checked_port(source.port);
    if (!port) return std::unexpected(port.error());
    return MySqlOptions{source.host,     source.user, source.password,
                        source.database, *port,       kConnectTimeoutSeconds};
}

Value mysql_value_to_value(const MySqlColumn& column, const char* data, std::size_t length) {
    if (!data) return Value::null();
    std::string_view text(data, length);
    switch (column.type) {
        case MYSQL_TYPE_NULL: return Value::null();
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_YEAR: return integer_cell(text);
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL: return decimal_cell(column, text);
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
            if (auto f = read_float_text(text)) return Value::number(*f);
            return Value::string(std::string(text));
        case MYSQL_TYPE_BIT: return bit_cell(text);
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_NEWDATE: return date_time_cell(text, false);
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_DATETIME2:
        case MYSQL_TYPE_TIMESTAMP:
        case MYSQL_TYPE_TIMESTAMP2: return date_time_cell(text, true);
        case MYSQL_TYPE_TIME:
        case MYSQL_TYPE_TIME2: return time_cell(text);
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_BLOB:
        case MYSQL_TYPE_STRING:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_VARCHAR:
            if (column.binary) return bytes_cell(text);
            return Value::string(utf8_lossy(text));
        default: return Value::string(utf8_lossy(text));
    }
}

namespace {

// The server runs a statement on after its client stops waiting; a second connection asks it
// to stop.
void kill_statement(const MySqlSource& source, unsigned long thread_id) {
    auto killer = connect(source);
    if (!killer) return;
    const auto text = fmt::format("KILL QUERY {}", thread_id);
    ::mysql_query(killer->get(), text.c_str());
}

}  // namespace

Result<DataFrame> mysql_query(const MySqlSource& source, std::string_view sql, ResultBounds bounds,
                              QueryStop* stop) {
    // One row's packet never holds more than the whole result may (and the protocol's own
    // bound on a packet is 1 GiB).
    auto m = connect(source, static_cast<unsigned long>(
                                 std::clamp(bounds.bytes, kMegabyte, std::size_t{1} << 30)));
    if (!m) return std::unexpected(m.error());
    MYSQL* db = m->get();
    QueryStop::Registration stopping(
        stop, [&source, id = mysql_thread_id(db)] { kill_statement(source, id); });
    if (mysql_real_query(db, sql.data(), sql.size()) != 0) return fail(error_text(db));
    std::optional<DataFrame> frame;
    int more = 0;
    do {
        ResultPtr res(mysql_use_result(db));
        if (!res) {
            if (mysql_field_count(db) != 0) return fail(error_text(db));
            continue;  // a statement without a result set
        }
        if (frame) continue;  // later result sets are read and discarded
        bool unread = false;
        auto read = read_result(db, res.get(), bounds, unread);
        // The rest is not wanted: cut the connection instead of reading it.
        if (unread) mariadb_cancel(db);
        if (!read || unread) return read;
        frame = std::move(*read);
    } while ((more = mysql_next_result(db)) == 0);
    if (more > 0 && !frame) return fail(error_text(db));
    return frame ? std::move(*frame) : DataFrame{};
}

bool mysql_test(const MySqlSource& source) {
    auto m = connect(source);
    return m && mysql_ping(m->get()) == 0;
}

Result<std::vector<std::string>> mysql_list_tables(const MySqlSource& source) {
    auto m = connect(source);
    if (!m) return std::unexpected(m.error());
    MYSQL* db = m->get();
    if (::mysql_query(db, "SHOW TABLES") != 0) return fail(error_text(db));
    ResultPtr res(mysql_store_result(db));
    if (!res) return fail(error_text(db));
    std::vector<std::string> names;
    while (MYSQL_ROW r = mysql_fetch_row(res.get())) {
        unsigned long* lengths = mysql_fetch_lengths(res.get());
        names.push_back(r[0] ? utf8_lossy(std::string_view(r[0], lengths[0])) : std::string());
    }
    return names;
}

}  // namespace tbn
