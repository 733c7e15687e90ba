/*
 * Gives the app the parameter form of one report, with the service supplying the parameters and
 * the report's name for this caller. Each named parameter becomes one form item in the order
 * received, and every item is marked as required.
 */
#include "api/app/report_params.h"

#include "api/app/app_access.h"
#include "api/service_errors.h"
#include "service/template_params.h"

namespace tbn::api {
namespace {

Json app_param_item(std::size_t position, const service::DialogParam& param) {
    const auto& spec = param.spec;
    return Json{{"id", position},
                {"param_key", spec.name},
                {"param_type", spec.type},
                {"display_name", spec.name},
                {"default_value", param.default_value},
                {"placeholder", ""},
                {"required", true},
                {"options", spec.options ? Json(*spec.options) : Json(nullptr)}};
}

}  // namespace

ApiResult app_get_report_params(AppState& state, const store::AuthUser& caller, PathIds ids,
                                http::Request&) {
    const auto report_id = ids.id;
    auto report = service::app_report_params(*state.db, state.dirs, caller, report_id);
    if (!report) return service_failure(report.error());
    Json params = Json::array();
    for (const auto& param : report->params) {
        // Nameless parameters are skipped before numbering, so ids run from 1 without gaps: "a",
        // "", "b" gives a the id 1 and b the id 2.
        if (param.spec.name.empty()) continue;
        params.push_back(app_param_item(params.size() + 1, param));
    }
    return json_response(Json{{"report_id", report_id},
                              {"report_name", report->report_name},
                              {"dataset_id", nullptr},
                              {"params", std::move(params)}});
}

}  // namespace tbn::api
