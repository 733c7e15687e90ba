// The entries of an uploaded configuration package: names decoded from their stored bytes, unsafe
// names passed over, and the three kinds of entry the import reads (`config.xml`,
// `marker_aliases.json`, files directly in `templates/`). Stateless; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml/zip_entries.h"
#include "transfer/config_merge.h"
#include "util/error.h"

namespace tbn::transfer {

// GBK text of the bytes, or none when they do not decode cleanly. Given by the caller, whose
// layer holds the text decoders.
using GbkDecoder = std::function<std::optional<std::string>(std::string_view bytes)>;

// Valid UTF-8 as it is, else GBK when it decodes cleanly, else the zip format's CP437 reading.
std::string decode_entry_name(const ooxml::ZipEntryInfo& entry, const GbkDecoder& gbk);

// The relative path with "/" separators, or none for a name that is absolute, holds a ".." or
// "." component, a ":", a control character or a reserved device name.
std::optional<std::string> safe_entry_path(std::string_view name);

// The zip limits for a package of that many bytes: the expanded total is bounded by a floor
// plus a multiple of the package's size.
inline constexpr std::uint64_t kMinPackageExpansion = 64ull << 20;
inline constexpr std::uint64_t kPackageExpansionRatio = 32;
ooxml::ZipEntryLimits package_limits(std::size_t package_bytes);

struct UnpackedPackage {
    std::optional<std::string> config_xml;
    std::optional<std::string> alias_list;
    // One per file name, the later entry of a name winning.
    std::vector<PackageTemplate> templates;
};

// With `staging`, template files are inflated straight into files there; without it only their
// names are taken. Every entry is opened, so an encrypted one fails the whole package. A
// template whose name an upload would refuse fails it (`BadInput`); so does the limits' breach
// (`TooLarge`), before anything is inflated when the central directory shows it.
Result<UnpackedPackage> unpack_package(std::string_view bytes, const GbkDecoder& gbk,
                                       const std::filesystem::path* staging);

// The package's alias list: the elements of the JSON array in `marker_aliases.json`, or empty.
engine::AliasMap read_alias_list(const std::optional<std::string>& text);

}  // namespace tbn::transfer
