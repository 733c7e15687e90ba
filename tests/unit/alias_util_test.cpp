/*
 * Builds alias maps from lists of column names and compares the result name by name, then checks
 * the lookup and the per-character readings beneath it. ASCII names stay themselves, while others
 * become p_ plus their readings, with a numeric suffix on a clash.
 */
#include "engine/alias_util.h"

#include <gtest/gtest.h>

namespace tbn::engine {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The map has one entry per distinct name, so a repeated column yields the same alias twice: the
// second 销售 moves to p_xiaoshou_2 and both rows show that. at() throws if a name got no entry.
Pairs aliases_of(const std::vector<std::string>& names) {
    const ColumnAliasMap map = build_column_aliases(names);
    Pairs out;
    for (const std::string& name : names) out.emplace_back(name, map.at(name));
    return out;
}

TEST(ColumnAliases, NamesGetAsciiAliases) {
    const std::vector<std::pair<std::vector<std::string>, Pairs>> cases = {
        {{"id", "amount"}, {{"id", "id"}, {"amount", "amount"}}},
        {{"（）", "【】"}, {{"（）", "p_col"}, {"【】", "p_col_2"}}},
        {{"2024年销售"}, {{"2024年销售", "p_nianxiaoshou"}}},
        {{"售", "寿"}, {{"售", "p_shou"}, {"寿", "p_shou_2"}}},
        {{"销售", "销售"}, {{"销售", "p_xiaoshou_2"}, {"销售", "p_xiaoshou_2"}}},
        {{"销售", "p_xiaoshou"}, {{"销售", "p_xiaoshou"}, {"p_xiaoshou", "p_xiaoshou"}}},
        {{"p_xiaoshou", "销售", "销售额"},
         {{"p_xiaoshou", "p_xiaoshou"}, {"销售", "p_xiaoshou_2"}, {"销售额", "p_xiaoshoue"}}},
        {{"地区", "p_diqu", "地区 "},
         {{"地区", "p_diqu"}, {"p_diqu", "p_diqu"}, {"地区 ", "p_diqu_2"}}},
        {{"绿色", "Ärger"}, {{"绿色", "p_lvse"}, {"Ärger", "p_col"}}},
        {{"", "中"}, {{"", ""}, {"中", "p_zhong"}}},
    };
    for (const auto& [names, expected] : cases) {
        SCOPED_TRACE(::testing::PrintToString(names));
        EXPECT_EQ(aliases_of(names), expected);
    }
}

// p_xiaoshou is an alias here and not a key, so it comes back through the same fallback as other.
TEST(ColumnAliases, LookupFallsBackToTheName) {
    const ColumnAliasMap map = build_column_aliases({"销售", "id"});
    EXPECT_EQ(map_column_alias("销售", map), "p_xiaoshou");
    EXPECT_EQ(map_column_alias("id", map), "id");
    EXPECT_EQ(map_column_alias("p_xiaoshou", map), "p_xiaoshou");
    EXPECT_EQ(map_column_alias("other", map), "other");
}

TEST(ColumnAliases, PinyinTableHasToneFreeReadings) {
    EXPECT_EQ(pinyin_of(U'中'), "zhong");
    EXPECT_EQ(pinyin_of(U'地'), "di");  // the toned reading, not the particle "de"
    EXPECT_EQ(pinyin_of(U'女'), "nv");
    EXPECT_EQ(pinyin_of(U'a'), std::nullopt);
    EXPECT_EQ(pinyin_of(U'（'), std::nullopt);
}

}  // namespace
}  // namespace tbn::engine
