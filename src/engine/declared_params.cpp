/*
 * Collects the parameters that dataset queries and report markers declare and checks supplied
 * values against them. Dataset parameters fill the front of one list and marker parameters follow,
 * with dataset_count as the border; validation looks only in front of it.
 */
#include "engine/declared_params.h"

#include <fmt/format.h>

#include "util/value.h"

namespace tbn::engine {
namespace {

// The first declaration of a name wins; a later one with another type or other options is ignored.
void add_unique(std::vector<ParamSpec>& specs, const ParamSpec& spec) {
    for (const auto& known : specs) {
        if (known.name == spec.name) return;
    }
    specs.push_back(spec);
}

const ParamSpec* dataset_spec(const DeclaredParams& declared, std::string_view name) {
    for (std::size_t i = 0; i < declared.dataset_count; ++i) {
        if (declared.specs[i].name == name) return &declared.specs[i];
    }
    return nullptr;
}

}  // namespace

std::vector<ParamSpec> marker_param_specs(const std::vector<Marker>& markers) {
    std::vector<ParamSpec> specs;
    auto add = [&](std::string_view text) {
        // Text without a "|" is not taken as a declaration. Text with one is wrapped to look like
        // a query placeholder, so "region|text" is parsed as "{%=region|text%}" by the same parser
        // as the queries.
        if (text.find('|') == std::string_view::npos) return;
        for (auto& spec : discover_sql_params("{%=" + std::string(text) + "%}"))
            specs.push_back(std::move(spec));
    };
    for (const auto& marker : markers) {
        for (const auto& call : marker.func_calls) {
            for (const auto& arg : call.args) add(arg);
        }
        add(marker.dataset_name.empty() ? marker.value_ref_expr : marker.dataset_name);
    }
    return specs;
}

DeclaredParams declared_params(const std::vector<std::string_view>& dataset_queries,
                               const std::vector<ParamSpec>& marker_specs) {
    DeclaredParams declared;
    for (const auto query : dataset_queries) {
        for (const auto& spec : discover_sql_params(query)) add_unique(declared.specs, spec);
    }
    // Must be taken between the two loops. With year and dept from queries, then year and region
    // from markers, the list is year, dept, region and the count 2, so region is not validated.
    declared.dataset_count = declared.specs.size();
    for (const auto& spec : marker_specs) add_unique(declared.specs, spec);
    return declared;
}

std::vector<std::string> validate_report_params(const DeclaredParams& declared,
                                                const ParamValues& params) {
    std::vector<std::string> messages;
    // Values that are not a JSON object yield no messages.
    if (!params.is_object()) return messages;
    for (const auto& [name, value] : params.items()) {
        const ParamSpec* spec = dataset_spec(declared, name);
        // Names that no dataset query declares are skipped, not reported.
        if (spec == nullptr) continue;
        if (auto message = validate_param_values(spec->type, value_to_text(value_from_json(value)),
                                                 spec->options)) {
            messages.push_back(fmt::format("Parameter {}: {}", name, *message));
        }
    }
    return messages;
}

}  // namespace tbn::engine
