/*
 * Converts between doubles and cell texts with the locale-independent to_chars and from_chars,
 * where parse_decimal narrows what from_chars would accept.
 */
#include "ooxml/number_text.h"

#include <charconv>
#include <cmath>

namespace tbn::ooxml {

std::string number_text(double v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::optional<double> parse_decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view body = text;
    // from_chars refuses a leading plus, so it is stripped: "+2.5" reads as 2.5.
    if (body.front() == '+') body.remove_prefix(1);
    if (body.empty() || body.front() == '+') return std::nullopt;
    // Keeps out "inf" and "nan", which from_chars would take.
    for (char c : body)
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+'))
            return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    // "1.2.3" stops after 1.2 and is refused; "1e999" fails as out of range.
    if (ec != std::errc() || end != body.data() + body.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

}  // namespace tbn::ooxml
