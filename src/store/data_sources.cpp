#include "store/data_sources.h"

#include "store/rows.h"
#include "util/value.h"

namespace tbn::store {
namespace {

constexpr std::string_view kConnectionSelect =
    "SELECT db_type,host,port,user,password,database,file_path FROM datasource_configs "
    "WHERE id=?1";

Result<std::int64_t> stored_port(const Statement& row, int i) {
    switch (row.type(i)) {
        case SQLITE_NULL:
            return 0;
        case SQLITE_INTEGER:
            return row.int64(i);
        case SQLITE_TEXT:
            if (const auto port = read_int_text(row.text(i))) return *port;
            break;
        default:
            break;
    }
    return fail("The stored port is not an integer");
}

}  // namespace

Result<StoredConnection> stored_connection_from_row(const Statement& row) {
    auto port = stored_port(row, 2);
    if (!port) return std::unexpected(port.error());
    return StoredConnection{.db_type = row.text(0),
                            .host = row.text(1),
                            .port = *port,
                            .user = row.text(3),
                            .enciphered_password = row.text(4),
                            .database = row.text(5),
                            .file_path = row.text(6)};
}

Result<StoredConnection> load_stored_connection(Db& db, std::int64_t id) {
    auto statement = prepare_bound(db, kConnectionSelect, {id});
    if (!statement) return std::unexpected(statement.error());
    if (auto row = step_first_row(*statement); !row) return std::unexpected(row.error());
    return stored_connection_from_row(*statement);
}

}  // namespace tbn::store
