#include "api/template_params.h"

#include "api/service_errors.h"
#include "api/template_files.h"
#include "service/template_params.h"
#include "store/templates.h"

namespace tbn::api {

// The record is read under the owner check; the file is scanned and the datasets read without
// holding it.
ApiResult get_template_params(AppState& state, const AuthUser& caller, PathIds ids,
                              http::Request&) {
    const TemplateRequest target{ids.id, caller};
    service::TemplateParamsRequest params;
    params.superuser = target.user.is_superuser;
    {
        auto db = lock_template(state, target);
        if (!db) return std::unexpected(db.error());
        auto record = store::load_template_record(*db, target.id);
        if (!record) return api_error(404, "Template not found");
        params.record = *std::move(record);
    }
    auto list = service::template_params(*state.db, state.dirs, params);
    if (!list) return service_failure(list.error());
    return data_reply(Json(*std::move(list)));
}

}  // namespace tbn::api
