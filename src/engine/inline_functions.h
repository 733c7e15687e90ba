// The inline functions of the template language (UPPER, SUBSTR, FORMATDATE, LISTVALUES, ...)
// on text arguments, with the date reading and pattern conversion they use. Pure but for the
// clock; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tbn::engine {

// A calendar date-time without a time zone, whole seconds.
struct DateTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    bool operator==(const DateTime&) const = default;
};

// The result of the named function (any letter case), or nullopt when the name is none of them.
std::optional<std::string> call_inline_function(std::string_view name,
                                                const std::vector<std::string>& args);

// Reads «2024-01-02 03:04:05», «2024/1/2», «20240102», «2024-01-02T03:04:05» and the like.
std::optional<DateTime> parse_date_text(std::string_view text);

// Writes `value` in an author's pattern (yyyy, yy, mm, dd, hh, nn, ss; other text literal).
std::string convert_date_format(const DateTime& value, std::string_view pattern);

// The local date and time now, and a date-time written with a strftime-style format (a "%"
// sequence that is no directive is written as it stands).
DateTime local_now();
std::string format_date_time(const DateTime& value, std::string_view strftime_format);

// An integral value below 1e16 without a point; others as the display text of a float.
std::string format_number_text(double value);

// Widths beyond this give PADZERO/PADLEFT their text unchanged.
inline constexpr std::size_t kMaxPadWidth = 65535;
// A REPLACE whose result would grow beyond this gives its text unchanged.
inline constexpr std::size_t kMaxReplaceBytes = 16u << 20;

}  // namespace tbn::engine
