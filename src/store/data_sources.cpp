/*
 * Reads and writes data source records in two styles. The connection path is strict:
 * load_stored_connection fetches one row, needed_columns_present refuses missing parts, and
 * stored_port refuses a port that is no whole number. The app's list is lenient and replaces such
 * values, so that a damaged record can still be shown. Passwords pass through as stored, and
 * nothing here deciphers them.
 */
#include "store/data_sources.h"

#include <cmath>

#include "store/rows.h"
#include "util/value.h"

namespace tbn::store {
namespace {

// The column order is a contract with stored_connection_from_row and needed_columns_present, which
// read by position.
constexpr std::string_view kConnectionSelect =
    "SELECT db_type,host,port,user,password,database,file_path FROM datasource_configs "
    "WHERE id=?1";

Result<std::int64_t> stored_port(const Statement& row, int i) {
    // Reached for a file kind only, since needed_columns_present has already refused a NULL port
    // for the others.
    if (row.is_null(i)) return 0;
    if (const auto port = whole_number_cell(row, i)) return *port;
    return fail(ErrorKind::NotFound, "The stored port is not an integer");
}

// A list shows a port as stored, a fraction included; what a connection makes of it is the
// connection's to say.
std::variant<std::int64_t, double> listed_port(const Statement& row, int i) {
    // The cell's storage class decides: a real 3306.5 is listed as 3306.5, while the text "3306"
    // goes on to the whole number reading below.
    if (row.type(i) == SQLITE_FLOAT && std::isfinite(row.real(i))) return row.real(i);
    return whole_number_cell(row, i).value_or(0);
}

AppDataSourceItem app_data_source_item(const Statement& row) {
    return AppDataSourceItem{.id = row.int64(0),
                             .name = row.text(1),
                             .db_type = row.text(2),
                             .host = row.text(3),
                             .port = listed_port(row, 4),
                             .database = row.text(5),
                             .user = row.text(6),
                             .description = row.text(7)};
}

}  // namespace

// A NULL in a column the kind connects with makes the row count as no data source, so that it
// never reaches a connector as an empty text (an empty host would mean this machine).
Result<> needed_columns_present(const Statement& row) {
    if (row.is_null(0)) return fail(ErrorKind::NotFound, "The stored data source has no kind");
    const bool file_kind = row.text(0) == "sqlite";
    // For "sqlite" only column 6 is checked; for any other kind columns 1 and 2 are. So a SQLite
    // record may lack a host, and a server record may lack a file path.
    const std::pair<int, const char*> needed[] = {{1, "host"}, {2, "port"}, {6, "file_path"}};
    for (const auto& [column, name] : needed)
        if ((column == 6) == file_kind && row.is_null(column))
            return fail(ErrorKind::NotFound, std::string("The stored data source has no ") + name);
    return {};
}

Result<StoredConnection> stored_connection_from_row(const Statement& row) {
    // Must come before the texts are read, because a NULL host would read as empty afterwards and
    // could no longer be told from a stored one.
    if (auto present = needed_columns_present(row); !present)
        return std::unexpected(present.error());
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
    // The row is read through the statement itself, so the statement has to be stepped first and
    // must stay alive until the record is built.
    if (auto row = step_first_row(*statement); !row) return std::unexpected(row.error());
    return stored_connection_from_row(*statement);
}

Result<StoredRow> read_data_source_row(const Statement& row) {
    return read_stored_row(row, kDataSourceColumns, CellRule::AsStored);
}

Result<std::vector<AppDataSourceItem>> list_app_data_sources(Db& db) {
    // Only the id is type-checked; the other columns have their NULLs replaced in the SQL, and
    // listed_port settles the port.
    return query_typed_rows<AppDataSourceItem>(
        db,
        "SELECT "
        "id,COALESCE(name,''),COALESCE(db_type,''),COALESCE(host,''),COALESCE(port,0),COALESCE("
        "database,''),"
        "COALESCE(user,''),COALESCE(description,'') FROM datasource_configs ORDER BY id",
        {SQLITE_INTEGER}, app_data_source_item);
}

Result<std::int64_t> insert_data_source(Db& db, const NewDataSource& source) {
    const auto& connection = source.connection;
    // extra_params is a literal in the SQL, so eleven columns take ten arguments; from description
    // on, the argument number is one less than the column's place.
    return insert_row(
        db,
        "INSERT INTO datasource_configs(name,db_type,host,port,user,password,database,file_path,"
        "extra_params,description,owner_id) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,'',?9,?10)",
        {source.name, connection.db_type, connection.host, connection.port, connection.user,
         connection.enciphered_password, connection.database, connection.file_path,
         source.description, source.owner_id});
}

Result<> update_data_source(Db& db, std::int64_t id, UpdateStatement changes) {
    return run_update(db, "datasource_configs", id, std::move(changes));
}

Result<> clear_data_source_password(Db& db, std::int64_t id) {
    return run_statement(db, "UPDATE datasource_configs SET password='' WHERE id=?1", {id});
}

Result<std::optional<DataSourceTarget>> find_data_source_target(Db& db, std::int64_t id) {
    auto statement = prepare_bound(
        db, "SELECT db_type,COALESCE(host,''),COALESCE(port,0) FROM datasource_configs WHERE id=?1",
        {id});
    if (!statement) return std::unexpected(statement.error());
    // Stepped by hand so that a missing record is an ordinary empty answer, unlike in
    // load_stored_connection, where it is an error.
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    return DataSourceTarget{statement->text(0), statement->text(1), statement->int64(2)};
}

Result<std::int64_t> count_data_source_datasets(Db& db, std::int64_t id) {
    return query_single_int(db, "SELECT COUNT(*) FROM datasets WHERE datasource_id=?1", {id});
}

Result<> delete_data_source(Db& db, std::int64_t id) {
    // Issues no statement for the datasets bound to the record; count_data_source_datasets tells a
    // caller beforehand how many there are.
    return run_statement(db, "DELETE FROM datasource_configs WHERE id=?1", {id});
}

}  // namespace tbn::store
