#include "api/template_params.h"

#include "api/service_errors.h"
#include "service/template_params.h"
#include "service/templates.h"

namespace tbn::api {

// The record is read under the owner check; the file is scanned and the datasets read without
// holding it.
ApiResult get_template_params(AppState& state, const store::AuthUser& caller, PathIds ids,
                              http::Request&) {
    auto record = from_service(service::owned_template_record(*state.db, caller, ids.id));
    if (!record) return std::unexpected(record.error());
    const service::TemplateParamsRequest params{.record = *std::move(record),
                                                .superuser = caller.is_superuser};
    auto list = service::template_params(*state.db, state.dirs, params);
    if (!list) return service_failure(list.error());
    return data_reply(Json(*std::move(list)));
}

}  // namespace tbn::api
