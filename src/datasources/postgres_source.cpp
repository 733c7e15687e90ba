#include "datasources/postgres_source.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "datasources/handle.h"
#include "datasources/query_stop.h"
#include "datasources/result_budget.h"
#include "platform/socket_reads.h"
#include "util/utf8.h"

namespace tbn {

namespace {

// Type oids of the built-in types whose cells are not plain text.
enum Oid : unsigned {
    kBool = 16,
    kBytea = 17,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kOid = 26,
    kFloat4 = 700,
    kFloat8 = 701,
    kDate = 1082,
    kTimestamp = 1114,
    kTimestampTz = 1184,
    kNumeric = 1700,
};

using ConnPtr = Handle<PGconn, PQfinish>;
using ResultPtr = Handle<PGresult, PQclear>;

std::string trimmed(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string conn_value(std::string_view value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

void ignore_notice(void*, const char*) {}

Result<ConnPtr> connect(const PostgresSource& source) {
    auto text = postgres_connection_text(source);
    if (!text) return std::unexpected(text.error());
    ConnPtr conn(PQconnectdb(text->c_str()));
    if (!conn) return fail("PostgreSQL client: out of memory");
    if (PQstatus(conn.get()) != CONNECTION_OK) return fail(trimmed(PQerrorMessage(conn.get())));
    // Server notices would otherwise go to this process's error stream.
    PQsetNoticeProcessor(conn.get(), ignore_notice, nullptr);
    // Cell typing reads ISO dates; a server configured otherwise is switched for this session.
    const char* style = PQparameterStatus(conn.get(), "DateStyle");
    if (style && std::string_view(style).substr(0, 3) != "ISO")
        ResultPtr(PQexec(conn.get(), "SET DateStyle = ISO"));
    return conn;
}

bool date_prefix(std::string_view t) {
    auto d = [&](std::size_t i) { return t[i] >= '0' && t[i] <= '9'; };
    return t.size() >= 10 && d(0) && d(1) && d(2) && d(3) && t[4] == '-' && d(5) && d(6) &&
           t[7] == '-' && d(8) && d(9);
}

Value bytea_cell(const char* text) {
    std::size_t size = 0;
    unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
    if (!raw) return Value::string(text);
    Bytes bytes(raw, raw + size);
    PQfreemem(raw);
    return Value::bytes(std::move(bytes));
}

std::vector<std::string> result_columns(const PGresult* res) {
    std::vector<std::string> names;
    for (int i = 0; i < PQnfields(res); ++i) names.push_back(utf8_lossy(PQfname(res, i)));
    return names;
}

// Appends the row of a single-row result, cut or filled with Null to the frame's width; false,
// and nothing appended, when it would pass the budget.
bool append_row(DataFrame& frame, const PGresult* res, ResultBudget& budget) {
    int fields = PQnfields(res);
    const int width = static_cast<int>(frame.columns.size());
    if (!budget.add_row(frame.columns.size())) return false;
    for (int j = 0; j < width && j < fields; ++j)
        if (!budget.add(static_cast<std::size_t>(PQgetlength(res, 0, j)))) return false;
    Row& row = frame.rows.emplace_back();
    row.reserve(frame.columns.size());
    for (int j = 0; j < width; ++j) {
        if (j >= fields || PQgetisnull(res, 0, j)) {
            row.push_back(Value::null());
            continue;
        }
        row.push_back(postgres_cell_to_value(PQftype(res, j), PQgetvalue(res, 0, j),
                                             static_cast<std::size_t>(PQgetlength(res, 0, j))));
    }
    return true;
}

// Waits for each result as libpq would, counting what arrives while it waits: libpq holds a
// whole row before it hands it over, so a row that passes the budget on its way is stopped
// there instead of held twice over. What had arrived before the wait (no more than the socket's
// buffer) is not counted; without the system's count only whole rows are.
class ArrivalWatch {
  public:
    explicit ArrivalWatch(PGconn* c) : conn_(c), socket_(PQsocket(c)) {}

    // The next result, none at the end; past `budget` bytes arrived while waiting for it, the
    // budget's failure.
    Result<ResultPtr> next(const ResultBudget& budget) {
        std::optional<std::uint64_t> since;
        while (PQisBusy(conn_)) {
            const auto now = platform::tcp_bytes_received(socket_);
            if (!since) since = now;
            if (since && now && *now - *since > budget.bytes())
                return std::unexpected(budget.exceeded());
            // A failure here reaches the caller as PQgetResult's error.
            if (!platform::wait_readable(socket_) || !PQconsumeInput(conn_)) break;
        }
        return ResultPtr(PQgetResult(conn_));
    }

  private:
    PGconn* conn_;
    int socket_;
};

}  // namespace

Result<std::string> postgres_connection_text(const PostgresSource& source) {
    auto port = checked_port(source.port);
    if (!port) return std::unexpected(port.error());
    return fmt::format(
        "host={} port={} user={} password={} dbname={} connect_timeout={} sslmode=disable "
        "gssencmode=disable client_encoding=UTF8",
        conn_value(source.host), *port, conn_value(source.user), conn_value(source.password),
        conn_value(source.database), kConnectTimeoutSeconds);
}

Value postgres_cell_to_value(unsigned type_oid, const char* data, std::size_t length) {
    if (!data) return Value::null();
    std::string_view text(data, length);
    switch (type_oid) {
        case kBool: return Value::boolean(text == "t");
        case kInt2:
        case kInt4:
        case kInt8:
        case kOid:
            if (auto i = read_int_text(text)) return Value::integer(*i);
            break;
        case kNumeric:
            // An integer too wide for 64 bits keeps its digits as text.
            if (auto v = exact_integer_value(text)) return *std::move(v);
            [[fallthrough]];
        case kFloat4:
        case kFloat8:
            if (auto f = read_float_text(text)) return Value::number(*f);
            break;
        case kDate:
            if (date_prefix(text)) return Value::date(std::string(text));
            break;
        case kTimestamp:
        case kTimestampTz:
            if (date_prefix(text) && text.size() >= 19) {
                std::string t(text);
                if (auto at = t.find('T'); at != std::string::npos) t[at] = ' ';
                return Value::date_time(std::move(t));
            }
            break;
        case kBytea: return bytea_cell(data);
        default: break;
    }
    return Value::string(utf8_lossy(text));
}

Result<DataFrame> postgres_query(const PostgresSource& source, std::string_view sql,
                                 ResultBounds bounds, QueryStop* stop) {
    auto conn = connect(source);
    if (!conn) return std::unexpected(conn.error());
    PGconn* c = conn->get();
    if (sql.find('\0') != std::string_view::npos)
        return fail("The query text contains a NUL character");
    std::string text(sql);
    std::shared_ptr<PGcancel> canceller;
    if (stop) {
        canceller.reset(PQgetCancel(c), PQfreeCancel);
        if (!canceller) return fail("PostgreSQL client: out of memory");
    }
    if (!PQsendQuery(c, text.c_str())) return fail(trimmed(PQerrorMessage(c)));
    QueryStop::Registration stopping(stop, [canceller] {
        std::array<char, 256> error{};
        PQcancel(canceller.get(), error.data(), static_cast<int>(error.size()));
    });
    PQsetSingleRowMode(c);  // rows arrive one by one, so a cap keeps memory bounded
    DataFrame frame;
    ResultBudget budget(bounds.bytes);
    ArrivalWatch arrivals(c);
    bool have_row = false;
    std::optional<std::vector<std::string>> described;  // names of the first set without rows
    while (true) {
        auto next = arrivals.next(budget);
        if (!next) return std::unexpected(next.error());
        const ResultPtr res = *std::move(next);
        if (!res) break;
        switch (PQresultStatus(res.get())) {
            case PGRES_SINGLE_TUPLE:
                if (!have_row) frame.columns = result_columns(res.get());
                have_row = true;
                if (frame.rows.size() >= bounds.rows) return frame;  // closing drops the rest
                if (!append_row(frame, res.get(), budget))
                    return std::unexpected(budget.exceeded());
                break;
            case PGRES_TUPLES_OK:
                if (!described && PQnfields(res.get()) > 0) described = result_columns(res.get());
                break;
            case PGRES_COMMAND_OK:
            case PGRES_EMPTY_QUERY: break;
            case PGRES_COPY_IN:
            case PGRES_COPY_OUT:
            case PGRES_COPY_BOTH: return fail("COPY with the client is not supported");
            default: return fail(trimmed(PQresultErrorMessage(res.get())));
        }
    }
    if (!have_row && described) frame.columns = std::move(*described);
    return frame;
}

bool postgres_test(const PostgresSource& source) {
    auto conn = connect(source);
    if (!conn) return false;
    ResultPtr res(PQexec(conn->get(), "SELECT 1"));
    return PQresultStatus(res.get()) == PGRES_TUPLES_OK;
}

Result<std::vector<std::string>> postgres_list_tables(const PostgresSource& source) {
    auto conn = connect(source);
    if (!conn) return std::unexpected(conn.error());
    ResultPtr res(PQexecParams(conn->get(),
                               "SELECT table_name FROM information_schema.tables WHERE "
                               "table_schema = 'public' ORDER BY table_name",
                               0, nullptr, nullptr, nullptr, nullptr, 0));
    if (PQresultStatus(res.get()) != PGRES_TUPLES_OK)
        return fail(trimmed(PQresultErrorMessage(res.get())));
    std::vector<std::string> names;
    for (int i = 0; i < PQntuples(res.get()); ++i)
        if (!PQgetisnull(res.get(), i, 0)) names.push_back(utf8_lossy(PQgetvalue(res.get(), i, 0)));
    return names;
}

}  // namespace tbn
