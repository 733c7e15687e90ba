/*
 * Turns text into parts of a file name and splits names at their last dot, working on the text
 * alone.
 */
#include "util/file_names.h"

#include "util/ascii_text.h"
#include "util/utf8.h"

namespace tbn {

std::string clean_file_name_part(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The pair is tested first and consumed as one, so "a..b" becomes "a_b" and "..." becomes
        // "_.".
        if (text.substr(i, 2) == "..") {
            out += '_';
            ++i;
        } else if (byte == '/' || byte == '\\' || byte == ':' || byte < 0x20 || byte == 0x7f) {
            out += '_';
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string fitted_name_part(std::string_view part, std::size_t beside) {
    constexpr std::size_t kMax = kMaxFileNameBytes;
    // The test keeps the unsigned difference from wrapping: 20 bytes beside leave 235, while 255
    // or more leave none.
    return std::string(utf8_prefix(part, beside < kMax ? kMax - beside : 0));
}

std::string_view file_extension(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return file_name.substr(dot + 1);
}

std::string_view file_stem(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return file_name;
    return file_name.substr(0, dot);
}

std::string dotted_extension(std::string_view file_name) {
    const auto extension = file_extension(file_name);
    // A name such as "a." has nothing after its dot and gets "" here, not ".".
    if (extension.empty()) return {};
    return "." + to_ascii_lower(extension);
}

}  // namespace tbn
