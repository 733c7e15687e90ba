// What the report generator hands to a document engine for one run: the dataset definitions by
// name, their data sources by id and the run's parameter values. Built once per run; engines only
// read it, so one context may be read by several threads.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "datasources/data_source.h"
#include "engine/alias_manager.h"
#include "engine/expression_eval.h"
#include "store/run_records.h"

namespace tbn::engine {

// One `datasets` row as loaded for a run.
using ReportDataset = store::DatasetRecord;

struct RenderContext {
    std::unordered_map<std::int64_t, ConnectionSettings> datasources;
    std::unordered_map<std::string, ReportDataset> datasets;
    ParamValues params;
    // The alias store the workbook's markers are expanded with.
    std::filesystem::path alias_store = alias_store_path(store::data_dirs());
    // The configuration database, which no SQLite data source of the run may open.
    std::filesystem::path config_db;
    // The byte budget of each dataset's result; rows past the marker cut are never read.
    std::size_t result_bytes = ResultBounds{}.bytes;
    // What the template's own text shows (value markers, parameter references): `params` with
    // each parameter the template declares and the request leaves out as the empty text. SQL
    // and FILTER conditions read `params`. Null: the same as `params`.
    ParamValues shown_params;
    // Stops the run's statements once stopped; null: they run to their end.
    QueryStop* stop = nullptr;

    const ParamValues& shown() const { return shown_params.is_null() ? params : shown_params; }
};

}  // namespace tbn::engine
