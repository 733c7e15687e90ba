// SQL Server data sources over TDS (FreeTDS db-lib), without encryption: query into a DataFrame,
// connection test, base-table list. Blocking; any number of threads may call at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datasources/source_types.h"
#include "util/dataframe.h"
#include "util/value.h"

namespace tbn {

// Once per process, before threads start; later calls do nothing.
void mssql_init_library();

// "host:port" as the client takes it; refuses a port outside 1..65535.
Result<std::string> mssql_server_text(const SqlServerSource& source);

// A logged-in connection; closed when dropped.
class MssqlConnection;
struct MssqlConnectionCloser {
    void operator()(MssqlConnection* connection) const;
};
using MssqlClient = std::unique_ptr<MssqlConnection, MssqlConnectionCloser>;

Result<MssqlClient> mssql_connect_blocking(const SqlServerSource& source);
// Rows of every result set of the batch; columns are the union of the sets' names, each row
// holding Null under the columns of the other sets.
Result<DataFrame> mssql_query_blocking(const SqlServerSource& source, std::string_view sql,
                                       ResultBounds bounds = {});
Result<std::vector<std::string>> mssql_list_tables_blocking(const SqlServerSource& source);

// One cell as the client delivers it (`type` a db-lib SYB* type); nullptr data is NULL.
Value mssql_cell_to_value(int type, const std::uint8_t* data, std::size_t length);

// Places the columns of a new result set among the frame's columns: a name reuses the first
// column of that name not yet taken by this set, others are appended. Gives each set column's
// position in the frame.
std::vector<std::size_t> merge_result_columns(std::vector<std::string>& frame_columns,
                                              const std::vector<std::string>& set_columns);

}  // namespace tbn
