/*
 * Unpacks a template package held in memory: the config text, the alias list and the templates
 * directly under the templates folder. Each entry's raw name is first decoded to text, then
 * checked as a relative path, and only then matched against the names the package knows, so
 * nothing is written under an unchecked name. With a staging directory the template contents are
 * written there; without one only their names are collected. The alias text comes out unparsed and
 * is turned into a map by a separate call.
 */
#include "engine/package_entries.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "util/utf8.h"
#include "engine/json_store.h"
#include "engine/report_files.h"
#include "engine/template_text.h"

namespace tbn::engine {
namespace {

constexpr std::string_view kTemplatesPrefix = "templates/";

// Compares only the part before the first dot, lower-cased and without trailing blanks, because
// Windows reserves these names whatever the extension: "NUL.txt" gives "nul" and "con .txt" gives
// "con". The second test needs exactly four characters, so "com1.docx" is reserved and "com10" is
// not.
bool is_reserved_device_name(std::string_view component) {
    static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
    std::string stem = to_lower_text(component.substr(0, component.find('.')));
    while (!stem.empty() && (stem.back() == ' ')) stem.pop_back();
    if (std::find(kPlain.begin(), kPlain.end(), stem) != kPlain.end()) return true;
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
           stem[3] >= '0' && stem[3] <= '9';
}

// The size limit is recognised by comparing the message text, so the error has to arrive here
// unwrapped. Every other error takes the fault the caller passes in.
TransferError entry_error(const Error& error, TransferFault otherwise) {
    if (error.message == ooxml::kZipLimitExceeded)
        return {TransferFault::TooLarge, error.message};
    return {otherwise, error.message};
}

TransferResult<> stage_file(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code ec;
    // Clears what an earlier entry of the same name staged, so the later content takes its place.
    // The result of the removal is not looked at; the write alone decides whether staging
    // succeeded.
    std::filesystem::remove(path, ec);
    if (auto written = write_new_file(path, bytes); !written)
        return transfer_fail(TransferFault::Io, written.error().message);
    return {};
}

}  // namespace

// Tries the readings from strictest to loosest: bytes that form valid UTF-8 are taken as they are,
// then the GBK decoder gets its turn if one was passed and it accepts the bytes, and the CP437
// reading is the last resort.
std::string decode_entry_name(const ooxml::ZipEntryInfo& entry, const GbkDecoder& gbk) {
    if (is_valid_utf8(entry.raw_name)) return entry.raw_name;
    if (gbk) {
        if (auto text = gbk(entry.raw_name)) return *text;
    }
    return entry.cp437_name;
}

std::optional<std::string> safe_entry_path(std::string_view name) {
    std::string path(name);
    // Must come before the checks below, which look only for forward slashes: "..\x" becomes
    // "../x" and is then refused for its first component.
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty() || path.front() == '/') return std::nullopt;
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // The cast keeps bytes of 0x80 and above from comparing as negative, and so as control
        // characters, where char is signed. Refusing the colon rules out drive prefixes such as
        // "C:".
        if (byte < 0x20 || byte == 0x7f || c == ':') return std::nullopt;
    }
    std::size_t start = 0;
    // The bound includes path.size(), so a trailing slash yields one last empty component, which
    // passes. For "a/" the components are "a" and "", and the folder name is returned whole for
    // the caller to sort out.
    while (start <= path.size()) {
        std::size_t end = std::min(path.find('/', start), path.size());
        std::string_view component = std::string_view(path).substr(start, end - start);
        if (component == ".." || component == "." || is_reserved_device_name(component))
            return std::nullopt;
        start = end + 1;
    }
    return path;
}

TransferResult<UnpackedPackage> unpack_package(std::string_view bytes, const GbkDecoder& gbk,
                                               const std::filesystem::path* staging) {
    auto archive = ooxml::ZipEntries::open_bytes(bytes);
    if (!archive) return std::unexpected(entry_error(archive.error(), TransferFault::BadInput));
    UnpackedPackage package;
    std::unordered_map<std::string, std::size_t> template_index;
    const auto& entries = archive->entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Runs for every entry, including those skipped further down, so a single entry that
        // cannot be opened fails the whole package.
        if (auto opened = archive->check_open(i); !opened)
            return transfer_fail(TransferFault::BadInput, opened.error().message);
        auto path = safe_entry_path(decode_entry_name(entries[i], gbk));
        // An unusable name or a folder entry is passed over without failing the package. Calling
        // back() is valid because an accepted path is never empty.
        if (!path || path->back() == '/') continue;
        std::optional<std::string>* text = *path == "config.xml"            ? &package.config_xml
                                           : *path == "marker_aliases.json" ? &package.alias_list
                                                                            : nullptr;
        // Accepts only files directly in the folder: "templates/a.docx" counts, while
        // "templates/sub/a.docx" and the bare prefix do not.
        const bool is_template = path->starts_with(kTemplatesPrefix) &&
                                 path->size() > kTemplatesPrefix.size() &&
                                 path->find('/', kTemplatesPrefix.size()) == std::string::npos;
        if (text == nullptr && !is_template) continue;
        if (text == nullptr && staging == nullptr) {
            // Only the name counts here; the content is never inflated.
        } else {
            auto content = archive->read(i);
            if (!content) return std::unexpected(entry_error(content.error(), TransferFault::Io));
            if (text != nullptr) {
                *text = *std::move(content);
                continue;
            }
            std::string name = path->substr(kTemplatesPrefix.size());
            if (auto staged = stage_file(*staging / name, *content); !staged)
                return std::unexpected(staged.error());
        }
        std::string name = path->substr(kTemplatesPrefix.size());
        // A repeated name adds no second record: the list keeps the position of the first, while
        // the staged file holds the content of the last.
        auto [it, fresh] = template_index.emplace(name, package.templates.size());
        if (fresh) {
            PackageTemplate file;
            file.file_name = name;
            if (staging != nullptr) file.staged = *staging / name;
            package.templates.push_back(std::move(file));
        }
    }
    return package;
}

AliasMap read_alias_list(const std::optional<std::string>& text) {
    if (!text || !is_valid_utf8(*text)) return AliasMap::object();
    // The false argument turns off exceptions, so malformed JSON comes back as a discarded value
    // and ends as an empty map, like missing text or JSON that is not an array.
    auto parsed = Json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return AliasMap::object();
    return parse_alias_list(parsed);
}

}  // namespace tbn::engine
