/*
 * Reads data sources, datasets and report templates from the configuration database for one user,
 * finds existing rows by name or file name, and inserts or updates them. The queries limited to a
 * user share two ownership conditions whose ?1 and ?2 come from user_args, so any further
 * parameter starts at ?3. Reads of whole lists go through select_rows, which hands each row to a
 * mapper and gives up at the first error. The writes go through run, which passes on only the
 * error. No function here opens a transaction, so a caller whose calls must stand or fall together
 * needs one around them.
 */
#include "engine/transfer_statements.h"

namespace tbn::engine {
namespace {

// ?1 the superuser flag, ?2 the user's id.
constexpr std::string_view kUsable = "(?1 = 1 OR owner_id = ?2 OR owner_id = 0)";
// Lacks the owner_id = 0 branch of kUsable. For user 7 without the superuser flag, a row of owner
// 0 passes kUsable and fails here. The outer parentheses matter in both: without them an appended
// AND would bind to the last OR branch alone.
constexpr std::string_view kChangeable = "(?1 = 1 OR owner_id = ?2)";

// The order is fixed by the conditions: flag first, id second. Callers append their own values
// behind these two.
std::vector<SqlArg> user_args(const TransferUser& user) {
    return {std::int64_t{user.is_superuser ? 1 : 0}, user.id};
}

// SQLite stores a type with each value and converts on request, so an integer 5 would read as the
// text "5". Checking the type first turns such a mismatch into an error that names the column.
Result<std::string> strict_text(const Statement& row, int i) {
    if (row.type(i) != SQLITE_TEXT)
        return fail("column " + row.column_name(i) + " does not hold text");
    return row.text(i);
}

// Text read as an integer would become its leading digits or 0, and a wrong id or port would pass
// unnoticed.
Result<std::int64_t> strict_int(const Statement& row, int i) {
    if (row.type(i) != SQLITE_INTEGER)
        return fail("column " + row.column_name(i) + " does not hold an integer");
    return row.int64(i);
}

// Runs the statement with the user's arguments and maps each row.
template <class T, class Map>
Result<std::vector<T>> select_rows(Db& db, std::string_view sql, const TransferUser& user,
                                   Map map) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    // Only ?1 and ?2 are bound, so the statement passed in must not use further parameters.
    if (auto bound = statement->bind_all(user_args(user)); !bound)
        return std::unexpected(bound.error());
    std::vector<T> rows;
    while (true) {
        auto step = statement->step();
        if (!step) return std::unexpected(step.error());
        // No more rows. A query that matches nothing therefore gives an empty vector, not an
        // error.
        if (!*step) return rows;
        auto mapped = map(*statement);
        // One row that cannot be mapped fails the whole read, so the caller gets a complete list
        // or none.
        if (!mapped) return std::unexpected(mapped.error());
        rows.push_back(*std::move(mapped));
    }
}

// Reads the texts of columns [first, first + count) into `fields` in order.
Result<> read_texts(const Statement& row, int first, std::initializer_list<std::string*> fields) {
    // Position alone pairs columns with fields, so the list must follow the SELECT. With first = 5
    // and five fields, columns 5 to 9 are read. After a failure the earlier fields are already
    // overwritten.
    int i = first;
    for (std::string* field : fields) {
        auto text = strict_text(row, i++);
        if (!text) return std::unexpected(text.error());
        *field = *std::move(text);
    }
    return {};
}

// The statement must name its key ?3, because the user's two arguments are bound ahead of it.
std::optional<std::int64_t> first_id(Db& db, std::string sql, std::string_view key,
                                     const TransferUser& user) {
    auto args = user_args(user);
    args.emplace_back(std::string(key));
    return db.query_int(sql, args);
}

Result<> run(Db& db, std::string_view sql, const std::vector<SqlArg>& args) {
    auto done = db.execute(sql, args);
    if (!done) return std::unexpected(done.error());
    return {};
}

}  // namespace

