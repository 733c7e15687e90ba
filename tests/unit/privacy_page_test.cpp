/*
 * Checks the privacy page from its Markdown source to the finished HTML. Most tests hand a
 * document, a language flag, the operator's details and a date to the renderer and search the page
 * for exact fragments. The last two go through the built-in documents instead: one picks the
 * language from a query, the other checks the stored texts themselves. Because fragments are
 * compared literally, a change to the page's markup or whitespace shows up here.
 */
#include "api/privacy_page.h"

#include <gtest/gtest.h>

namespace tbn::api {
namespace {

// The ampersand is there on purpose: the footer must show it as &amp;.
const PrivacyOperator kOperator{"help@example.org", "https://example.org", "(c) Example & Co"};

// The search resumes one character after a match, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Without a document the title still follows the language flag, but the lang attribute and the "No
// content available" line are the same English ones for both languages.
TEST(PrivacyPage, MissingDocumentGivesNoContentAvailableInTheLanguagesShell) {
    const auto english = render_privacy_page(std::nullopt, true, kOperator, "2026-01-02");
    EXPECT_TRUE(english.starts_with("<!DOCTYPE html>\n<html lang=\"en\">"));
    EXPECT_NE(english.find("<title>Privacy Policy - Tabulon Online</title>"), std::string::npos);
    EXPECT_NE(english.find("<main class=\"container\"><div class=\"card\"><div class=\"prose\">\n"
                           "<p>No content available</p>\n</div></div></main>"),
              std::string::npos);
    EXPECT_NE(english.find("<div class=\"footer\">(c) Example &amp; Co</div>"), std::string::npos);

    const auto chinese = render_privacy_page(std::nullopt, false, kOperator, "2026-01-02");
    EXPECT_TRUE(chinese.starts_with("<!DOCTYPE html>\n<html lang=\"en\">"));
    EXPECT_NE(chinese.find("<title>隐私政策 - Tabulon Online</title>"), std::string::npos);
    EXPECT_NE(chinese.find("<p>No content available</p>"), std::string::npos);
}

// Names in braces match by exact case, so {Date} stays as written beside a replaced {date}, and an
// unknown name is left in the text, not blanked.
TEST(PrivacyPage, PlaceholdersEveryOccurrenceOthersKept) {
    const std::string doc =
        "{product_name} and {product_name}; {product_name_zh} / {product_name_en}\n\n"
        "{support_email} {website_url} {date} {unknown} {Date}\n";
    const auto page = render_privacy_page(doc, true, kOperator, "2026-01-02");
    EXPECT_NE(
        page.find("<p>Tabulon Online and Tabulon Online; Tabulon（网络版） / Tabulon Online</p>"),
        std::string::npos)
        << page;
    EXPECT_NE(page.find("<p>help@example.org https://example.org 2026-01-02 {unknown} {Date}</p>"),
              std::string::npos)
        << page;
}

// The operator's values are put in so that neither HTML nor Markdown in them takes effect: angle
// brackets are escaped, and the link syntax comes out as the characters typed.
TEST(PrivacyPage, OperatorValuesAreTextNeverMarkup) {
    const PrivacyOperator hostile{"<img src=x onerror=alert(1)>", "[x](javascript:alert(1))", ""};
    const auto page = render_privacy_page(std::string("{support_email} {website_url}\n"), true,
                                          hostile, "2026-01-02");
    EXPECT_NE(page.find("<p>&lt;img src=x onerror=alert(1)&gt; [x](javascript:alert(1))</p>"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("href=\"javascript"), std::string::npos);
}

// The document itself, unlike the operator's values, may carry HTML. Tables and strikethrough are
// extensions to CommonMark and stay off, so their signs remain plain text.
TEST(PrivacyPage, PlainCommonMarkWithRawHtmlPassedThrough) {
    const std::string doc =
        "# Title\n\n<span class=\"own\">raw</span>\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
        "~~struck~~ and **bold**\n";
    const auto page = render_privacy_page(doc, true, kOperator, "2026-01-02");
    EXPECT_NE(page.find("<h1>Title</h1>"), std::string::npos);
    EXPECT_NE(page.find("<span class=\"own\">raw</span>"), std::string::npos);
    EXPECT_EQ(page.find("<table"), std::string::npos);
    EXPECT_EQ(page.find("<del>"), std::string::npos);
    EXPECT_NE(page.find("~~struck~~ and <strong>bold</strong>"), std::string::npos);
}

// English is chosen when lang is absent or exactly "en". Any other value, even "EN", an empty one
// or "en " with a trailing space, gives the Chinese page.
TEST(PrivacyPage, LanguageFromTheQuery) {
    struct Case {
        http::Fields query;
        bool english;
    };
    const Case cases[] = {
        {{}, true},
        {{{"lang", "en"}}, true},
        {{{"other", "zh"}}, true},
        {{{"lang", "zh"}}, false},
        {{{"lang", "EN"}}, false},
        {{{"lang", ""}}, false},
        {{{"lang", "en "}}, false},
    };
    for (const auto& c : cases) {
        const auto page = privacy_page_for_query(c.query);
        const std::string_view title = c.english ? "<title>Privacy Policy - Tabulon Online</title>"
                                                 : "<title>隐私政策 - Tabulon Online</title>";
        EXPECT_NE(page.find(title), std::string::npos) << c.query.size();
        // The heading comes from the document's body, so this shows that the text follows the
        // language as well as the title, and that it is rendered once.
        EXPECT_EQ(count(page, c.english ? "<h2>Contact Us</h2>" : "<h2>联系我们</h2>"), 1u);
    }
}

TEST(PrivacyPage, BuiltInDocumentsHoldTheirBlocks) {
    const auto en = privacy_markdown("privacy-policy-en.md");
    const auto zh = privacy_markdown("privacy-policy-zh.md");
    // Both are dereferenced below, so a missing document has to end the test here.
    ASSERT_TRUE(en && zh);
    // The sizes are in bytes, so an edit to either document needs its number changed here too.
    EXPECT_EQ(en->size(), 2017u);
    EXPECT_EQ(zh->size(), 1700u);
    for (const std::string_view part :
         {"# Privacy Policy\n", "{date}", "{product_name}", "## Introduction",
          "## Information Collection", "### Usage Data", "## Information Storage",
          "## Information Sharing", "## Data Security", "## Policy Updates", "## Contact Us",
          "- Email: {support_email}", "- Website: {website_url}"}) {
        EXPECT_NE(en->find(part), std::string::npos) << part;
    }
    for (const std::string_view part :
         {"# 隐私政策\n", "最后更新：{date}", "{product_name_zh}", "## 简介", "## 信息收集",
          "### 使用数据", "## 信息存储", "## 信息共享", "## 第三方服务", "## 数据安全",
          "## 政策更新", "## 联系我们", "- 邮箱：{support_email}", "- 官网：{website_url}"}) {
        EXPECT_NE(zh->find(part), std::string::npos) << part;
    }
    // A name that is not built in yields no value rather than an empty document.
    EXPECT_FALSE(privacy_markdown("privacy-policy-fr.md"));
}

}  // namespace
}  // namespace tbn::api
