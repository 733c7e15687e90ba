// Date reading and author patterns of the inline functions.
#include <chrono>
#include <ctime>
#include <string_view>

#include "engine/inline_functions.h"
#include "util/text_replace.h"
#include "util/unicode_text.h"

namespace tbn::engine {

namespace {

// Reads 1..max_digits ASCII digits at `pos`, greedily.
std::optional<int> read_field(std::string_view text, std::size_t& pos, int max_digits) {
    // Advances pos past the digits it takes and leaves it alone when there are none. The digit
    // limit is what separates fields without punctuation: 20240102 reads as 2024, 01 and 02.
    int value = 0;
    int digits = 0;
    while (pos < text.size() && digits < max_digits && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos++] - '0');
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
}

bool valid(const DateTime& d) {
    using namespace std::chrono;
    // ok() knows month lengths and leap years, so 2023-02-29 is refused. The fields need no test
    // for negative values because read_field takes no sign.
    const year_month_day ymd{year{d.year}, month{static_cast<unsigned>(d.month)},
                             day{static_cast<unsigned>(d.day)}};
    return ymd.ok() && d.hour < 24 && d.minute < 60 && d.second < 60;
}

// The whole text in one of the reading formats; fields the format lacks stay 0 (or 1).
std::optional<DateTime> read_with_format(std::string_view text, std::string_view format) {
    DateTime d;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            if (pos >= text.size() || text[pos] != format[i]) return std::nullopt;
            ++pos;
            continue;
        }
        // Reads the character after % without a bounds check, so a format must not end in %. Any
        // letter not named below is stored as seconds.
        const char directive = format[++i];
        int* field = directive == 'Y'   ? &d.year
                     : directive == 'm' ? &d.month
                     : directive == 'd' ? &d.day
                     : directive == 'H' ? &d.hour
                     : directive == 'M' ? &d.minute
                                        : &d.second;
        const auto value = read_field(text, pos, directive == 'Y' ? 4 : 2);
        if (!value) return std::nullopt;
        *field = *value;
    }
    // Leftover text is a failure, so "2024-01-02 03:04" does not pass as a date alone.
    if (pos != text.size() || !valid(d)) return std::nullopt;
    return d;
}

std::tm to_tm(const DateTime& d) {
    using namespace std::chrono;
    // The weekday and day of the year are computed here because strftime reads them from the
    // struct and does not derive them from the date.
    const sys_days days{year{d.year} / month{static_cast<unsigned>(d.month)} /
                        day{static_cast<unsigned>(d.day)}};
    const sys_days new_year{year{d.year} / January / 1};
    std::tm tm{};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = d.hour;
    tm.tm_min = d.minute;
    tm.tm_sec = d.second;
    tm.tm_wday = static_cast<int>(weekday{days}.c_encoding());
    tm.tm_yday = static_cast<int>((days - new_year).count());
    // A negative value tells the C library that daylight saving is unknown.
    tm.tm_isdst = -1;
    return tm;
}

constexpr std::string_view kConversions = "aAbBcCdDeFgGhHIjklmMnpPrRsStTuUVwWxXyYzZ+%";

// One strftime directive starting at format[i] ("%Y", "%Ey"), or 0 when it is none.
std::size_t directive_length(std::string_view format, std::size_t i) {
    // A lone % at the end of the format is no directive, so format_tm writes it out.
    if (format[i] != '%' || i + 1 >= format.size()) return 0;
    std::size_t j = i + 1;
    if ((format[j] == 'E' || format[j] == 'O') && j + 1 < format.size()) ++j;
    // The length includes the % and a modifier: 2 for %Y, 3 for %Ey.
    return kConversions.find(format[j]) == std::string_view::npos ? 0 : j - i + 1;
}

// strftime one directive at a time, so that an unknown "%" sequence is written as it stands.
std::string format_tm(const std::tm& tm, std::string_view format) {
    std::string out;
    for (std::size_t i = 0; i < format.size();) {
        const std::size_t length = directive_length(format, i);
        if (length == 0) {
            out.push_back(format[i++]);
            continue;
        }
        const std::string directive(format.substr(i, length));
        char buffer[256];
        // strftime returns the number of characters written, and 0 if the result does not fit, so
        // exactly that many are appended and the buffer needs no clearing.
        out.append(buffer, std::strftime(buffer, sizeof buffer, directive.c_str(), &tm));
        i += length;
    }
    return out;
}

}  // namespace

std::optional<DateTime> parse_date_text(std::string_view text) {
    static constexpr std::string_view kFormats[] = {
        "%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M", "%Y-%m-%d", "%Y/%m/%d %H:%M:%S",
        "%Y/%m/%d %H:%M",    "%Y/%m/%d",       "%Y%m%d",   "%Y-%m-%dT%H:%M:%S"};
    const std::string_view trimmed = trim_text(text);
    if (trimmed.empty()) return std::nullopt;
    // The first format that covers the whole trimmed text wins. "2024/1/2" fails the dashed
    // formats at its first slash and the slashed ones with a time at the missing blank, then
    // matches %Y/%m/%d.
    for (std::string_view format : kFormats) {
        if (auto value = read_with_format(trimmed, format)) return value;
    }
    return std::nullopt;
}

std::string convert_date_format(const DateTime& value, std::string_view pattern) {
    static constexpr std::pair<std::string_view, std::string_view> kTokens[] = {
        {"yyyy", "%Y"}, {"yy", "%y"}, {"mm", "%m"}, {"dd", "%d"},
        {"hh", "%H"},   {"nn", "%M"}, {"ss", "%S"}};
    std::string format(pattern);
    // The table's order matters: yyyy must be replaced before yy, or it would turn into two short
    // years. "yyyy-mm-dd hh:nn" becomes "%Y-%m-%d %H:%M"; minutes are nn because mm is the month.
    for (const auto& [token, directive] : kTokens) replace_all(format, token, directive);
    return format_tm(to_tm(value), format);
}

// The local date and time now.
DateTime local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills the caller's struct and not a shared static one, so concurrent calls do
    // not overwrite each other.
    localtime_r(&now, &tm);
    // Undoes the offsets of std::tm, which counts years from 1900 and months from 0. The values
    // must follow DateTime's field order.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string format_date_time(const DateTime& value, std::string_view strftime_format) {
    return format_tm(to_tm(value), strftime_format);
}

}  // namespace tbn::engine
