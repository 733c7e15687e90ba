/*
 * Makes template file names fit to use as single path components and puts bytes on disk under
 * names that are not yet in use. write_unique_file draws a random name, hands it to write_new_file
 * and draws again when another writer took the name in between. package_entry_file_name cleans a
 * stored name and numbers it against a set that the caller keeps from one call to the next.
 * Nothing is held here between calls; the directory and that set carry the state.
 */
#include "engine/report_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "auth/random_text.h"
#include "platform/paths.h"
#include "util/ascii_text.h"
#include "util/utf8.h"

namespace tbn::engine {

// Bytes from 0x80 up pass unchanged, so UTF-8 letters stay whole. "a/../b" becomes "a___b", one
// mark each for the slash, the dot pair and the second slash.
std::string clean_file_name_part(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (text.substr(i, 2) == "..") {
            out += '_';
            // Both dots are used up by one mark: "..." gives "_.", and no ".." is left in the
            // result.
            ++i;
        } else if (byte == '/' || byte == '\\' || byte == ':' || byte < 0x20 || byte == 0x7f) {
            out += '_';
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string_view file_extension(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    // A dot in first place starts a hidden name, not an extension: ".env" has none, while
    // "a.tar.gz" gives "gz".
    if (dot == std::string_view::npos || dot == 0) return {};
    return file_name.substr(dot + 1);
}

std::string fitted_name_part(std::string_view part, std::size_t beside) {
    constexpr std::size_t kMax = platform::kMaxFileNameBytes;
    // `beside` is what the rest of the name takes. The comparison keeps the unsigned subtraction
    // from wrapping; with no room left the part becomes empty.
    return std::string(utf8_prefix(part, beside < kMax ? kMax - beside : 0));
}

std::string_view file_stem(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return file_name;
    return file_name.substr(0, dot);
}

bool is_allowed_template_extension(std::string_view file_name) {
    static constexpr std::string_view kAllowed[] = {"xlsx", "xls", "docx", "txt", "csv",
                                                    "json", "xml", "html", "htm"};
    const std::string extension = to_ascii_lower(file_extension(file_name));
    return std::find(std::begin(kAllowed), std::end(kAllowed), extension) != std::end(kAllowed);
}

Result<> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    // "x": the open fails on an existing file, so nothing another request wrote is replaced.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wbx"),
                                                         &std::fclose);
    if (!file) return fail(std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // Kept before fclose, which may overwrite errno.
    const int write_errno = errno;
    // Buffered bytes may reach the disk only now, so a full disk can show here first. release()
    // keeps the smart pointer from closing the file a second time.
    const bool closed = std::fclose(file.release()) == 0;
    if (written && closed) return {};
    const std::string message = std::strerror(written ? errno : write_errno);
    std::error_code ignored;
    // The open created this file, so removing the partial one touches nobody else's. An error here
    // is dropped in favour of the first one.
    std::filesystem::remove(path, ignored);
    return fail(message);
}

Result<std::string> write_unique_file(const std::filesystem::path& dir, std::string_view prefix,
                                      std::size_t digits, std::string_view suffix,
                                      std::string_view bytes) {
    constexpr int kAttempts = 8;
    // The loop ends by its returns, after eight draws at the latest. write_new_file removes its
    // own partial file, so a name that exists after a failure points to another writer.
    for (int attempt = 0;; ++attempt) {
        auto name = unique_random_file_name(dir, prefix, digits, suffix);
        if (!name) return name;
        auto written = write_new_file(dir / *name, bytes);
        if (written) return name;
        // Lost the name to a concurrent writer: draw again; any other failure is final.
        if (!std::filesystem::exists(dir / *name) || attempt + 1 == kAttempts) {
            return std::unexpected(written.error());
        }
    }
}

std::string package_entry_file_name(std::string_view file_name, std::set<std::string>& taken) {
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name.
    std::string_view base = file_name.substr(file_name.find_last_of("/\\") + 1);
    std::string name = clean_file_name_part(base);
    if (name.empty()) name = "template";
    std::string stem(file_stem(name));
    std::string extension(file_extension(name));
    if (!extension.empty()) extension.insert(0, ".");
    std::string candidate = name;
    // insert reports false for a taken name. Three entries "a.xlsx" become "a.xlsx", "a (2).xlsx"
    // and "a (3).xlsx"; the number goes before the extension so the kind can still be told.
    for (int n = 2; !taken.insert(candidate).second; ++n)
        candidate = stem + " (" + std::to_string(n) + ")" + extension;
    return candidate;
}

}  // namespace tbn::engine
