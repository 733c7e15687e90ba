// Which templates use a dataset, as a delete must know: the ids of their `dataset_ids`, and the
// names their markers give as a run resolves them. Stateless; scanning reads template files only
// (call it without the lock), counting reads the configuration database.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "store/db.h"
#include "store/templates.h"
#include "util/error.h"

namespace tbn::service {

// The dataset names each template's markers refer to, keyed by template id and file path; a
// file that cannot be scanned names none.
using TemplateMarkerNames =
    std::map<std::pair<std::int64_t, std::string>, std::vector<std::string>>;

// Scans the templates not yet in `names`.
void add_marker_names(TemplateMarkerNames& names,
                      const std::vector<store::TemplateDatasetUse>& uses);

// The templates whose `dataset_ids` hold the id, or one of whose marker names resolves to the
// dataset for a run by the template's owner or by a superuser; each counted once.
// `names` must cover `uses` (`add_marker_names` first); checked in debug builds. A lookup that
// fails fails the count.
Result<std::int64_t> count_templates_using(store::Db& db, std::int64_t dataset_id,
                                           const std::vector<store::TemplateDatasetUse>& uses,
                                           const TemplateMarkerNames& names);

}  // namespace tbn::service
