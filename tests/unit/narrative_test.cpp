/*
 * Pins the Chinese phrases that a marker's options make of a value, such as growth or decline
 * against last year, distance from planned progress, or a change of rank. Most cases build a
 * Marker by hand, read its options with read_narrative_options and pass them with the value to
 * narrative_text. The last tests look at the parts on their own: how one option is read and how a
 * number is written.
 */
#include "engine/narrative.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace tbn::engine {
namespace {

// Building the marker directly keeps the body parser out of these tests; the dataset name is only
// a filler.
Marker marker_with(std::vector<FuncCall> calls) {
    Marker marker;
    marker.dataset_name = "sales";
    marker.expand_type = Expansion::None;
    marker.func_calls = std::move(calls);
    return marker;
}

// The phrase one marker's options make of a value.
std::string phrase(const std::vector<FuncCall>& calls, const Value& value) {
    // Only the text is compared here, so a change in the kind of the value would not show.
    Value out = narrative_text(value, read_narrative_options(marker_with(calls)));
    return value_to_text(out);
}

// The sign picks the word and the number is printed without it, so -5 gives 同比下降5%. For TB_BFB,
// 0.05 counts as level and 0.1 does not. That choice uses the value before rounding: 0.1 with no
// decimals still reads 同比增长0%.
TEST(NarrativeChange, PhrasesOfTheFourChangeFunctions) {
    struct Case {
        std::vector<FuncCall> calls;
        Value value;
        std::string text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The argument is the number of decimals: missing or unreadable means 0, and -1 keeps the
    // digits as they are. Text such as "1,234.5" is read as a number and printed without its
    // comma, while text that is no number passes through. NaN reads as level, and null gives an
    // empty text.
    const Case cases[] = {
        {{{"TB_BFB", {"1"}}}, Value::number(12.345), "同比增长12.3%"},
        {{{"TB_BFB", {"1"}}}, Value::integer(-5), "同比下降5%"},
        {{{"TB_BFB", {"1"}}}, Value::number(0.05), "与上年同期持平"},
        {{{"TB_BFB", {"1"}}}, Value::number(0.1), "同比增长0.1%"},
        {{{"TB_BFB", {"1"}}}, Value::number(-0.1), "同比下降0.1%"},
        {{{"TB_BFB", {}}}, Value::number(0.1), "同比增长0%"},
        {{{"TB_BFB", {}}}, Value::integer(10), "同比增长10%"},
        {{{"TB_BFB", {"-1"}}}, Value::number(12.345), "同比增长12.345%"},
        {{{"TB_BFB", {"x"}}}, Value::number(12.345), "同比增长12%"},
        {{{"TB_BFB", {" 1"}}}, Value::number(12.345), "同比增长12%"},  // not trimmed
        {{{"TB_BFB", {"1"}}}, Value::number(nan), "与上年同期持平"},
        {{{"TB_BFB", {"1"}}}, Value::string("1,234.5"), "同比增长1234.5%"},
        {{{"TB_BFB", {"1"}}}, Value::string("n/a"), "n/a"},
        {{{"TB_BFB", {"1"}}}, Value::null(), ""},
        {{{"tb_bfb", {"1"}}}, Value::number(12.345), "同比增长12.3%"},
        {{{"TB_BFD", {"1"}}}, Value::number(2.5), "比上年同期提高2.5个百分点"},
        {{{"TB_BFD", {"2"}}}, Value::number(-3.256), "比上年同期下降3.26个百分点"},
        {{{"TB_BFD", {}}}, Value::integer(0), "与上年同期持平"},
        {{{"TB_ZJS", {}}}, Value::integer(-1200), "同比减收1200"},
        {{{"TB_ZJS", {}}}, Value::integer(300), "同比增收300"},
        {{{"XS_BFD", {}}}, Value::integer(0), "与序时进度持平"},
        {{{"XS_BFD", {"1"}}}, Value::number(1.25), "高出序时进度1.3个百分点"},
        {{{"XS_BFD", {"1"}}}, Value::number(-1.25), "低于序时进度1.3个百分点"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(phrase(c.calls, c.value), c.text)
            << c.calls.front().name << " " << value_to_text(c.value);
}

// For WC_BH a positive value means places gained and a negative one places lost.
TEST(NarrativeRank, PhrasesOfTheFourRankFunctions) {
    struct Case {
        const char* option;
        Value value;
        std::string text;
    };
    // WC_TEXT2 names the two places left among the first three once the value's own is taken out:
    // 2 leaves 1 and 3, and 5 leaves the first two. WC_INT1 and WC_INT2 give the lower and the
    // higher of that pair, so 7 gives 1 and 2. WC_TEXT2 yields an empty text for zero or a
    // fraction.
    const Case cases[] = {
        {"WC_BH", Value::integer(3), "比上年同期前进3位"},
        {"WC_BH", Value::integer(-2), "比上年同期下降2位"},
        {"WC_BH", Value::integer(0), "与上年同期一致"},
        {"WC_BH", Value::number(1.5), "比上年同期前进1.5位"},
        {"WC_BH", Value::string("—"), "—"},
        {"WC_TEXT2", Value::integer(1), "第2位和第3位"},
        {"WC_TEXT2", Value::integer(2), "第1位和第3位"},
        {"WC_TEXT2", Value::integer(5), "前两位"},
        {"WC_TEXT2", Value::number(1.5), ""},
        {"WC_TEXT2", Value::integer(0), ""},
        {"WC_INT1", Value::integer(2), "1"},
        {"WC_INT2", Value::integer(2), "3"},
        {"WC_INT1", Value::integer(7), "1"},
        {"WC_INT2", Value::integer(7), "2"},
        {"WC_INT1", Value::integer(1), "2"},
        {"WC_INT2", Value::string("1"), "3"},
        {"WC_INT2", Value::null(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(phrase({{c.option, {}}}, c.value), c.text)
            << c.option << " " << value_to_text(c.value);
}

// In each pair the winner is written second, so standing first in the marker gives an option no
// precedence.
TEST(NarrativeChoice, FirstPresentInTheFixedOrderWins) {
    const Value rank = Value::integer(2);
    EXPECT_EQ(phrase({{"TB_BFB", {}}, {"WC_BH", {}}}, rank), "比上年同期前进2位");
    EXPECT_EQ(phrase({{"WC_BH", {}}, {"WC_INT2", {}}}, rank), "3");
    EXPECT_EQ(phrase({{"XS_BFD", {}}, {"TB_ZJS", {}}}, rank), "同比增收2");
    // Without a narrative option the value passes unchanged, kind included.
    const Value unchanged =
        narrative_text(rank, read_narrative_options(marker_with({{"SUM", {}}})));
    // This compares the Value itself, because the text alone would not tell an integer from a
    // string.
    EXPECT_EQ(unchanged, rank);
    // VALUE is a call but not a narrative option, so any() must stay false.
    EXPECT_FALSE(read_narrative_options(marker_with({{"VALUE", {"x"}}})).any());
}

TEST(NarrativeOption, ReadsPresenceAndDecimals) {
    // The names differ in case to show that both calls count as TB_BFD, and "+3" shows that a
    // leading plus is accepted.
    const Marker marker =
        marker_with({{"Tb_Bfd", {"+3"}}, {"TB_BFD", {"1"}}, {"XS_BFD", {"9999999999"}}});
    const NarrativeOption first = narrative_option(marker, "TB_BFD");
    EXPECT_TRUE(first.present);
    EXPECT_EQ(first.decimals, 3);  // the first call of that name counts
    // A count too large to read falls back to 0, as a non-numeric one does, instead of failing.
    EXPECT_EQ(narrative_option(marker, "XS_BFD").decimals, 0);
    EXPECT_FALSE(narrative_option(marker, "TB_BFB").present);
}

// Decimals are an upper limit, not a fixed width: 5 with 2 decimals stays "5". Dropping zeros must
// stop at the point, or 10 would become "1". A negative count means no rounding.
TEST(NarrativeNumber, DecimalsOrPlainText) {
    EXPECT_EQ(narrative_number_text(12.345, 1), "12.3");
    EXPECT_EQ(narrative_number_text(5, 2), "5");
    EXPECT_EQ(narrative_number_text(10, 0), "10");
    EXPECT_EQ(narrative_number_text(12.345, -1), "12.345");
    EXPECT_EQ(narrative_number_text(7, -1), "7");
}

}  // namespace
}  // namespace tbn::engine
