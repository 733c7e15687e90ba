/*
 * Builds the privacy page as one HTML string. The query picks a built-in Markdown document, whose
 * placeholders are replaced while it is still Markdown, so the operator's values are escaped for
 * Markdown; cmark then turns the text into HTML, which is placed between the fixed head and the
 * footer. The footer notice joins after that step and is escaped for HTML instead. The overload
 * without values reads the environment at each call, then hands over to the other.
 */
#include "api/privacy_page.h"

#include <cmark.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "assets/embedded_files.h"
#include "util/html_text.h"
#include "util/text_replace.h"
#include "util/utf8.h"
#include "util/value.h"

namespace tbn::api {
namespace {

// The links at full strength and the footer's grey read at 4.5:1 or more on their backgrounds.
constexpr std::string_view kStyle =
    ":root{--brand:#4472C4}"
    "*{box-sizing:border-box}"
    "body{margin:0;font-family:\"Segoe UI\",\"PingFang SC\",\"Microsoft YaHei\",sans-serif;"
    "background:#f4f6fb;color:#2b2f36;min-height:100vh;display:flex;flex-direction:column}"
    ".navbar{background:var(--brand);color:#fff;padding:10px 24px;display:flex;"
    "flex-direction:row;align-items:center;gap:12px;box-shadow:0 2px 6px rgba(0,0,0,.15)}"
    ".navbar a{color:#fff;text-decoration:none;font-size:14px}"
    ".navbar a:hover{text-decoration:underline}"
    ".navbar .title{font-weight:600;font-size:16px;margin-right:8px}"
    ".container{flex:1;width:100%;max-width:860px;margin:0 auto;padding:28px 20px 40px}"
    ".card{background:#fff;border-radius:12px;box-shadow:0 1px 4px rgba(30,40,60,.08);"
    "padding:28px}"
    ".footer{text-align:center;color:#636a77;font-size:12.5px;padding:16px 0 26px}"
    ".prose{line-height:1.85;font-size:14.5px}"
    ".prose h1,.prose h2,.prose h3{color:#1f2430}"
    "code{background:#f1f3f7;padding:2px 8px;border-radius:6px;font-size:13px}";

// cmark returns a malloc'd, null-terminated buffer that the caller owns, hence the unique_ptr with
// free as its deleter. HTML found in the input comes out as HTML, so a value inserted into the
// Markdown beforehand must already be escaped.
std::string commonmark_to_html(const std::string& markdown) {
    // Raw HTML of our own documents passes through; no extensions are enabled.
    std::unique_ptr<char, decltype(&std::free)> html(
        cmark_markdown_to_html(markdown.data(), markdown.size(), CMARK_OPT_UNSAFE), &std::free);
    return html ? std::string(html.get()) : std::string();
}

std::string local_date() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    // The day is taken in the server's time zone. Eight digits and two hyphens make 10 characters,
    // so 16 bytes leave room for the terminator, which the returned length does not count.
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return std::string(text, n);
}

// Every ASCII punctuation mark backslash-escaped, so that an operator's value reads as plain
// text: neither markup nor a link can come out of it.
std::string markdown_literal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // ispunct is undefined for negative values, so the cast is needed where char is signed and
        // the text holds bytes above 0x7f. As an example, a_b becomes a\_b, which CommonMark shows
        // as a_b again.
        if (std::ispunct(static_cast<unsigned char>(c)) != 0) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

PrivacyOperator privacy_operator_from_env(const platform::Environment& env) {
    return {env.support_email, env.website_url, env.footer_notice};
}

std::optional<std::string> privacy_markdown(std::string_view name) {
    auto file = assets::embedded_privacy_file(name);
    if (!file) return std::nullopt;
    return utf8_lossy(file->bytes);
}

std::string render_privacy_page(const std::optional<std::string>& markdown, bool english,
                                const PrivacyOperator& values, std::string_view date) {
    std::string text = markdown.value_or("No content available");
    replace_all(text, "{product_name_zh}", "Tabulon（网络版）");
    replace_all(text, "{product_name_en}", "Tabulon Online");
    replace_all(text, "{product_name}", "Tabulon Online");
    // Each replacement also scans what the earlier ones inserted. An email value of {date} arrives
    // here as \{date\}, which no longer contains the placeholder, so the later date step leaves it
    // alone.
    replace_all(text, "{support_email}", markdown_literal(values.support_email));
    replace_all(text, "{website_url}", markdown_literal(values.website_url));
    replace_all(text, "{date}", date);

    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>";
    page += english ? "Privacy Policy" : "隐私政策";
    page += " - Tabulon Online</title>\n<style>";
    page += kStyle;
    page +=
        "</style>\n</head>\n<body>\n<nav class=\"navbar\"><span class=\"title\">Tabulon Online"
        "</span><a href=\"/\">Home</a><a href=\"/privacy\">Privacy Policy</a></nav>\n"
        "<main class=\"container\"><div class=\"card\"><div class=\"prose\">\n";
    page += commonmark_to_html(text);
    page += "</div></div></main>\n<div class=\"footer\">";
    // The notice is shown as text, so a stray "<" in the environment cannot break the page.
    append_html_escaped(page, values.footer_notice);
    page += "</div>\n</body>\n</html>\n";
    return page;
}

std::string privacy_page_for_query(const http::Fields& query) {
    return privacy_page_for_query(query, privacy_operator_from_env(platform::read_environment()));
}

std::string privacy_page_for_query(const http::Fields& query, const PrivacyOperator& values) {
    bool english = true;
    for (const auto& [name, value] : query) {
        // The first lang decides and later ones are ignored: lang=en&lang=zh gives English. The
        // comparison is case-sensitive, so EN selects Chinese, as does an empty value.
        if (name == "lang") {
            english = value == "en";
            break;
        }
    }
    const auto markdown =
        privacy_markdown(english ? "privacy-policy-en.md" : "privacy-policy-zh.md");
    return render_privacy_page(markdown, english, values, local_date());
}

}  // namespace tbn::api
