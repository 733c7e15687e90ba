// The report road's dataset definitions with their connection settings, deciphered.
// Stateless; every function needs its connection locked by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "datasources/data_source.h"
#include "store/db.h"

namespace tbn {

struct DatasetDefinition {
    std::string name;
    std::string query_sql;
    std::string return_type;  // "multi_row" when NULL
    std::string params_json;  // "[]" when NULL
    std::int64_t id = 0;
    std::int64_t datasource_id = 0;
};

// Keyed as the engines' render context keys them: dataset name, data-source id.
using DatasetMap = std::unordered_map<std::string, DatasetDefinition>;
using ConnectionSettingsMap = std::unordered_map<std::int64_t, ConnectionSettings>;

// The two maps of one report run and the connection they are filled from.
struct ReportDatasetContext {
    Db& db;
    DatasetMap& datasets;
    ConnectionSettingsMap& settings;
};

Result<> query_report_dataset_by_name(ReportDatasetContext& context, std::string_view name);
Result<> query_report_dataset_by_id(ReportDatasetContext& context, std::int64_t id);
// The first row for a name wins; settings are loaded once per dataset added, and a data source
// that cannot be loaded leaves the dataset in the map without settings.
Result<> report_dataset_from_row(const Statement& row, ReportDatasetContext& context);
Result<ConnectionSettings> load_report_connection_settings(Db& db, std::int64_t datasource_id);

}  // namespace tbn
