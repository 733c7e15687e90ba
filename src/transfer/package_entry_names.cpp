/*
 * Cleans the base name of a stored template file and counts up a suffix until the caller's set
 * accepts the result.
 */
#include "transfer/package_entry_names.h"

namespace tbn::transfer {

std::string package_entry_file_name(std::string_view file_name, std::set<std::string>& taken) {
    // Without a separator, npos + 1 wraps to 0 and the whole name is kept.
    std::string_view base = file_name.substr(file_name.find_last_of("/\\") + 1);
    std::string name = clean_file_name_part(base);
    if (name.empty()) name = "template";
    std::string stem(file_stem(name));
    std::string extension(file_extension(name));
    if (!extension.empty()) extension.insert(0, ".");
    std::string candidate = name;
    for (int n = 2; !taken.insert(candidate).second; ++n)
        candidate = stem + " (" + std::to_string(n) + ")" + extension;
    return candidate;
}

}  // namespace tbn::transfer
