// The datasets a report run of a template takes, looked up as the run looks them up. Stateless;
// needs the configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/report_generator.h"
#include "store/db.h"
#include "util/error.h"

namespace tbn::service {

// Names first, then ids; the first row of a name wins, settings are loaded once per data source
// and a data source that cannot be loaded leaves its datasets without settings. A lookup that
// fails fails them all.
Result<engine::LoadedDatasets> load_report_datasets(store::Db& db,
                                                    const std::vector<std::string>& names,
                                                    const std::vector<std::int64_t>& ids,
                                                    const engine::DatasetScope& scope);

}  // namespace tbn::service
