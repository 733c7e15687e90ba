// Narrative options: a marker's value as a Chinese phrase comparing it with last year, with the
// time-schedule progress or with other units' ranks. Pure and thread-safe; nothing fails: values
// without a number pass through as their text (Null as the empty text).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/marker_parser.h"
#include "util/value.h"

namespace tbn::engine {

struct NarrativeOption {
    bool present = false;
    std::int32_t decimals = 0;
};

// The eight narrative options of one marker. Decimals apply to the four change functions only.
struct NarrativeOptions {
    NarrativeOption tb_bfb, tb_bfd, tb_zjs, xs_bfd;
    bool wc_bh = false, wc_text2 = false, wc_int1 = false, wc_int2 = false;

    bool any() const;
};

// Presence and decimals of one option (name matched without regard to ASCII case); decimals are
// 0 without an argument or when the first argument is no 32-bit integer.
NarrativeOption narrative_option(const Marker& marker, std::string_view name);

// All eight options of a marker.
NarrativeOptions read_narrative_options(const Marker& marker);

// The phrase of the first present option (WC_INT2, WC_INT1, WC_TEXT2, WC_BH, TB_BFB, TB_BFD,
// TB_ZJS, XS_BFD) as a String, or the value unchanged without any.
Value narrative_text(const Value& value, const NarrativeOptions& options);

std::string tb_bfb_text(const Value& value, std::int32_t decimals);
std::string tb_bfd_text(const Value& value, std::int32_t decimals);
std::string tb_zjs_text(const Value& value, std::int32_t decimals);
std::string xs_bfd_text(const Value& value, std::int32_t decimals);
std::string wc_bh_text(const Value& value);
std::string wc_text2_text(const Value& value);
std::string wc_int1_text(const Value& value);
std::string wc_int2_text(const Value& value);

// A number inside a change phrase: `plain_number_text` for negative decimals, else fixed
// decimals with fractional zeros dropped.
std::string narrative_number_text(double x, std::int32_t decimals);

}  // namespace tbn::engine
