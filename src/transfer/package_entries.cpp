#include "transfer/package_entries.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "engine/json_store.h"
#include "transfer/transfer_limits.h"
#include "util/file_names.h"
#include "util/json_parse.h"
#include "util/template_kind.h"
#include "util/unicode_text.h"
#include "util/utf8.h"
#include "util/whole_file.h"

namespace tbn::transfer {
namespace {

constexpr std::string_view kTemplatesPrefix = "templates/";

bool is_reserved_device_name(std::string_view component) {
    static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
    std::string stem = to_lower_text(component.substr(0, component.find('.')));
    while (!stem.empty() && (stem.back() == ' ')) stem.pop_back();
    if (std::find(kPlain.begin(), kPlain.end(), stem) != kPlain.end()) return true;
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
           stem[3] >= '0' && stem[3] <= '9';
}

// A breach of the limits stays one; the archive's other faults are the request's.
Error archive_error(Error error) {
    if (error.kind != ErrorKind::TooLarge) error.kind = ErrorKind::Refused;
    return error;
}

// A breach of the limits stays one; a failed write is the file system's; what the archive's own
// data does wrong (broken deflate data, a wrong checksum) is the request's.
Error entry_read_error(Error error, bool write_failed) {
    if (error.kind == ErrorKind::TooLarge) return error;
    if (write_failed) return io_failure(error.message).error();
    return {ErrorKind::Refused, "The package is damaged (" + error.message + ")"};
}

// The entry written to the staging file as it inflates, never held whole; a failed read or
// write removes what was written.
Result<> stage_entry(const ooxml::ZipEntries& archive, std::size_t index,
                     const std::filesystem::path& path) {
    // "x": the open fails on an existing file, so nothing another request wrote is replaced.
    auto opened = open_file(path, "wbx");
    if (!opened) return io_failure(opened.error().message);
    FileHandle file = *std::move(opened);
    bool write_failed = false;
    auto read = archive.read_into(
        index, UINT64_MAX, [&file, &write_failed](std::string_view chunk) -> Result<void> {
            if (std::fwrite(chunk.data(), 1, chunk.size(), file.get()) == chunk.size()) return {};
            write_failed = true;
            return fail(std::strerror(errno));
        });
    const bool closed = std::fclose(file.release()) == 0;
    if (read && closed) return {};
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (!read) return std::unexpected(entry_read_error(read.error(), write_failed));
    return io_failure(std::strerror(errno));
}

Result<std::string> read_text_entry(const ooxml::ZipEntries& archive, std::size_t index) {
    if (archive.entries()[index].size > kMaxConfigTextBytes)
        return fail(ErrorKind::TooLarge, std::string(ooxml::kZipLimitExceeded));
    std::string text;
    auto read = archive.read_into(index, kMaxConfigTextBytes, [&text](std::string_view chunk) {
        text.append(chunk);
        return Result<void>{};
    });
    if (!read) return std::unexpected(entry_read_error(read.error(), false));
    return text;
}

// A template must be what an upload accepts and a name the templates folder can hold.
Result<> check_template_name(const std::string& name) {
    if (name.size() > kMaxNameChars)
        return fail(ErrorKind::Refused, "Template file name is longer than " +
                                            std::to_string(kMaxNameChars) + " bytes");
    if (!is_allowed_template_extension(name))
        return fail(ErrorKind::Refused,
                    std::string(kTemplatesPrefix) + name + ": " + std::string(kExtensionRefusal));
    return {};
}

}  // namespace

std::string decode_entry_name(const ooxml::ZipEntryInfo& entry, const GbkDecoder& gbk) {
    if (is_valid_utf8(entry.raw_name)) return entry.raw_name;
    if (gbk) {
        if (auto text = gbk(entry.raw_name)) return *text;
    }
    return entry.cp437_name;
}

std::optional<std::string> safe_entry_path(std::string_view name) {
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty() || path.front() == '/') return std::nullopt;
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == ':') return std::nullopt;
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = std::min(path.find('/', start), path.size());
        std::string_view component = std::string_view(path).substr(start, end - start);
        if (component == ".." || component == "." || is_reserved_device_name(component))
            return std::nullopt;
        start = end + 1;
    }
    return path;
}

ooxml::ZipEntryLimits package_limits(std::size_t package_bytes) {
    ooxml::ZipEntryLimits limits;
    // What a package may unpack to grows with what it carries, so that a small request never
    // inflates to gigabytes; real templates barely compress.
    const std::uint64_t bound = kMinPackageExpansion + kPackageExpansionRatio * package_bytes;
    limits.max_total_size = std::min(limits.max_total_size, bound);
    return limits;
}

Result<UnpackedPackage> unpack_package(std::string_view bytes, const GbkDecoder& gbk,
                                       const std::filesystem::path* staging) {
    auto archive = ooxml::ZipEntries::open_bytes(bytes, package_limits(bytes.size()));
    if (!archive) return std::unexpected(archive_error(archive.error()));
    UnpackedPackage package;
    std::unordered_map<std::string, std::size_t> template_index;
    const auto& entries = archive->entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (auto opened = archive->check_open(i); !opened)
            return fail(ErrorKind::Refused, opened.error().message);
        auto path = safe_entry_path(decode_entry_name(entries[i], gbk));
        if (!path || path->back() == '/') continue;
        std::optional<std::string>* text = *path == "config.xml"            ? &package.config_xml
                                           : *path == "marker_aliases.json" ? &package.alias_list
                                                                            : nullptr;
        if (text != nullptr) {
            auto content = read_text_entry(*archive, i);
            if (!content) return std::unexpected(content.error());
            *text = *std::move(content);
            continue;
        }
        const bool is_template = path->starts_with(kTemplatesPrefix) &&
                                 path->size() > kTemplatesPrefix.size() &&
                                 path->find('/', kTemplatesPrefix.size()) == std::string::npos;
        if (!is_template) continue;
        std::string name = path->substr(kTemplatesPrefix.size());
        if (auto checked = check_template_name(name); !checked)
            return std::unexpected(checked.error());
        std::filesystem::path staged;
        if (staging != nullptr) {
            // Staged under the entry's index: a package's name never reaches the file system
            // before the merge has judged it.
            // The extension stays: the scanner tells a template's kind by it.
            staged = *staging / (std::to_string(i) + "." + std::string(file_extension(name)));
            if (auto done = stage_entry(*archive, i, staged); !done)
                return std::unexpected(done.error());
        }
        auto [it, fresh] = template_index.emplace(name, package.templates.size());
        if (fresh) {
            PackageTemplate file;
            file.file_name = std::move(name);
            file.staged = std::move(staged);
            package.templates.push_back(std::move(file));
        } else {
            PackageTemplate& file = package.templates[it->second];
            std::error_code ec;
            if (!file.staged.empty()) std::filesystem::remove(file.staged, ec);
            file.staged = std::move(staged);
        }
    }
    return package;
}

engine::AliasMap read_alias_list(const std::optional<std::string>& text) {
    if (!text || !is_valid_utf8(*text)) return engine::AliasMap::object();
    auto parsed = parse_json(*text);
    if (!parsed || !parsed->is_array()) return engine::AliasMap::object();
    return parse_alias_list(*parsed);
}

}  // namespace tbn::transfer
