#include "store/templates.h"

#include "store/rows.h"

namespace tbn::store {

Result<TemplateRecord> load_template_record(Db& db, std::int64_t id) {
    auto statement = prepare_bound(
        db,
        "SELECT id,name,file_name,file_path,COALESCE(dataset_ids,'[]'),COALESCE(app_name,''),"
        "COALESCE(owner_id,-1) FROM report_templates WHERE id=?1",
        {id});
    if (!statement) return std::unexpected(statement.error());
    if (auto row = step_first_row(*statement); !row) return std::unexpected(row.error());
    const Statement& row = *statement;
    if (auto typed = expect_column_types(row, {SQLITE_INTEGER, SQLITE_TEXT, SQLITE_TEXT,
                                               SQLITE_TEXT, SQLITE_TEXT, SQLITE_TEXT,
                                               SQLITE_INTEGER});
        !typed) {
        return std::unexpected(typed.error());
    }
    auto dataset_ids = row.text(4);
    return TemplateRecord{.id = row.int64(0),
                          .name = row.text(1),
                          .file_name = row.text(2),
                          .file_path = row.text(3),
                          .dataset_ids = dataset_ids.empty() ? "[]" : dataset_ids,
                          .app_name = row.text(5),
                          .owner_id = row.int64(6)};
}

}  // namespace tbn::store
