/*
 * Copies settings out of the process environment; the optional ones keep unset apart from set but
 * empty, while the three operator texts merge both into an empty string.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace tbn::platform {

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    // Copied because a later change of the environment may invalidate the pointer getenv returned.
    return std::string(value);
}

Environment read_environment() {
    return Environment{
        .web_host = environment_variable("TBN_WEB_HOST"),
        .web_port = environment_variable("TBN_WEB_PORT"),
        .data_dir = environment_variable("TBN_DATA_DIR"),
        .app_default_password = environment_variable("TBN_APP_DEFAULT_PASSWORD"),
        .support_email = environment_variable("TBN_SUPPORT_EMAIL").value_or(""),
        .website_url = environment_variable("TBN_WEBSITE_URL").value_or(""),
        .footer_notice = environment_variable("TBN_FOOTER_NOTICE").value_or(""),
    };
}

}  // namespace tbn::platform
