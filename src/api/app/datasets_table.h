// The statements of the `datasets` table that the app's dataset administration needs: the
// listed datasets with their data source's name, the insertion of a shared dataset, the
// templates and app reports that may name one, and the deletion with its parameter rows.
// Stateless; every function needs the configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/responses.h"
#include "store/db.h"

namespace tbn::api {

// Every dataset in id order: id, name, data_source_id, sql_text, description, data_source_name.
Result<Json> list_app_dataset_items(Db& db);

struct NewAppDataset {
    std::string name;
    std::int64_t datasource_id = 0;
    std::string query_sql, description;
};
// Stored with owner 0; gives the new id.
Result<std::int64_t> insert_app_dataset(Db& db, const NewAppDataset& dataset);

// What a template run reads to choose its datasets.
struct TemplateDatasetUse {
    std::int64_t id = 0;
    std::string file_path;
    std::string dataset_ids;  // "[]" when NULL
    std::int64_t owner_id = 0;
};
Result<std::vector<TemplateDatasetUse>> list_template_dataset_uses(Db& db);
// Rows of `app_reports` naming the dataset.
Result<std::int64_t> count_dataset_app_reports(Db& db, std::int64_t dataset_id);

// The dataset's parameter rows and then the dataset, both or neither.
Result<> delete_dataset_with_params(Db& db, std::int64_t dataset_id);

}  // namespace tbn::api
