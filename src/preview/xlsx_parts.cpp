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

std::string directory_of(std::string_view part) {
    auto slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// Joins a relative target to a folder and folds "." and ".." segments.
std::string resolve_target(std::string_view folder, std::string_view target) {
    std::string joined = target.starts_with("/") ? std::string(target.substr(1))
                                                 : std::string(folder) + std::string(target);
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= joined.size()) {
        std::size_t end = joined.find('/', start);
        if (end == std::string::npos) end = joined.size();
        std::string segment = joined.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(std::move(segment));
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& segment : segments) out += (out.empty() ? "" : "/") + segment;
    return out;
}

}  // namespace

Result<void> load_xml_part(const ooxml::ZipPackage& package, std::string_view name,
                           pugi::xml_document& doc) {
    auto bytes = package.read_entry(name);
    if (!bytes) return std::unexpected(bytes.error());
    if (auto bad = invalid_utf8_offset(*bytes); bad != std::string_view::npos)
        return fail("Uft8Error: invalid UTF-8 in " + std::string(name) + " at byte " +
                    std::to_string(bad));
    // Default options leave DOCTYPE nodes out and never expand entities.
    unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;
    pugi::xml_parse_result parsed =
        doc.load_buffer(bytes->data(), bytes->size(), options, pugi::encoding_utf8);
    if (!parsed)
        return fail("XmlError: " + std::string(parsed.description()) + " in " + std::string(name) +
                    " at offset " + std::to_string(parsed.offset));
    return {};
}

Result<std::vector<Relationship>> read_relationships(const ooxml::ZipPackage& package,
                                                     std::string_view source_part) {
    std::string folder = directory_of(source_part);
    std::string rels_name =
        folder + "_rels/" + std::string(source_part.substr(folder.size())) + ".rels";
    std::vector<Relationship> out;
    if (!package.has_entry(rels_name)) return out;
    pugi::xml_document doc;
    if (auto loaded = load_xml_part(package, rels_name, doc); !loaded)
        return std::unexpected(loaded.error());
    for (pugi::xml_node rel : doc.document_element().children()) {
        if (local_name(rel) != "Relationship") continue;
        if (std::string_view(rel.attribute("TargetMode").value()) == "External") continue;
        std::string_view type = rel.attribute("Type").value();
        auto slash = type.rfind('/');
        out.push_back({rel.attribute("Id").value(),
                       std::string(slash == std::string_view::npos ? type : type.substr(slash + 1)),
                       resolve_target(folder, rel.attribute("Target").value())});
    }
    return out;
}

std::string_view local_name(const pugi::xml_node& node) {
    std::string_view name = node.name();
    auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child_named(const pugi::xml_node& node, std::string_view local) {
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element && local_name(child) == local) return child;
    return {};
}

}  // namespace tbn::preview
