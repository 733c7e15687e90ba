// MySQL and MariaDB data sources over TCP, without TLS: query into a DataFrame, test, list tables.
// Each call opens and closes its own connection; mysql_init_library runs before any thread does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datasources/source_types.h"
#include "util/dataframe.h"
#include "util/value.h"

namespace tbn {

class QueryStop;

void mysql_init_library();

struct MySqlOptions {
    std::string host, user, password, database;
    std::uint16_t port = 0;
    unsigned connect_timeout_seconds = kConnectTimeoutSeconds;
};
// Refuses a port outside 1..65535 (the client would take 0 for its default port).
Result<MySqlOptions> mysql_opts(const MySqlSource& source);

// A stop sends KILL QUERY for the statement over a second connection.
Result<DataFrame> mysql_query(const MySqlSource& source, std::string_view sql,
                              ResultBounds bounds = {}, QueryStop* stop = nullptr);
bool mysql_test(const MySqlSource& source);
Result<std::vector<std::string>> mysql_list_tables(const MySqlSource& source);

// A column as the server describes it (`type` is the client's enum_field_types).
struct MySqlColumn {
    int type = 0;
    unsigned decimals = 0;
    bool binary = false;  // a binary string (BLOB, BINARY, VARBINARY): its cells are Bytes
};
// One text-protocol cell typed by its column; nullptr data is NULL.
Value mysql_value_to_value(const MySqlColumn& column, const char* data, std::size_t length);

}  // namespace tbn
