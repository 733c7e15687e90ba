/*
 * Builds the result in a second string, gap by gap, so that replacements are not searched again.
 */
#include "util/text_replace.h"

namespace tbn {

void replace_all(std::string& text, std::string_view token, std::string_view replacement) {
    // An empty token would match at `pos` forever.
    if (token.empty()) return;
    std::string out;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(token, pos)) != std::string::npos;
         pos = hit + token.size()) {
        out.append(text, pos, hit - pos).append(replacement);
    }
    text = out.append(text, pos);
}

}  // namespace tbn
