// The records an import carries, read from either format at its edge: the merge sees only these
// typed records, never the format they came in. Plain data; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tbn::transfer {

struct SourceRecord {
    std::string name, db_type, host;
    std::int64_t port = 0;
    std::string user, password, database, file_path, description;
    std::int64_t package_id = 0;  // the id the format's datasets name it by; 0: none
};

struct DatasetRecord {
    std::string name;
    std::string source_name;             // empty: none named
    std::int64_t source_package_id = 0;  // 0: none
    std::string query_sql, return_type = "multi_row", params_json, description;
};

struct AliasRecord {
    std::string name, expansion;
};

// A template file of a package: its name and, for an import, the copy staged for renaming.
struct PackageTemplate {
    std::string file_name;
    std::filesystem::path staged;
    std::string markers_json = "[]";
};

struct ImportRecords {
    std::vector<SourceRecord> sources;
    std::vector<DatasetRecord> datasets;
    std::vector<AliasRecord> aliases;
    std::vector<PackageTemplate> templates;
};

}  // namespace tbn::transfer
