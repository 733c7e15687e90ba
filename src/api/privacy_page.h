// The privacy page: a built-in Markdown document with its placeholders filled, rendered as
// CommonMark and put into a self-contained page shell. Pure apart from the clock read by
// `privacy_page_for_query`; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/request.h"
#include "platform/environment.h"

namespace tbn::api {

// The operator's values, from TBN_SUPPORT_EMAIL, TBN_WEBSITE_URL and TBN_FOOTER_NOTICE.
struct PrivacyOperator {
    std::string support_email;
    std::string website_url;
    std::string footer_notice;
};
PrivacyOperator privacy_operator_from_env(const platform::Environment& env);

// The document of the privacy folder as text (invalid UTF-8 replaced), or none.
std::optional<std::string> privacy_markdown(std::string_view name);

// The whole page; a missing document is shown as "No content available".
std::string render_privacy_page(const std::optional<std::string>& markdown, bool english,
                                const PrivacyOperator& values, std::string_view date);

// The page for a query: English without `lang` or with exactly "en", Chinese otherwise. Without
// `values`, those of the environment as it is now.
std::string privacy_page_for_query(const http::Fields& query, const PrivacyOperator& values);
std::string privacy_page_for_query(const http::Fields& query);

}  // namespace tbn::api