// The mapper's column numbers follow the SELECT list. The integers sit at 0 and 4, so the texts
// are read in two runs, 1 to 3 and 5 to 9; a changed list must shift them all. The password is
// passed on as the column holds it.
Result<std::vector<DataSourceConfig>> read_export_datasources(Db& db, const TransferUser& user) {
    const std::string sql =
        "SELECT id,name,db_type,host,port,user,password,database,file_path,description FROM "
        "datasource_configs WHERE " + std::string(kUsable) + " ORDER BY id";
    return select_rows<DataSourceConfig>(db, sql, user, [](const Statement& row) -> Result<DataSourceConfig> {
        DataSourceConfig ds;
        auto id = strict_int(row, 0);
        auto port = strict_int(row, 4);
        if (!id) return std::unexpected(id.error());
        if (!port) return std::unexpected(port.error());
        ds.id = *id;
        ds.port = *port;
        if (auto ok = read_texts(row, 1, {&ds.name, &ds.db_type, &ds.host}); !ok)
            return std::unexpected(ok.error());
        if (auto ok = read_texts(row, 5, {&ds.user, &ds.password, &ds.database, &ds.file_path,
                                          &ds.description});
            !ok)
            return std::unexpected(ok.error());
        return ds;
    });
}

Result<std::vector<ExportedDataSet>> read_export_datasets(Db& db, const TransferUser& user) {
    // COALESCE gives a NULL params_json the text of an empty JSON list, which the strict text
    // check would otherwise refuse.
    const std::string sql =
        "SELECT id,datasource_id,name,query_sql,return_type,description,"
        "COALESCE(params_json,'[]') FROM datasets WHERE " + std::string(kUsable) + " ORDER BY id";
    return select_rows<ExportedDataSet>(db, sql, user, [](const Statement& row) -> Result<ExportedDataSet> {
        ExportedDataSet set;
        auto id = strict_int(row, 0);
        auto source = strict_int(row, 1);
        if (!id) return std::unexpected(id.error());
        if (!source) return std::unexpected(source.error());
        set.id = *id;
        set.row.datasource_id = *source;
        if (auto ok = read_texts(row, 2, {&set.row.name, &set.row.query_sql, &set.row.return_type,
                                          &set.row.description, &set.row.params_json});
            !ok)
            return std::unexpected(ok.error());
        return set;
    });
}

// Reads names and stored paths only. The files are not opened, so a listed path need not exist.
Result<std::vector<TemplateFileRow>> list_template_files(Db& db, const TransferUser& user) {
    const std::string sql = "SELECT id,file_name,file_path FROM report_templates WHERE " +
                            std::string(kUsable) + " ORDER BY id";
    return select_rows<TemplateFileRow>(db, sql, user, [](const Statement& row) -> Result<TemplateFileRow> {
        TemplateFileRow file;
        auto id = strict_int(row, 0);
        if (!id) return std::unexpected(id.error());
        file.id = *id;
        if (auto ok = read_texts(row, 1, {&file.file_name, &file.file_path}); !ok)
            return std::unexpected(ok.error());
        return file;
    });
}

// A name held by two rows appears twice. With "sales" stored under ids 3 and 8, a caller that
// fills a map by overwriting ends with 8.
Result<std::vector<std::pair<std::string, std::int64_t>>> changeable_datasource_names(
    Db& db, const TransferUser& user) {
    using Entry = std::pair<std::string, std::int64_t>;
    const std::string sql =
        "SELECT id,name FROM datasource_configs WHERE " + std::string(kChangeable) + " ORDER BY id";
    return select_rows<Entry>(db, sql, user, [](const Statement& row) -> Result<Entry> {
        return Entry{row.text(1), row.int64(0)};
    });
}

// Tests with kUsable, so a data source of owner 0 passes although the user may not change it. Only
// the presence of a row counts, hence the constant 1.
bool may_use_datasource(Db& db, const TransferUser& user, std::int64_t id) {
    auto args = user_args(user);
    args.emplace_back(id);
    return db
        .query_int("SELECT 1 FROM datasource_configs WHERE " + std::string(kUsable) + " AND id=?3",
                   args)
        .has_value();
}

// When several rows share the name, the lowest id wins: of 4 and 9 the answer is 4.
std::optional<std::int64_t> find_changeable_dataset(Db& db, const TransferUser& user,
                                                    std::string_view name) {
    return first_id(db,
                    "SELECT id FROM datasets WHERE " + std::string(kChangeable) +
                        " AND name=?3 ORDER BY id LIMIT 1",
                    name, user);
}

// Matches the file name, not the template's own name, and also settles on the lowest id.
std::optional<std::int64_t> find_template_by_file_name(Db& db, const TransferUser& user,
                                                       std::string_view file_name) {
    return first_id(db,
                    "SELECT id FROM report_templates WHERE " + std::string(kChangeable) +
                        " AND file_name=?3 ORDER BY id LIMIT 1",
                    file_name, user);
}

