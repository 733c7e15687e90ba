#include "api/report_runs.h"

#include <exception>

#include "api/content_types.h"
#include "api/record_statements.h"
#include "store/rows.h"

namespace tbn::api {

engine::ParamValues param_values_from_json(const Json* value) {
    if (value == nullptr || !value->is_object()) return engine::ParamValues::object();
    return *value;
}

RunReportRequest read_run_request(const Json& body) {
    return RunReportRequest{int_member(body, "template_id").value_or(0),
                            param_values_from_json(find_member(body, "param_values"))};
}

std::expected<engine::TemplateRecord, ApiError> load_template_record(Db& db, std::int64_t id) {
    auto statement = prepare_bound(
        db,
        "SELECT id,name,file_name,file_path,COALESCE(dataset_ids,'[]'),COALESCE(app_name,''),"
        "COALESCE(owner_id,-1) FROM report_templates WHERE id=?1",
        {id});
    if (!statement || !step_first_row(*statement) ||
        !expect_column_types(*statement, {SQLITE_INTEGER, SQLITE_TEXT, SQLITE_TEXT, SQLITE_TEXT,
                                          SQLITE_TEXT, SQLITE_TEXT, SQLITE_INTEGER})) {
        return api_error(404, "Template not found");
    }
    const Statement& row = *statement;
    auto dataset_ids = row.text(4);
    return engine::TemplateRecord{.id = row.int64(0),
                                  .name = row.text(1),
                                  .file_name = row.text(2),
                                  .file_path = row.text(3),
                                  .dataset_ids = dataset_ids.empty() ? "[]" : dataset_ids,
                                  .app_name = row.text(5),
                                  .owner_id = row.int64(6)};
}

std::expected<void, ApiError> log_report_run_failure(Db& db, const engine::TemplateRecord& record,
                                                     std::string_view detail,
                                                     std::int64_t owner_id) {
    auto inserted = db.execute(
        "INSERT INTO report_run_logs(template_id,template_name,status,error_message,owner_id) "
        "VALUES (?1,?2,'failed',?3,?4)",
        {record.id, record.name, std::string(detail), owner_id});
    if (!inserted) return db_error(inserted.error());
    return {};
}

void run_report_task(std::string task_id, engine::TemplateRecord record, engine::ParamValues params,
                     engine::RunUser user, std::filesystem::path config_db,
                     std::shared_ptr<AppState> state) {
    TaskRegistry& tasks = state->tasks;
    tasks.mark_task_running(task_id);
    tasks.finish_task_from(task_id, [&]() -> TaskOutcome {
        std::unique_ptr<SharedDb> connection;
        try {
            connection = open_config_db(config_db);
        } catch (const std::exception& e) {
            // Without its own connection the run cannot start; it must not stay "running".
            return TaskOutcomeError{std::string("Database error: ") + e.what()};
        }
        auto outcome = engine::generate_report(*connection, record, params, user);
        if (!outcome) return TaskOutcomeError{outcome.error().detail};
        tasks.mark_task_finishing(task_id);
        Json result = Json::object();
        result["download_url"] = report_download_url(outcome->file_name);
        result["file_name"] = outcome->file_name;
        return result;
    });
}

}  // namespace tbn::api
