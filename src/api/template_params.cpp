#include "api/template_params.h"

#include "api/template_files.h"
#include "engine/param_cache.h"
#include "engine/report_generator.h"
#include "engine/sql_resolve.h"
#include "store/datasets.h"
#include "store/templates.h"

namespace tbn::api {
namespace {

Json member_or_null(const Json& spec, std::string_view key) {
    const auto found = spec.find(key);
    return found == spec.end() ? Json(nullptr) : *found;
}

void add_text_params(const Json& cached, std::string_view text, TemplateParamList& list) {
    if (text.find('|') == std::string_view::npos) return;
    for (const auto& spec : engine::discover_sql_params("{%=" + std::string(text) + "%}")) {
        add_template_param_spec(cached, spec, list);
    }
}

// The marker names, then the names of the listed ids, each once.
std::vector<std::string> dataset_names(Db& db, std::vector<std::string> names,
                                       std::string_view dataset_ids,
                                       const store::DatasetScope& scope) {
    for (const auto id : engine::parse_dataset_ids(dataset_ids)) {
        if (auto dataset = store::find_scoped_dataset(db, id, scope)) {
            engine::push_unique_name(names, dataset->name);
        }
    }
    return names;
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
    for (const auto& marker : markers) {
        for (const auto& call : marker.func_calls) {
            for (const auto& arg : call.args) add_text_params(cached, arg, list);
        }
        add_text_params(cached,
                        marker.dataset_name.empty() ? marker.value_ref_expr : marker.dataset_name,
                        list);
    }
}

ApiResult get_template_params(AppState& state, http::Request& request) {
    auto target = template_request(state, request);
    if (!target) return std::unexpected(target.error());
    store::TemplateRecord source;
    {
        auto db = lock_template(state, *target);
        if (!db) return std::unexpected(db.error());
        auto record = store::load_template_record(**db, target->id);
        if (!record) return api_error(404, "Template not found");
        source = *std::move(record);
    }
    // The file is scanned without the lock.
    auto markers = engine::scan_template_markers(source.file_path);
    if (!markers) return api_error(400, markers.error().message);
    const auto cached = engine::load_cached_params(state.dirs, std::to_string(target->id));

    TemplateParamList list;
    {
        auto db = lock_db(*state.db);
        // Looked up among the owner's (and the shared) datasets, or all of them for a
        // superuser, as a run looks them up.
        const store::DatasetScope scope{.owner_id = source.owner_id,
                                        .all = target->user.is_superuser};
        const auto names =
            dataset_names(*db, engine::referenced_dataset_names(*markers), source.dataset_ids, scope);
        for (const auto& name : names) {
            const auto dataset = store::find_scoped_dataset(*db, name, scope);
            if (!dataset) continue;
            for (const auto& spec : engine::discover_sql_params(dataset->query_sql)) {
                add_template_param_spec(cached, spec, list);
            }
        }
    }
    add_marker_param_specs(cached, *markers, list);
    return data_reply(Json(list));
}

}  // namespace tbn::api
