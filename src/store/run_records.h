// The records a report run reads from the configuration database, as plain values: what the
// engine is handed, without the database itself. Plain structs; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "util/template_kind.h"

namespace tbn::store {

struct TemplateRecord {
    std::int64_t id = 0;
    std::string name;
    std::string file_name;
    std::string file_path;
    std::string dataset_ids = "[]";  // also when stored NULL or empty
    std::string app_name;
    std::int64_t owner_id = 0;                // -1 when stored NULL
    TemplateKind kind = TemplateKind::Excel;  // `stored_template_kind` of the two names
};

struct DatasetRecord {
    std::int64_t id = 0;
    std::int64_t data_source_id = 0;
    std::string name;
    std::string query_sql;
    std::string return_type = "multi_row";  // also when stored NULL
    std::string params_json = "[]";         // also when stored NULL
};

// Whose datasets a run may use: the template owner's and the shared ones, or every dataset for
// a superuser's run.
struct DatasetScope {
    std::int64_t owner_id = 0;
    bool all = false;
};

}  // namespace tbn::store
