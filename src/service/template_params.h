// The parameters a run of a template asks for, with the last run's values as defaults: the
// datasets' SQL parameters, then those the markers' "|name|" references use. Thread-safe; takes
// the database lock itself, never while the template file is scanned.
#pragma once

#include <vector>

#include "engine/marker_parser.h"
#include "engine/report_generator.h"
#include "store/data_dirs.h"
#include "store/db.h"
#include "util/error.h"
#include "util/json.h"

namespace tbn::service {

// The working list: one `TemplateParamSpec` per name ({name, type, options, default}), in order
// of first mention.
using TemplateParamList = std::vector<Json>;
// Appends the parameter entry unless its name is listed already or is not a string.
void add_template_param_spec(const Json& cached, const Json& spec, TemplateParamList& list);

// The parameters that the markers' "|name|" references use, in marker order.
void add_marker_param_specs(const Json& cached, const std::vector<engine::Marker>& markers,
                            TemplateParamList& list);

// How the template's datasets are found among the owner's (and the shared) ones, or all of them
// for a superuser: by the names of the markers and of the listed ids (the page), or as the run
// loads them, names then ids (the app).
enum class DatasetLookup { ByName, AsRun };

struct TemplateParamsRequest {
    engine::TemplateRecord record;
    bool superuser = false;
    DatasetLookup lookup = DatasetLookup::ByName;
};

// The defaults come from the parameter cache in `dirs`. Refused with the scanner's message when
// the template file cannot be read.
Result<TemplateParamList> template_params(store::SharedDb& db, const store::DataDirs& dirs,
                                          const TemplateParamsRequest& request);

}  // namespace tbn::service
