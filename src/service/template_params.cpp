#include "service/template_params.h"

#include <string>

#include "engine/param_cache.h"
#include "engine/sql_resolve.h"
#include "service/report_datasets.h"
#include "store/datasets.h"

namespace tbn::service {
namespace {

Json member_or_null(const Json& spec, std::string_view key) {
    const auto found = spec.find(key);
    return found == spec.end() ? Json(nullptr) : *found;
}

// The marker names, then the names of the listed ids, each once.
std::vector<std::string> dataset_names(store::Db& db, std::vector<std::string> names,
                                       std::string_view dataset_ids,
                                       const store::DatasetScope& scope) {
    for (const auto id : engine::parse_dataset_ids(dataset_ids)) {
        if (auto dataset = store::find_scoped_dataset(db, id, scope)) {
            engine::push_unique_name(names, dataset->name);
        }
    }
    return names;
}

// The SQL of each dataset the lookup finds, in its order.
std::vector<std::string> dataset_queries(store::Db& db, const std::vector<engine::Marker>& markers,
                                         const TemplateParamsRequest& request) {
    const auto& record = request.record;
    const store::DatasetScope scope{.owner_id = record.owner_id, .all = request.superuser};
    std::vector<std::string> queries;
    if (request.lookup == DatasetLookup::AsRun) {
        auto loaded = load_report_datasets(db, engine::referenced_dataset_names(markers),
                                           engine::parse_dataset_ids(record.dataset_ids), scope);
        for (const auto& name : loaded.order) {
            queries.push_back(std::move(loaded.datasets.at(name).query_sql));
        }
        return queries;
    }
    const auto names =
        dataset_names(db, engine::referenced_dataset_names(markers), record.dataset_ids, scope);
    for (const auto& name : names) {
        if (auto dataset = store::find_scoped_dataset(db, name, scope)) {
            queries.push_back(std::move(dataset->query_sql));
        }
    }
    return queries;
}

}  // namespace

void add_template_param_spec(const Json& cached, const Json& spec, TemplateParamList& list) {
    const auto name = spec.find("name");
    if (name == spec.end() || !name->is_string()) return;
    const auto text = name->get<std::string>();
    for (const auto& known : list) {
        if (known["name"] == text) return;
    }
    const auto value = cached.is_object() ? cached.find(text) : cached.end();
    Json entry = Json::object();
    entry["name"] = text;
    entry["type"] = member_or_null(spec, "type");
    entry["options"] = member_or_null(spec, "options");
    entry["default"] = value != cached.end() && value->is_string() ? *value : Json("");
    list.push_back(std::move(entry));
}

void add_marker_param_specs(const Json& cached, const std::vector<engine::Marker>& markers,
                            TemplateParamList& list) {
    for (const auto& spec : engine::marker_param_specs(markers)) {
        add_template_param_spec(cached, spec, list);
    }
}

Result<TemplateParamList> template_params(store::SharedDb& shared, const store::DataDirs& dirs,
                                          const TemplateParamsRequest& request) {
    // The file is scanned without the lock.
    auto markers = engine::scan_template_markers(request.record.file_path);
    if (!markers) return fail(ErrorKind::Refused, markers.error().message);
    const auto cached = engine::load_cached_params(dirs, std::to_string(request.record.id));
    std::vector<std::string> queries;
    {
        auto db = store::lock_db(shared);
        queries = dataset_queries(db, *markers, request);
    }
    TemplateParamList list;
    for (const auto& query : queries) {
        for (const auto& spec : engine::discover_sql_params(query)) {
            add_template_param_spec(cached, spec, list);
        }
    }
    add_marker_param_specs(cached, *markers, list);
    return list;
}

}  // namespace tbn::service
