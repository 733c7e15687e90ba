/*
 * Answers with a language table, falling back to "zh" for any code other than "en" or "zh".
 */
#include "api/i18n_api.h"

#include "i18n/language_tables.h"

namespace tbn::api {

ApiResult get_i18n(AppState&, http::Request& request) {
    const std::string_view asked = request.param("lang");
    const std::string_view code = asked == "en" || asked == "zh" ? asked : "zh";
    return data_reply(i18n::get_language_table(code));
}

}  // namespace tbn::api
