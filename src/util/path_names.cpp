/*
 * Walks back from the end of a name, dropping empty and "." components: "a/b/./" gives "b", while
 * "a/.." gives "".
 */
#include "util/path_names.h"

namespace tbn {

std::string final_path_component(std::string_view name) {
    while (true) {
        const auto cut = name.find_last_of("/\\");
        const auto last = cut == std::string_view::npos ? name : name.substr(cut + 1);
        if (cut == std::string_view::npos || (!last.empty() && last != ".")) {
            if (last == "." || last == "..") return {};
            return std::string(last);
        }
        name = name.substr(0, cut);
    }
}

}  // namespace tbn