// Looks at the templates of all owners, since a row the current user cannot see may keep its file
// at the same path. Paths are compared as text, so two spellings of one path count as different.
bool template_file_in_use(Db& db, std::string_view path, std::int64_t except_id) {
    return db
        .query_int("SELECT 1 FROM report_templates WHERE file_path=?1 AND id<>?2",
                   {std::string(path), except_id})
        .has_value();
}

Result<StoredTarget> read_stored_target(Db& db, std::int64_t id) {
    auto statement = db.prepare("SELECT db_type,host,port FROM datasource_configs WHERE id=?1");
    if (!statement) return std::unexpected(statement.error());
    statement->bind(1, id);
    auto step = statement->step();
    if (!step) return std::unexpected(step.error());
    // A missing row gets its own message, apart from the error of a failing step.
    if (!*step) return fail("data source " + std::to_string(id) + " is gone");
    return StoredTarget{statement->text(0), statement->text(1), statement->int64(2)};
}

// extra_params has no field in DataSourceFields and starts as empty text. The literal sits between
// ?8 and ?9, so eleven columns take ten arguments.
Result<std::int64_t> insert_datasource(Db& db, const DataSourceFields& f, std::int64_t owner_id) {
    auto done = run(db,
                    "INSERT INTO datasource_configs(name,db_type,host,port,user,password,database,"
                    "file_path,extra_params,description,owner_id) "
                    "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,'',?9,?10)",
                    {f.name, f.db_type, f.host, f.port, f.user, f.password, f.database,
                     f.file_path, f.description, owner_id});
    if (!done) return std::unexpected(done.error());
    // SQLite keeps this id per connection, so it must be read before another insert runs on the
    // same one.
    return db.last_insert_id();
}

// Leaving out the password shifts the numbers behind it: database is ?8 with it and ?7 without,
// hence two full statements. Neither sets owner_id or extra_params, so the row keeps both.
Result<> update_datasource(Db& db, std::int64_t id, const DataSourceFields& f,
                           bool with_password) {
    if (with_password)
        return run(db,
                   "UPDATE datasource_configs SET name=?2,db_type=?3,host=?4,port=?5,user=?6,"
                   "password=?7,database=?8,file_path=?9,description=?10 WHERE id=?1",
                   {id, f.name, f.db_type, f.host, f.port, f.user, f.password, f.database,
                    f.file_path, f.description});
    return run(db,
               "UPDATE datasource_configs SET name=?2,db_type=?3,host=?4,port=?5,user=?6,"
               "database=?7,file_path=?8,description=?9 WHERE id=?1",
               {id, f.name, f.db_type, f.host, f.port, f.user, f.database, f.file_path,
                f.description});
}

Result<> insert_dataset(Db& db, const DataSetFields& f, std::int64_t owner_id) {
    return run(db,
               "INSERT INTO datasets(datasource_id,name,query_sql,return_type,params_json,"
               "description,owner_id) VALUES (?1,?2,?3,?4,?5,?6,?7)",
               {f.datasource_id, f.name, f.query_sql, f.return_type, f.params_json,
                f.description, owner_id});
}

// ?1 is the row's id here and datasource_id comes last, unlike in insert_dataset. The update can
// move a dataset to another data source but leaves its owner.
Result<> update_dataset(Db& db, std::int64_t id, const DataSetFields& f) {
    return run(db,
               "UPDATE datasets SET name=?2,query_sql=?3,return_type=?4,params_json=?5,"
               "description=?6,datasource_id=?7 WHERE id=?1",
               {id, f.name, f.query_sql, f.return_type, f.params_json, f.description,
                f.datasource_id});
}

// The new row starts in group 0 with no description and with empty JSON lists;
// update_template_file can fill in the markers later.
Result<> insert_template(Db& db, std::string_view name, std::string_view file_name,
                         std::string_view file_path, std::int64_t owner_id) {
    return run(db,
               "INSERT INTO report_templates(name,file_name,file_path,description,group_id,"
               "dataset_ids,markers_json,owner_id) VALUES (?1,?2,?3,'',0,'[]','[]',?4)",
               {std::string(name), std::string(file_name), std::string(file_path), owner_id});
}

// Path and markers change in one statement, so a row never pairs a new file with the markers of
// the old one.
Result<> update_template_file(Db& db, std::int64_t id, std::string_view file_path,
                              std::string_view markers_json) {
    return run(db, "UPDATE report_templates SET file_path=?2,markers_json=?3 WHERE id=?1",
               {id, std::string(file_path), std::string(markers_json)});
}

}  // namespace tbn::engine
