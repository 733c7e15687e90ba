/*
 * Fills the two maps of a report run from the configuration database. A lookup by name or id runs
 * one shared SELECT and hands its row to the conversion, which checks the column types, adds the
 * dataset and then fetches the connection settings of its data source. A dataset that cannot be
 * read is an error, while settings that cannot be loaded are not.
 */
#include "engine/report_datasets.h"

#include "auth/secret_cipher.h"
#include "store/rows.h"

namespace tbn {
namespace {

// The column order is a contract with report_dataset_from_row, which reads by position; change
// both together. The defaults turn NULL into text, which the type check there expects. The text
// ends in WHERE, so a condition must follow.
constexpr std::string_view kReportDatasetSelect =
    "SELECT id,datasource_id,name,query_sql,COALESCE(return_type,'multi_row'),"
    "COALESCE(params_json,'[]') FROM datasets WHERE ";

// The condition is joined into the SQL as it stands and must use ?1 for the key. Callers pass
// fixed text for it, and the searched value travels only as a bound argument.
Result<> query_report_dataset(ReportDatasetContext& context, std::string_view where, SqlArg key) {
    auto statement =
        prepare_bound(context.db, std::string(kReportDatasetSelect) + std::string(where), {key});
    if (!statement) return std::unexpected(statement.error());
    if (auto row = step_first_row(*statement); !row) return row;
    return report_dataset_from_row(*statement, context);
}

}  // namespace

Result<> query_report_dataset_by_name(ReportDatasetContext& context, std::string_view name) {
    return query_report_dataset(context, "name=?1", std::string(name));
}

Result<> query_report_dataset_by_id(ReportDatasetContext& context, std::int64_t id) {
    return query_report_dataset(context, "id=?1", id);
}

// The row must carry the six columns of kReportDatasetSelect in that order. The type check comes
// before any column is read, so a row that fails it leaves both maps untouched.
Result<> report_dataset_from_row(const Statement& row, ReportDatasetContext& context) {
    if (auto typed = expect_column_types(row, {SQLITE_INTEGER, SQLITE_INTEGER, SQLITE_TEXT,
                                               SQLITE_TEXT, SQLITE_TEXT, SQLITE_TEXT});
        !typed) {
        return typed;
    }
    DatasetDefinition dataset{.name = row.text(2),
                              .query_sql = row.text(3),
                              .return_type = row.text(4),
                              .params_json = row.text(5),
                              .id = row.int64(0),
                              .datasource_id = row.int64(1)};
    // Checked before the settings are loaded, so a repeated name costs no second query and changes
    // neither map.
    if (context.datasets.contains(dataset.name)) return {};
    // The error is dropped here on purpose of the map contract: the dataset is still added below,
    // only without settings. Two datasets on one data source each load its settings, and the later
    // load overwrites the entry under the same id.
    if (auto settings = load_report_connection_settings(context.db, dataset.datasource_id)) {
        context.settings.insert_or_assign(dataset.datasource_id, *std::move(settings));
    }
    // The key is a copy of its own, so the definition moved into the map keeps its name as well.
    auto name = dataset.name;
    context.datasets.emplace(std::move(name), std::move(dataset));
    return {};
}

Result<ConnectionSettings> load_report_connection_settings(Db& db, std::int64_t datasource_id) {
    auto statement = prepare_bound(
        db,
        "SELECT id,db_type,host,port,user,password,database,file_path FROM datasource_configs "
        "WHERE id=?1",
        {datasource_id});
    if (!statement) return std::unexpected(statement.error());
    if (auto row = step_first_row(*statement); !row) return std::unexpected(row.error());
    const Statement& row = *statement;
    // The seven types stand for columns 1 to 7; the final 1 starts the check after the id, which
    // is selected but not read. Changing the SELECT list means changing this list and the
    // positions below.
    if (auto typed = expect_column_types(row,
                                         {SQLITE_TEXT, SQLITE_TEXT, SQLITE_INTEGER, SQLITE_TEXT,
                                          SQLITE_TEXT, SQLITE_TEXT, SQLITE_TEXT},
                                         1);
        !typed) {
        return std::unexpected(typed.error());
    }
    // The password is deciphered only here, after the types have been checked, so callers receive
    // settings ready for connecting and not the stored form.
    return ConnectionSettings{.db_type = row.text(1),
                              .host = row.text(2),
                              .port = row.int64(3),
                              .user = row.text(4),
                              .password = decrypt_stored_password(row.text(5)),
                              .database = row.text(6),
                              .file_path = row.text(7)};
}

}  // namespace tbn
