#include "preview/xlsx_parts.h"

#include "util/value.h"
#include "util/utf8.h"

namespace tbn::preview {

namespace {

Result<void> check_utf8(std::string_view text, std::string_view name) {
    if (auto bad = invalid_utf8_offset(text); bad != std::string_view::npos)
        return fail("Uft8Error: invalid UTF-8 in " + std::string(name) + " at byte " +
                    std::to_string(bad));
    return {};
}

}  // namespace

Result<std::string> read_xml_part_text(const ooxml::ZipPackage& package, std::string_view name) {
    auto bytes = package.read_entry(name);
    if (!bytes) return std::unexpected(bytes.error());
    if (auto checked = check_utf8(*bytes, name); !checked) return std::unexpected(checked.error());
    return bytes;
}

Result<void> parse_xml_part(std::string_view xml, std::string_view name, pugi::xml_document& doc,
                            std::size_t offset) {
    pugi::xml_parse_result parsed = ooxml::load_xml(doc, xml, ooxml::XmlKeep::ElementText);
    if (!parsed)
        return fail("XmlError: " + std::string(parsed.description()) + " in " + std::string(name) +
                    " at offset " + std::to_string(offset + static_cast<std::size_t>(parsed.offset)));
    return {};
}

Result<void> load_xml_text(std::string_view text, std::string_view name, pugi::xml_document& doc) {
    if (auto checked = check_utf8(text, name); !checked) return checked;
    return parse_xml_part(text, name, doc);
}

Result<void> load_xml_part(const ooxml::ZipPackage& package, std::string_view name,
                           pugi::xml_document& doc) {
    auto text = read_xml_part_text(package, name);
    if (!text) return std::unexpected(text.error());
    return parse_xml_part(*text, name, doc);
}

}  // namespace tbn::preview
