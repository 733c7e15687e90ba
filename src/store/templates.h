// The `report_templates` table as a report run reads it: the record of one template.
// Stateless; needs the connection locked by the caller.
#pragma once

#include <cstdint>
#include <string>

#include "store/db.h"

namespace tbn::store {

struct TemplateRecord {
    std::int64_t id = 0;
    std::string name;
    std::string file_name;
    std::string file_path;
    std::string dataset_ids = "[]";  // also when stored NULL or empty
    std::string app_name;
    std::int64_t owner_id = 0;  // -1 when stored NULL
};

// No such row, or one that does not read as a template, fails.
Result<TemplateRecord> load_template_record(Db& db, std::int64_t id);

}  // namespace tbn::store
