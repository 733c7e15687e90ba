// The parameters a template declares, worked out once for its run and its parameter dialogs:
// those of its datasets' SQL, then those its markers refer to between "|". Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expression_eval.h"
#include "engine/marker_parser.h"
#include "engine/sql_resolve.h"

namespace tbn::engine {

struct DeclaredParams {
    // Each name once, in order of first mention, its first declaration deciding.
    std::vector<ParamSpec> specs;
    // The first ones come from the datasets' SQL: a run checks values against those alone.
    std::size_t dataset_count = 0;
};

// The parameters the markers refer to between "|", in option arguments and then in the marker
// body, as `discover_sql_params` reads them; in marker order, a name possibly more than once.
std::vector<ParamSpec> marker_param_specs(const std::vector<Marker>& markers);

// The datasets' SQL parameters, query by query, then `marker_specs`.
DeclaredParams declared_params(const std::vector<std::string_view>& dataset_queries,
                               const std::vector<ParamSpec>& marker_specs);

// Messages in parameter order, each value checked against its dataset declaration.
std::vector<std::string> validate_report_params(const DeclaredParams& declared,
                                                const ParamValues& params);

}  // namespace tbn::engine
