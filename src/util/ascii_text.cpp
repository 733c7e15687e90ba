/*
 * Folds ASCII letter case and trims blanks byte by byte, without consulting the locale. The
 * comparisons fold both sides through `ascii_lower`. Both trims go through `trim_set`, which
 * returns a view into the caller's text, so the result must not outlive it.
 */
#include "util/ascii_text.h"

#include <algorithm>

namespace tbn {
namespace {

std::string_view trim_set(std::string_view text, std::string_view set) {
    const auto first = text.find_first_not_of(set);
    // Text made only of trimmed characters ends here, since `substr` throws when it starts at
    // npos.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(set) - first + 1);
}

}  // namespace

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string to_ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

std::string to_ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    // Sizes are compared first because `std::equal` reads as many bytes of `b` as `a` has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

bool iends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           iequals(text.substr(text.size() - suffix.size()), suffix);
}

std::string_view trim_blanks(std::string_view text) {
    return trim_set(text, " \t");
}

std::string_view trim_ascii_space(std::string_view text) {
    return trim_set(text, " \t\n\v\f\r");
}

}  // namespace tbn
