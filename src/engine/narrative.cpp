/*
 * Turns a cell value into a Chinese phrase or rank text according to the options of a marker. The
 * options are read once into a plain struct, and a fixed precedence then picks the one function
 * that words the value. The change functions share one routine and differ in their phrases; the
 * rank functions likewise share one and differ in their answers. Each reads the value as a number
 * first and falls back to its plain text when there is none.
 */
#include "engine/narrative.h"

#include <cmath>

#include "engine/marker_options.h"

namespace tbn::engine {

namespace {

// A change phrase: at or above the bound, at or below its negative, or in between (NaN included).
struct ChangePhrases {
    const char* up;
    const char* down;
    const char* level;
};

// Compared with the value before rounding; 0.05 and -0.05 both give the level phrase.
constexpr double kChangeBound = 0.1;

constexpr ChangePhrases kTbBfb{"同比增长{}%", "同比下降{}%", "与上年同期持平"};
constexpr ChangePhrases kTbBfd{"比上年同期提高{}个百分点", "比上年同期下降{}个百分点",
                               "与上年同期持平"};
constexpr ChangePhrases kTbZjs{"同比增收{}", "同比减收{}", "与上年同期持平"};
constexpr ChangePhrases kXsBfd{"高出序时进度{}个百分点", "低于序时进度{}个百分点",
                               "与序时进度持平"};

// Replaces the first "{}" only; a phrase without one is returned as it is.
std::string fill_phrase(std::string_view phrase, std::string_view number) {
    std::string out(phrase);
    if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, number);
    return out;
}

// The text of a value that has no number: Null gives the empty text.
std::string passthrough_text(const Value& value) {
    return value.is_null() ? "" : value_to_text(value);
}

// The down phrase already carries the sign, so the number goes in without it: -3.25 with 1 decimal
// under `kTbBfb` gives "同比下降3.3%".
std::string change_text(const Value& value, std::int32_t decimals, const ChangePhrases& phrases) {
    auto v = value_as_number(value);
    if (!v) return passthrough_text(value);
    if (*v >= kChangeBound) return fill_phrase(phrases.up, narrative_number_text(*v, decimals));
    if (*v <= -kChangeBound)
        return fill_phrase(phrases.down, narrative_number_text(std::fabs(*v), decimals));
    return phrases.level;
}

// The answers of the three top-three functions for ranks above 2, exactly 1 and exactly 2.
struct RankTexts {
    const char* above_two;
    const char* one;
    const char* two;
};

// Numbers that are neither above 2 nor exactly 1 or 2, such as 0, 1.5 or NaN, give the empty text.
// 2.5 counts as above 2.
std::string rank_text(const Value& value, const RankTexts& texts) {
    auto v = value_as_number(value);
    if (!v) return passthrough_text(value);
    if (*v > 2) return texts.above_two;
    if (*v == 1) return texts.one;
    if (*v == 2) return texts.two;
    return "";
}

}  // namespace

// Presence alone counts; the decimals play no part.
bool NarrativeOptions::any() const {
    return tb_bfb.present || tb_bfd.present || tb_zjs.present || xs_bfd.present || wc_bh ||
           wc_text2 || wc_int1 || wc_int2;
}

// "TB_BFB(2)" gives 2 decimals, the bare word 0, and so does "TB_BFB(1.5)". If the option is
// repeated, the first call decides.
NarrativeOption narrative_option(const Marker& marker, std::string_view name) {
    const FuncCall* call = find_func_call(marker, name);
    if (!call) return {};
    if (call->args.empty()) return {true, 0};
    return {true, read_i32_text(call->args.front()).value_or(0)};
}

NarrativeOptions read_narrative_options(const Marker& marker) {
    NarrativeOptions options;
    options.tb_bfb = narrative_option(marker, "TB_BFB");
    options.tb_bfd = narrative_option(marker, "TB_BFD");
    options.tb_zjs = narrative_option(marker, "TB_ZJS");
    options.xs_bfd = narrative_option(marker, "XS_BFD");
    options.wc_bh = find_func_call(marker, Operation::WcBh) != nullptr;
    options.wc_text2 = find_func_call(marker, Operation::WcText2) != nullptr;
    options.wc_int1 = find_func_call(marker, Operation::WcInt1) != nullptr;
    options.wc_int2 = find_func_call(marker, Operation::WcInt2) != nullptr;
    return options;
}

// The order of these tests is the precedence; the order of the words in the marker has no
// influence. Without an option the value keeps its type instead of becoming a String.
Value narrative_text(const Value& value, const NarrativeOptions& o) {
    if (o.wc_int2) return Value::string(wc_int2_text(value));
    if (o.wc_int1) return Value::string(wc_int1_text(value));
    if (o.wc_text2) return Value::string(wc_text2_text(value));
    if (o.wc_bh) return Value::string(wc_bh_text(value));
    if (o.tb_bfb.present) return Value::string(tb_bfb_text(value, o.tb_bfb.decimals));
    if (o.tb_bfd.present) return Value::string(tb_bfd_text(value, o.tb_bfd.decimals));
    if (o.tb_zjs.present) return Value::string(tb_zjs_text(value, o.tb_zjs.decimals));
    if (o.xs_bfd.present) return Value::string(xs_bfd_text(value, o.xs_bfd.decimals));
    return value;
}

std::string tb_bfb_text(const Value& value, std::int32_t d) {
    return change_text(value, d, kTbBfb);
}
std::string tb_bfd_text(const Value& value, std::int32_t d) {
    return change_text(value, d, kTbBfd);
}
std::string tb_zjs_text(const Value& value, std::int32_t d) {
    return change_text(value, d, kTbZjs);
}
std::string xs_bfd_text(const Value& value, std::int32_t d) {
    return change_text(value, d, kXsBfd);
}

// There is no bound as in the change functions: any number above or below zero counts as a move,
// so -2 gives "比上年同期下降2位". Zero and NaN give the unchanged phrase.
std::string wc_bh_text(const Value& value) {
    auto v = value_as_number(value);
    if (!v) return passthrough_text(value);
    if (*v > 0) return fill_phrase("比上年同期前进{}位", plain_number_text(*v));
    if (*v < 0) return fill_phrase("比上年同期下降{}位", plain_number_text(std::fabs(*v)));
    return "与上年同期一致";
}

// Names the two top-three places other than the value's own. The two functions below give the same
// pair as single digits: for rank 1 they answer "2" and "3".
std::string wc_text2_text(const Value& value) {
    return rank_text(value, {"前两位", "第2位和第3位", "第1位和第3位"});
}
std::string wc_int1_text(const Value& value) {
    return rank_text(value, {"1", "2", "1"});
}
std::string wc_int2_text(const Value& value) {
    return rank_text(value, {"2", "3", "3"});
}

// With 2 decimals 12.5 becomes "12.50" and then "12.5". With 0 decimals there is no ".", so the
// zeros of "100" stay.
std::string narrative_number_text(double x, std::int32_t decimals) {
    if (decimals < 0) return plain_number_text(x);
    return trim_fraction_zeros(format_fixed(x, decimals));
}

}  // namespace tbn::engine
