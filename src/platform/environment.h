// The process environment: the settings the server takes from it, read once at start-up into
// `Environment` and handed down from main, and the one reader of single variables for the
// switches read at each use (the engine traces, the secret key). Thread-safe as long as nothing
// writes the environment meanwhile (start-up writes it before any thread).
#pragma once

#include <optional>
#include <string>

namespace tbn::platform {

struct Environment {
    std::optional<std::string> web_host;              // TBN_WEB_HOST
    std::optional<std::string> web_port;              // TBN_WEB_PORT
    std::optional<std::string> data_dir;              // TBN_DATA_DIR
    std::optional<std::string> app_default_password;  // TBN_APP_DEFAULT_PASSWORD
    // The privacy page's operator values, empty when unset.
    std::string support_email;  // TBN_SUPPORT_EMAIL
    std::string website_url;    // TBN_WEBSITE_URL
    std::string footer_notice;  // TBN_FOOTER_NOTICE
};

Environment read_environment();

// The variable's value now; none when unset.
std::optional<std::string> environment_variable(const char* name);

}  // namespace tbn::platform
