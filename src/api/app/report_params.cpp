#include "api/app/report_params.h"

#include "api/app/app_access.h"
#include "api/service_errors.h"
#include "service/report_runs.h"
#include "service/template_params.h"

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

ApiResult app_get_report_params(AppState& state, const store::AuthUser& caller, PathIds ids,
                                http::Request&) {
    const auto report_id = ids.id;
    auto record =
        from_service(service::granted_report(*state.db, caller, report_id, "Report not found"));
    if (!record) return std::unexpected(record.error());

    // The datasets a run of the template would use, looked up as the run looks them up.
    auto list = service::template_params(*state.db, state.dirs,
                                         {.record = *record,
                                          .superuser = caller.is_superuser,
                                          .lookup = service::DatasetLookup::AsRun});
    if (!list) return service_failure(list.error());

    Json params = Json::array();
    for (const auto& entry : *list) {
        if (entry["name"].get_ref<const std::string&>().empty()) continue;
        params.push_back(app_param_item(params.size() + 1, entry));
    }
    return json_response(
        Json{{"report_id", report_id},
             {"report_name", record->app_name.empty() ? record->name : record->app_name},
             {"dataset_id", nullptr},
             {"params", std::move(params)}});
}

}  // namespace tbn::api
