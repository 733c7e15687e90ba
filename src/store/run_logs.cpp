/*
 * Adds one row per call to `report_run_logs` and queries those rows back. The loggers write the
 * status as a fixed literal and let the table fill in `id` and `created_at`; the queries select by
 * the `owner_id` stored at that moment. Errors travel back in the `Result`.
 */
#include "store/run_logs.h"

#include <string>

#include "store/rows.h"

namespace tbn::store {
namespace {

// Builds the SELECT and also reads each row, so column positions stay in step.
constexpr std::string_view kLogColumns[] = {
    "id",     "template_id",   "template_name", "param_values", "output_file",
    "status", "error_message", "owner_id",      "created_at"};

}  // namespace

Result<> log_run_success(Db& db, std::int64_t template_id, std::string_view template_name,
                         std::string_view param_text, std::string_view output_file,
                         std::int64_t owner_id, std::string_view note) {
    return run_statement(
        db,
        "INSERT INTO report_run_logs(template_id,template_name,param_values,output_file,status,"
        "error_message,owner_id) VALUES (?1,?2,?3,?4,'success',?5,?6)",
        {template_id, std::string(template_name), std::string(param_text), std::string(output_file),
         std::string(note), owner_id});
}

// Names neither `param_values` nor `output_file`, so a failed run's row takes the table defaults,
// '{}' and ''.
Result<> log_run_failure(Db& db, std::int64_t template_id, std::string_view template_name,
                         std::string_view detail, std::int64_t owner_id) {
    return run_statement(
        db,
        "INSERT INTO report_run_logs(template_id,template_name,status,error_message,owner_id) "
        "VALUES (?1,?2,'failed',?3,?4)",
        {template_id, std::string(template_name), std::string(detail), owner_id});
}

Result<bool> run_wrote_output(Db& db, std::int64_t owner_id, std::string_view output_file) {
    return any_row(db, "SELECT COUNT(*) FROM report_run_logs WHERE owner_id=?1 AND output_file=?2",
                   {owner_id, std::string(output_file)});
}

// With `all`, ?1 is bound to 1 and the owner test no longer matters. The limit counts rows after
// that filter, so other users' runs do not use up one owner's hundred.
Result<std::vector<StoredRow>> list_run_logs(Db& db, bool all, std::int64_t owner_id) {
    auto statement = prepare_bound(
        db,
        "SELECT " + join_columns(kLogColumns) +
            " FROM report_run_logs WHERE (?1 = 1 OR owner_id = ?2) ORDER BY created_at DESC "
            "LIMIT 100",
        {std::int64_t{all ? 1 : 0}, owner_id});
    if (!statement) return std::unexpected(statement.error());
    return collect_rows<StoredRow>(
        *statement, [](const Statement& row) { return read_stored_row(row, kLogColumns); });
}

}  // namespace tbn::store
