#include "api/app/report_params.h"

#include "api/app/app_access.h"
#include "api/app/app_report_record.h"
#include "api/report_runs.h"
#include "api/request_auth.h"
#include "api/template_params.h"
#include "engine/param_cache.h"
#include "engine/sql_resolve.h"

namespace tbn::api {
namespace {

Json app_param_item(std::size_t position, const Json& entry) {
    const auto& type = entry["type"];
    // As the parameter holds them (null for none); [] only when it has no such member.
    const auto options = entry.find("options");
    return Json{{"id", position},
                {"param_key", entry["name"]},
                {"param_type", type.is_null() ? Json("string") : type},
                {"display_name", entry["name"]},
                {"default_value", entry["default"]},
                {"placeholder", ""},
                {"required", true},
                {"options", options == entry.end() ? Json::array() : *options}};
}

}  // namespace

ApiResult app_get_report_params(AppState& state, http::Request& request) {
    auto caller = authenticate(state, request, newer_app_route());
    if (!caller) return std::unexpected(caller.error());
    const auto report_id = int_param(request, "rid");
    auto record = load_visible_report(state, *caller, report_id, "Report not found");
    if (!record) return std::unexpected(record.error());

    // The file is scanned without the lock.
    auto markers = engine::scan_template_markers(record->file_path);
    if (!markers) return api_error(400, markers.error().message);
    const auto cached = engine::load_cached_params(state.dirs, std::to_string(report_id));
    // The datasets a run of the template would use, looked up as the run looks them up.
    engine::LoadedDatasets loaded;
    {
        auto db = lock_db(*state.db);
        loaded = load_report_datasets(
            *db, engine::referenced_dataset_names(*markers), engine::parse_dataset_ids(record->dataset_ids),
            engine::DatasetScope{record->owner_id, caller->is_superuser});
    }
    TemplateParamList list;
    for (const auto& name : loaded.order) {
        for (const auto& spec : engine::discover_sql_params(loaded.datasets.at(name).query_sql)) {
            add_template_param_spec(cached, spec, list);
        }
    }
    add_marker_param_specs(cached, *markers, list);

    Json params = Json::array();
    for (const auto& entry : list) {
        if (entry["name"].get_ref<const std::string&>().empty()) continue;
        params.push_back(app_param_item(params.size() + 1, entry));
    }
    return json_response(Json{{"report_id", report_id},
                              {"report_name", record->app_name.empty() ? record->name
                                                                       : record->app_name},
                              {"dataset_id", nullptr},
                              {"params", std::move(params)}});
}

}  // namespace tbn::api
