#include "preview/xlsx_parts.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace tbn::preview {

namespace {

// The offset of the first byte that is not part of valid UTF-8, or npos.
std::size_t invalid_utf8_offset(std::string_view text) {
    auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        // Markup is mostly ASCII: skip it eight bytes at a time.
        while (i + 8 <= length) {
            std::uint64_t block = 0;
            std::memcpy(&block, text.data() + i, 8);
            if ((block & 0x8080808080808080ULL) != 0) break;
            i += 8;
        }
        if (i >= length) break;
        std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0) return static_cast<std::size_t>(start);
    }
    return std::string_view::npos;
}

}  // namespace

Result<std::string> read_xml_part_text(const ooxml::ZipPackage& package, std::string_view name) {
    auto bytes = package.read_entry(name);
    if (!bytes) return std::unexpected(bytes.error());
    if (auto bad = invalid_utf8_offset(*bytes); bad != std::string_view::npos)
        return fail("Uft8Error: invalid UTF-8 in " + std::string(name) + " at byte " +
                    std::to_string(bad));
    return bytes;
}

Result<void> parse_xml_part(std::string_view xml, std::string_view name, pugi::xml_document& doc,
                            std::size_t offset) {
    // Default options leave DOCTYPE nodes out and never expand entities.
    unsigned options =
        pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;
    pugi::xml_parse_result parsed =
        doc.load_buffer(xml.data(), xml.size(), options, pugi::encoding_utf8);
    if (!parsed)
        return fail("XmlError: " + std::string(parsed.description()) + " in " + std::string(name) +
                    " at offset " + std::to_string(offset + static_cast<std::size_t>(parsed.offset)));
    return {};
}

Result<void> load_xml_part(const ooxml::ZipPackage& package, std::string_view name,
                           pugi::xml_document& doc) {
    auto text = read_xml_part_text(package, name);
    if (!text) return std::unexpected(text.error());
    return parse_xml_part(*text, name, doc);
}

}  // namespace tbn::preview
