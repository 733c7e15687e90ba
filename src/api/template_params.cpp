/*
 * Fetches a template's run parameters for the caller and wraps them as dialog JSON; a service
 * error becomes the reply instead.
 */
#include "api/template_params.h"

#include "api/param_list_json.h"
#include "api/service_errors.h"
#include "service/template_params.h"

namespace tbn::api {

ApiResult get_template_params(AppState& state, const store::AuthUser& caller, PathIds ids,
                              http::Request&) {
    auto list = service::owned_template_params(*state.db, state.dirs, caller, ids.id);
    if (!list) return service_failure(list.error());
    return data_reply(dialog_params_json(*list));
}

}  // namespace tbn::api
