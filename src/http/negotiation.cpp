/*
 * Reads list-valued request headers by walking string views over them. joined_header gathers
 * repeated lines into one comma-separated text, the form that accepts_gzip and none_match_lists
 * take. accepts_gzip cuts it into elements and has element_weight and read_qvalue turn each weight
 * into whole thousandths, which keeps the comparisons exact. none_match_lists steps from quote to
 * quote instead, since a comma may stand inside a tag.
 */
#include "http/negotiation.h"

#include <algorithm>
#include <optional>

#include "util/ascii_text.h"

namespace tbn::http {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// A qvalue: "0" to "1" with at most three decimals; none when it does not read.
std::optional<int> read_qvalue(std::string_view text) {
    // Weights are counted in thousandths: "0.25" gives 0 + 2 * 100 + 5 * 10 = 250. At most five
    // characters leave room for three decimals, so scale is still 1 at the third digit.
    if (text.empty() || (text[0] != '0' && text[0] != '1')) return std::nullopt;
    int thousandths = (text[0] - '0') * 1000;
    if (text.size() == 1) return thousandths;
    if (text[1] != '.' || text.size() > 5) return std::nullopt;
    int scale = 100;
    for (const char c : text.substr(2)) {
        if (c < '0' || c > '9') return std::nullopt;
        thousandths += (c - '0') * scale;
        scale /= 10;
    }
    // The digit checks alone let "1.5" through as 1500, so the upper bound is tested here; "1.000"
    // passes.
    if (thousandths > 1000) return std::nullopt;
    return thousandths;
}

// The weight of one element's parameters (";q=0.5"): 1000 without one, none when it does not
// read.
std::optional<int> element_weight(std::string_view params) {
    int weight = 1000;
    while (!params.empty()) {
        // Searching from 1 steps over the semicolon that params starts with; from 0 the loop would
        // find the same one again and never advance.
        const std::size_t semicolon = params.find(';', 1);
        std::string_view param = trim_blanks(params.substr(1, semicolon - 1));
        params = semicolon == std::string_view::npos ? "" : params.substr(semicolon);
        if (param.size() < 2 || ascii_lower(param[0]) != 'q' || param[1] != '=') continue;
        const auto q = read_qvalue(trim_blanks(param.substr(2)));
        if (!q) return std::nullopt;
        weight = *q;
    }
    return weight;
}

}  // namespace

std::string joined_header(const Request& request, std::string_view name) {
    std::string joined;
    for (const auto& [key, value] : request.headers) {
        if (!iequals(key, name)) continue;
        if (!joined.empty()) joined += ", ";
        joined += value;
    }
    return joined;
}

bool accepts_gzip(std::string_view accept_encoding) {
    std::optional<int> gzip_weight;
    std::optional<int> any_weight;
    while (!accept_encoding.empty()) {
        const std::size_t comma = accept_encoding.find(',');
        const std::string_view element = accept_encoding.substr(0, comma);
        accept_encoding = comma == std::string_view::npos ? "" : accept_encoding.substr(comma + 1);
        const std::size_t semicolon = element.find(';');
        const std::string_view coding = trim_blanks(element.substr(0, semicolon));
        const auto weight =
            element_weight(semicolon == std::string_view::npos ? "" : element.substr(semicolon));
        if (!weight) continue;
        if (iequals(coding, "gzip") || iequals(coding, "x-gzip")) {
            // A coding listed twice keeps its highest weight. Unset differs from 0: "gzip;q=0, *"
            // is refused because gzip is named, while "*" alone is accepted.
            gzip_weight = std::max(gzip_weight.value_or(0), *weight);
        } else if (coding == "*") {
            any_weight = std::max(any_weight.value_or(0), *weight);
        }
    }
    if (gzip_weight) return *gzip_weight > 0;
    return any_weight.value_or(0) > 0;
}

bool none_match_lists(std::string_view if_none_match, std::string_view entity_tag) {
    if (trim_blanks(if_none_match) == "*") return true;
    std::string_view rest = if_none_match;
    while (true) {
        while (!rest.empty() && (is_blank(rest.front()) || rest.front() == ',')) {
            rest.remove_prefix(1);
        }
        if (rest.empty()) return false;
        if (rest.starts_with("W/")) rest.remove_prefix(2);
        if (rest.empty() || rest.front() != '"') return false;
        const std::size_t close = rest.find('"', 1);
        if (close == std::string_view::npos) return false;
        // The compared text includes both quotes, so entity_tag must come quoted and without a W/
        // prefix.
        if (rest.substr(0, close + 1) == entity_tag) return true;
        rest.remove_prefix(close + 1);
    }
}

}  // namespace tbn::http
