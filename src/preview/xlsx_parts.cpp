/*
 * Passes a part's text on after checking that it is UTF-8, and puts the offset found by
 * invalid_utf8_offset into the error; a failed read of the entry keeps its own error.
 */
#include "preview/xlsx_parts.h"

#include "util/utf8.h"

namespace tbn::preview {

Result<void> check_part_utf8(std::string_view text, std::string_view name) {
    if (auto bad = invalid_utf8_offset(text); bad != std::string_view::npos)
        return fail("Uft8Error: invalid UTF-8 in " + std::string(name) + " at byte " +
                    std::to_string(bad));
    return {};
}

Result<std::string> read_xml_part_text(const ooxml::ZipPackage& package, std::string_view name) {
    auto bytes = package.read_entry(name);
    if (!bytes) return std::unexpected(bytes.error());
    if (auto checked = check_part_utf8(*bytes, name); !checked)
        return std::unexpected(checked.error());
    return bytes;
}

}  // namespace tbn::preview
