#include "auth/secret_key.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <string_view>

#include "auth/base64.h"
#include "auth/crypto.h"
#include "platform/environment.h"
#include "platform/new_files.h"
#include "util/utf8.h"
#include "util/whole_file.h"

namespace tbn {
namespace {

bool usable_key(const std::optional<std::string>& value) {
    return value && !value->empty() && is_valid_utf8(*value);
}

std::string trimmed_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The key a file holds; none when there is no file. A file that holds no usable key is an error
// and stays as it is: replacing it would break every token and stored secret made with its key.
Result<std::optional<std::string>> read_key_file(const std::filesystem::path& key_file) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(key_file, ec);
    // A missing file sets `ec` too.
    if (status.type() == std::filesystem::file_type::not_found) return std::optional<std::string>();
    const std::string left =
        "; it was left as it is (restore the key it held, or remove it to "
        "make a new one, which breaks every sign-in and stored password)";
    if (ec || !std::filesystem::is_regular_file(key_file, ec))
        return fail("cannot read " + key_file.string() + left);
    const auto text = read_whole_file(key_file);
    if (!text) return fail("cannot read " + key_file.string() + left);
    std::string key = trimmed_line(*text);
    if (key.empty()) return fail(key_file.string() + " is blank" + left);
    if (!is_valid_utf8(key)) return fail(key_file.string() + " does not hold a usable key" + left);
    return std::optional<std::string>(std::move(key));
}

// Made once: of servers that start at once on one folder, the first to place its key wins and
// every one reads back that key.
Result<std::string> key_of_file(const std::filesystem::path& key_file) {
    auto found = read_key_file(key_file);
    if (!found) return std::unexpected(found.error());
    if (*found) return **found;
    const auto made =
        base64_encode(random_bytes(32), Base64Alphabet::standard, Base64Padding::padded);
    if (auto placed = platform::place_new_file(key_file, made); !placed)
        return std::unexpected(placed.error());
    found = read_key_file(key_file);
    if (!found) return std::unexpected(found.error());
    if (!*found) return fail("cannot read " + key_file.string());
    return **found;
}

}  // namespace

std::string missing_secret_key_message() {
    return std::string(kSecretKeyVariable) +
           " is not set: login tokens and stored secrets cannot be used";
}

std::optional<std::string> secret_key_setting() {
    auto value = platform::environment_variable(kSecretKeyVariable);
    if (usable_key(value)) return value;
    spdlog::error("{}", missing_secret_key_message());
    return std::nullopt;
}

Result<> ensure_secret_key(const std::filesystem::path& key_file) {
    if (usable_key(platform::environment_variable(kSecretKeyVariable))) return {};
    auto key = key_of_file(key_file);
    if (!key) return std::unexpected(key.error());
    std::error_code ec;
    std::filesystem::permissions(
        key_file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    if (::setenv(kSecretKeyVariable, key->c_str(), 1) != 0) return fail("cannot set the key");
    return {};
}

std::optional<std::string> derive_secret_keys() {
    auto key = secret_key_setting();
    if (!key) return std::nullopt;
    return sha256(*key);
}

}  // namespace tbn
