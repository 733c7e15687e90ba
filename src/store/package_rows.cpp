/*
 * Reads and writes the data source, dataset and template rows that configuration export and import
 * work on. The reads share one path: a condition on the owner is joined to a SELECT, the user's
 * flag and id are bound as ?1 and ?2, and each row is mapped to a struct or a pair. The conditions
 * split the rows into usable, changeable, shared and owned ones. The updates find their row by id
 * alone, so the caller must settle beforehand, from the changeable or owned lists, whether the
 * user may write it.
 */
#include "store/package_rows.h"

#include <initializer_list>

#include "store/rows.h"

namespace tbn::store {
namespace {

// ?1 the superuser flag, ?2 the user's id.
constexpr std::string_view kUsable = "(?1 = 1 OR owner_id = ?2 OR owner_id = 0)";
// For an ordinary user 7, a row of owner 7 is usable and changeable, one of owner 0 is usable
// only, and one of owner 9 is neither. A NULL owner matches no comparison, so such a row is left
// to superusers.
constexpr std::string_view kChangeable = "(?1 = 1 OR owner_id = ?2)";
// The last test matters for a user whose own id is 0: those rows are already changeable for them,
// and without it the same row would be in both the shared and the changeable list.
constexpr std::string_view kSharedOnly = "(?1 = 0 AND owner_id = 0 AND owner_id <> ?2)";
// The user's own rows, superuser or not (?1 is bound all the same).
constexpr std::string_view kOwned = "(?1 IS NOT NULL AND owner_id = ?2)";

std::vector<SqlArg> user_args(const PackageUser& user) {
    return {std::int64_t{user.is_superuser ? 1 : 0}, user.id};
}

// The statement over the rows the user may use (`where` = kUsable) or change, ascending id.
std::string select_for(std::string_view select, std::string_view where) {
    // The id order makes results repeatable, and among rows of the same name the oldest id comes
    // first.
    return std::string(select) + " WHERE " + std::string(where) + " ORDER BY id";
}

// Runs the statement with the user's arguments and maps each row, whose columns must hold values
// of the storage classes `types`.
template <class T, class Map>
Result<std::vector<T>> select_rows(Db& db, const std::string& sql, const PackageUser& user,
                                   std::initializer_list<int> types, Map map) {
    // Just two values are bound here, so a statement that needs a further parameter, as
    // `may_use_data_source` does, has to build its own argument list.
    auto statement = prepare_bound(db, sql, user_args(user));
    if (!statement) return std::unexpected(statement.error());
    return collect_typed_rows<T>(*statement, types, std::move(map));
}

// Reads the texts of columns [first, first + count) into `fields` in order.
void read_texts(const Statement& row, int first, std::initializer_list<std::string*> fields) {
    // The pointers must stand in the order of the SELECT's columns. All of them are texts, so a
    // swapped pair would compile and silently exchange two fields.
    int i = first;
    for (std::string* field : fields) *field = row.text(i++);
}

// `select` must give the id first and the name second; the pair turns them round. Duplicate names
// each keep their pair, and the empty type list means that no column's storage class is checked.
Result<NamedIds> names_and_ids(Db& db, std::string_view select, const PackageUser& user,
                               std::string_view where = kChangeable) {
    return select_rows<NamedIds::value_type>(
        db, select_for(select, where), user, {}, [](const Statement& row) {
            return NamedIds::value_type{row.text(1), row.int64(0)};
        });
}

// As the sole entry of a type list it demands a whole number in column 0, the id, and leaves the
// later columns to the lenient reads.
constexpr int kInt = SQLITE_INTEGER;

}  // namespace

Result<std::vector<PackageDataSource>> read_package_data_sources(Db& db, const PackageUser& user) {
    const auto sql = select_for(
        "SELECT id,name,db_type,host,port,user,password,database,file_path,description FROM "
        "datasource_configs",
        kUsable);
    return select_rows<PackageDataSource>(db, sql, user, {kInt}, [](const Statement& row) {
        PackageDataSource source;
        source.id = row.int64(0);
        // Read as the import reads a port: what is not a whole number is no port.
        source.port = whole_number_cell(row, 4).value_or(0);
        // The port is column 4, between the host and the user, so the texts are read in two runs:
        // columns 1 to 3 and 5 to 9.
        read_texts(row, 1, {&source.name, &source.db_type, &source.host});
        read_texts(row, 5,
                   {&source.user, &source.password, &source.database, &source.file_path,
                    &source.description});
        return source;
    });
}

Result<std::vector<ExportedDataset>> read_package_datasets(Db& db, const PackageUser& user) {
    // A NULL text would be read as "", which is not valid JSON, so the query itself supplies an
    // empty list for the parameters.
    const auto sql = select_for(
        "SELECT id,datasource_id,name,query_sql,return_type,description,"
        "COALESCE(params_json,'[]') FROM datasets",
        kUsable);
    return select_rows<ExportedDataset>(db, sql, user, {kInt}, [](const Statement& row) {
        ExportedDataset set;
        set.id = row.int64(0);
        set.row.data_source_id = whole_number_cell(row, 1).value_or(0);
        read_texts(row, 2,
                   {&set.row.name, &set.row.query_sql, &set.row.return_type, &set.row.description,
                    &set.row.params_json});
        return set;
    });
}

Result<std::vector<PackageTemplateFile>> read_package_template_files(Db& db,
                                                                     const PackageUser& user) {
    const auto sql = select_for("SELECT id,file_name,file_path FROM report_templates", kUsable);
    return select_rows<PackageTemplateFile>(db, sql, user, {kInt}, [](const Statement& row) {
        return PackageTemplateFile{row.int64(0), row.text(1), row.text(2)};
    });
}

Result<NamedIds> changeable_data_source_names(Db& db, const PackageUser& user) {
    return names_and_ids(db, "SELECT id,name FROM datasource_configs", user);
}

Result<NamedIds> changeable_dataset_names(Db& db, const PackageUser& user) {
    return names_and_ids(db, "SELECT id,name FROM datasets", user);
}

Result<NamedIds> changeable_template_file_names(Db& db, const PackageUser& user) {
    return names_and_ids(db, "SELECT id,file_name FROM report_templates", user);
}

Result<NamedIds> shared_data_source_names(Db& db, const PackageUser& user) {
    return names_and_ids(db, "SELECT id,name FROM datasource_configs", user, kSharedOnly);
}

Result<NamedIds> shared_dataset_names(Db& db, const PackageUser& user) {
    return names_and_ids(db, "SELECT id,name FROM datasets", user, kSharedOnly);
}

// For a superuser with id 1 this gives the datasets of owner 1, where `changeable_dataset_names`
// gives those of all owners.
Result<NamedIds> owned_dataset_names(Db& db, const PackageUser& user) {
    return names_and_ids(db, "SELECT id,name FROM datasets", user, kOwned);
}

Result<IdPairs> usable_dataset_sources(Db& db, const PackageUser& user) {
    return select_rows<IdPairs::value_type>(
        db, select_for("SELECT id,datasource_id FROM datasets", kUsable), user, {},
        [](const Statement& row) {
            return IdPairs::value_type{row.int64(0), whole_number_cell(row, 1).value_or(0)};
        });
}

// False covers both an id that does not exist and a source the user may not use; a failed query is
// an error instead.
Result<bool> may_use_data_source(Db& db, const PackageUser& user, std::int64_t id) {
    // The id comes third and so becomes ?3. The parentheses inside `kUsable` are needed here:
    // without them AND would bind to the last OR term alone, and the id would not limit the
    // others.
    auto args = user_args(user);
    args.emplace_back(id);
    return any_row(
        db, "SELECT COUNT(*) FROM datasource_configs WHERE " + std::string(kUsable) + " AND id=?3",
        args);
}

// Paths are compared as stored texts, with no normalising, so two spellings of one file do not
// match. An `except_id` that no row has makes the check cover all templates.
Result<bool> template_file_in_use(Db& db, std::string_view path, std::int64_t except_id) {
    return any_row(db, "SELECT COUNT(*) FROM report_templates WHERE file_path=?1 AND id<>?2",
                   {std::string(path), except_id});
}

Result<std::int64_t> insert_package_data_source(Db& db, const PackageDataSource& s,
                                                std::int64_t owner_id) {
    auto done = run_statement(
        db,
        "INSERT INTO datasource_configs(name,db_type,host,port,user,password,database,"
        "file_path,extra_params,description,owner_id) "
        "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,'',?9,?10)",
        {s.name, s.db_type, s.host, s.port, s.user, s.password, s.database, s.file_path,
         s.description, owner_id});
    // The id must be taken before another insert on this connection replaces it.
    if (!done) return std::unexpected(done.error());
    return db.last_insert_id();
}

// Leaving the password column out of the SET list is what keeps the stored one, hence two
// statements. Their numbers differ after ?6: the database is ?8 with a password and ?7 without, so
// a new column has to be added to both lists. The owner and `extra_params` stay as they are in
// either case.
Result<> update_package_data_source(Db& db, const PackageDataSource& s, bool with_password) {
    if (with_password)
        return run_statement(
            db,
            "UPDATE datasource_configs SET name=?2,db_type=?3,host=?4,port=?5,user=?6,"
            "password=?7,database=?8,file_path=?9,description=?10 WHERE id=?1",
            {s.id, s.name, s.db_type, s.host, s.port, s.user, s.password, s.database, s.file_path,
             s.description});
    return run_statement(
        db,
        "UPDATE datasource_configs SET name=?2,db_type=?3,host=?4,port=?5,user=?6,"
        "database=?7,file_path=?8,description=?9 WHERE id=?1",
        {s.id, s.name, s.db_type, s.host, s.port, s.user, s.database, s.file_path, s.description});
}

// The id is bound first but used last, in the WHERE clause. The owner is not among the columns
// set, so an overwritten dataset keeps it.
Result<> update_package_dataset(Db& db, std::int64_t id, const NewDataset& d) {
    return run_statement(
        db,
        "UPDATE datasets SET name=?2,query_sql=?3,return_type=?4,params_json=?5,"
        "description=?6,datasource_id=?7 WHERE id=?1",
        {id, d.name, d.query_sql, d.return_type, d.params_json, d.description, d.data_source_id});
}

// The literals give the template an empty description, group 0 and an empty JSON list of datasets,
// so the markers are ?4 and the owner ?5.
Result<> insert_package_template(Db& db, std::string_view name, std::string_view file_name,
                                 std::string_view file_path, std::string_view markers_json,
                                 std::int64_t owner_id) {
    return run_statement(
        db,
        "INSERT INTO report_templates(name,file_name,file_path,description,group_id,"
        "dataset_ids,markers_json,owner_id) VALUES (?1,?2,?3,'',0,'[]',?4,?5)",
        {std::string(name), std::string(file_name), std::string(file_path),
         std::string(markers_json), owner_id});
}

// Path and markers change in one statement, so a row never pairs the new file with the old
// markers. The template's name, group and datasets survive the replacement.
Result<> update_package_template_file(Db& db, std::int64_t id, std::string_view file_path,
                                      std::string_view markers_json) {
    return run_statement(db, "UPDATE report_templates SET file_path=?2,markers_json=?3 WHERE id=?1",
                         {id, std::string(file_path), std::string(markers_json)});
}

}  // namespace tbn::store
