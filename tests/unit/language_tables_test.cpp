/*
 * Checks the lookup of interface texts by language code, first on the built-in tables and then on
 * tables loaded through a callback that stands in for the file system. The Chinese table is the
 * fallback for a code without a table of its own, so most expectations turn on whether that table
 * is there.
 */
#include "i18n/language_tables.h"

#include <gtest/gtest.h>

#include "util/json.h"

namespace tbn::i18n {
namespace {

std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

TEST(LanguageTables, CodesAndTheChineseFallback) {
    // Codes match exactly: "EN" and "en " with a trailing blank are unknown codes and get the
    // Chinese table.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"en", "Home"}, {"zh", "首页"}, {"EN", "首页"},
        {"fr", "首页"}, {"", "首页"},   {"en ", "首页"},
    };
    for (const auto& [code, home] : cases) {
        EXPECT_EQ(get_language_table(code)["nav"]["home"], home) << code;
    }
}

TEST(LanguageTables, BuiltInTablesKeepGroupAndKeyOrder) {
    const Json en = get_language_table("en");
    const Json zh = get_language_table("zh");
    const std::vector<std::string> groups = {"nav",      "common", "datasource", "dataset",
                                             "template", "report", "auth"};
    EXPECT_EQ(keys(en), groups);
    EXPECT_EQ(keys(zh), groups);
    // Only the English entries are counted. The key lists were just compared group by group, so
    // the total of 59 holds for both languages, and a new key has to go into both tables and into
    // this number.
    std::size_t entries = 0;
    for (const auto& group : groups) {
        EXPECT_EQ(keys(en[group]), keys(zh[group])) << group;
        entries += en[group].size();
    }
    EXPECT_EQ(entries, 59u);
    EXPECT_EQ(keys(en["nav"]).front(), "home");
    EXPECT_EQ(keys(en["auth"]).back(), "login_failed");
    EXPECT_EQ(en["common"]["loading"], "Loading...");
    EXPECT_EQ(zh["dataset"]["query_sql"], "查询SQL");
    EXPECT_EQ(keys(zh["datasource"]),
              (std::vector<std::string>{"title", "name", "type", "host", "port", "user", "password",
                                        "database", "file_path", "description", "test_connection",
                                        "connection_success", "connection_failed"}));
}

TEST(LanguageTables, UnreadableFilesLeaveTheirCodeOut) {
    const std::map<std::string, std::string, std::less<>> files_cases[] = {
        {{"zh.json", R"({"nav":{"home":"Z"}})"}, {"en.json", "{broken"}},
        {{"en.json", R"({"nav":{"home":"E"}})"}, {"zh.json", ""}},
        {{"zh.json", "{"}, {"en.json", "["}},
        {},
    };
    // Both arrays run parallel to files_cases. In case 0 the broken English file makes "en" fall
    // back to "Z"; in case 1 there is no Chinese table, so "fr" finds nothing, which the helper
    // below reports as "".
    const std::string_view expected_en[] = {"Z", "E", "", ""};
    const std::string_view expected_fr[] = {"Z", "", "", ""};
    for (std::size_t i = 0; i < std::size(files_cases); ++i) {
        const auto& files = files_cases[i];
        // A name absent from the map yields nullopt, like a missing file, while the broken cases
        // yield text that does not parse. The results must not differ.
        const auto map =
            load_language_tables([&](std::string_view name) -> std::optional<std::string> {
                const auto it = files.find(name);
                if (it == files.end()) return std::nullopt;
                return it->second;
            });
        const auto home = [&](std::string_view code) {
            const Json table = language_table_from(map, code);
            EXPECT_TRUE(table.is_object());
            return table.contains("nav") ? table["nav"]["home"].get<std::string>() : std::string();
        };
        EXPECT_EQ(home("en"), expected_en[i]) << i;
        EXPECT_EQ(home("fr"), expected_fr[i]) << i;
    }
}

}  // namespace
}  // namespace tbn::i18n
