// PostgreSQL data sources without TLS: query into a DataFrame typed by the column types, test,
// list the tables of "public". Each call opens and closes its own connection; no shared state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "datasources/source_types.h"
#include "util/dataframe.h"
#include "util/value.h"

namespace tbn {

class QueryStop;

// The libpq keyword/value text; refuses a port outside 1..65535.
Result<std::string> postgres_connection_text(const PostgresSource& source);

// A stop sends the server a cancel request for the statement.
Result<DataFrame> postgres_query(const PostgresSource& source, std::string_view sql,
                                 ResultBounds bounds = {}, QueryStop* stop = nullptr);
bool postgres_test(const PostgresSource& source);
Result<std::vector<std::string>> postgres_list_tables(const PostgresSource& source);

// One text cell typed by its column's type oid; nullptr text is NULL.
Value postgres_cell_to_value(unsigned type_oid, const char* text, std::size_t length);

}  // namespace tbn
